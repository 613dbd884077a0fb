// The address-book workbook written row by row as the list answer is read: the sheet's XML made
// here and compressed in pieces side by side, so that a million rows take seconds, not tens of
// seconds, and are never all in memory at once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QFile>
#include <QString>

namespace core::sheet {

// A workbook of one sheet "Sheet1" streamed row by row: a bold bordered heading in row 1, then
// number and text cells, the sheet's XML made here and compressed in pieces side by side.
class StreamSheetWriter
{
public:
    // Opens a new file beside `path` with the headings (UTF-8, at most 26 columns) in row 1.
    StreamSheetWriter(const QString &path, const std::vector<std::string_view> &headings);
    // Removes the unfinished file.
    ~StreamSheetWriter();
    StreamSheetWriter(const StreamSheetWriter &) = delete;
    StreamSheetWriter &operator=(const StreamSheetWriter &) = delete;

    // One row: beginRow, its cells left to right, endRow.
    void beginRow();
    void number(int column, qint64 value);
    // UTF-8; an empty text gets no cell, a longer one than a cell holds is cut.
    void text(int column, std::string_view text);
    void endRow();
    // `count` rows at once, their XML made by `make` on a thread of its own beside the writing of
    // the next ones: `make` gets the sheet row of the first (row 1 is the headings') and counts
    // the texts it cut into its second argument. It writes rows as beginRow … endRow do
    // (appendTextCell, appendNumberCell).
    void addRows(int count, std::function<std::string(int firstRow, int &cut)> make);
    int rows() const { return m_rows; }
    // Texts cut to what a cell holds (32,767 UTF-16 units) so far; the rows of addRows once written.
    int cutCells() const { return m_cut; }

    // A cell of `column` (0 for "A") in the row whose number `row` holds, as text; appended to
    // `xml`. An empty text gets no cell, a longer one than a cell holds is cut (and counted in
    // `cut`).
    static void appendTextCell(std::string &xml, int column, std::string_view row, std::string_view text,
                               int &cut);
    static void appendNumberCell(std::string &xml, int column, std::string_view row, qint64 value);
    // Completes the workbook and moves it over `path`. Throws SheetError (Write) on any failure,
    // leaving a file already at `path` as it was.
    void finish()
    {
        complete();
        commit();
    }
    // finish in two steps: the workbook completed beside `path`, then moved over it; until then
    // a file at `path` stays as it was.
    void complete();
    void commit();

private:
    struct Deflated
    {
        std::string data;
        uint32_t crc = 0;
        uint64_t size = 0; // of the piece before compression
        int cut = 0;       // texts cut in the piece's rows
        bool ok = false;
    };

    // Hands the current piece to a compressing thread of its own; writes the pieces done so far
    // in order, waiting for the oldest while too many are under way.
    void sendPiece(bool last);
    void writeDone(size_t keep);
    void writeRaw(const char *data, size_t size);
    void addStored(const char *name, const std::string &content);

    QString m_path;
    QString m_tmp;
    QFile m_file;
    int m_rows = 0;
    int m_cut = 0;
    bool m_completed = false;
    bool m_finished = false;
    std::string m_row; // the row number's text, reused
    std::string m_piece;
    std::deque<std::future<Deflated>> m_compressing; // in the order they go in the file
    // The sheet's entry: where its local header stands, its sizes and CRC so far.
    qint64 m_sheetHeaderAt = 0;
    uint64_t m_sheetSize = 0, m_sheetCompressed = 0;
    uint32_t m_sheetCrc = 0;
    struct Entry
    {
        std::string name;
        uint32_t crc = 0;
        uint64_t size = 0, compressed = 0, at = 0;
        uint16_t method = 0;
    };
    std::vector<Entry> m_entries;
};

// Rows of the address-book workbook gathered to be written together, their texts end to end.
class AddressRows
{
public:
    void add(const std::string_view (&texts)[6]);
    int size() const { return int(m_ends.size() / 6); }
    std::size_t bytes() const { return m_text.size(); }
    std::string_view text(int row, int column) const
    {
        const size_t at = size_t(row) * 6 + size_t(column);
        const uint32_t from = at ? m_ends[at - 1] : 0;
        return std::string_view(m_text).substr(from, m_ends[at] - from);
    }

private:
    std::string m_text;
    std::vector<uint32_t> m_ends; // where each text ends, six a row
};

class AddressBookWriter
{
public:
    // Texts of one row, UTF-8: 대분류, 중분류, 이름, 연락처 (as given: written in display form), 메모1,
    // 메모2; an empty text gets no cell.
    enum Column
    {
        ParentName,
        MidName,
        Name,
        Phone,
        Memo1,
        Memo2,
        Columns
    };

    // Opens a new file beside `path`; the rows are numbered from `total` down.
    AddressBookWriter(const QString &path, qint64 total);

    // Rows are gathered and written some thousands at a time, each lot's XML made and compressed
    // on a thread of its own while the next are gathered.
    void addRow(const std::string_view (&texts)[Columns]);
    int rows() const { return m_sheet.rows() + m_gathered.size(); }
    // Texts cut to what a cell holds (32,767 UTF-16 units); whole once the workbook is complete.
    int cutCells() const { return m_sheet.cutCells(); }
    // Completes the workbook and moves it over `path`. Throws SheetError (Write) on any failure,
    // leaving a file already at `path` as it was.
    void finish()
    {
        complete();
        commit();
    }
    void complete()
    {
        writeGathered();
        m_sheet.complete();
    }
    void commit() { m_sheet.commit(); }

private:
    void writeGathered();

    StreamSheetWriter m_sheet;
    qint64 m_number;
    AddressRows m_gathered;
};

} // namespace core::sheet
