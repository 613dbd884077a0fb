// The address-book workbook written row by row as the list answer is read: the sheet's XML made
// here and compressed in pieces side by side, so that a million rows take seconds, not tens of
// seconds, and are never all in memory at once.
#pragma once

#include <cstdint>
#include <deque>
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
    int rows() const { return m_rows; }
    // Texts cut to what a cell holds (32,767 UTF-16 units) so far.
    int cutCells() const { return m_cut; }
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

    void addRow(const std::string_view (&texts)[Columns]);
    int rows() const { return m_sheet.rows(); }
    // Texts cut to what a cell holds (32,767 UTF-16 units) so far.
    int cutCells() const { return m_sheet.cutCells(); }
    // Completes the workbook and moves it over `path`. Throws SheetError (Write) on any failure,
    // leaving a file already at `path` as it was.
    void finish() { m_sheet.finish(); }
    void complete() { m_sheet.complete(); }
    void commit() { m_sheet.commit(); }

private:
    StreamSheetWriter m_sheet;
    qint64 m_number;
    std::string m_phone; // the row's number in display form, reused
};

} // namespace core::sheet
