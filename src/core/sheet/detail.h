// Pieces shared by the readers: errors, the grid being built, number formats and display texts,
// the decoders and the recipient collector.
#pragma once

#include "core/sheet/sheet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVector>

namespace core::sheet::detail {

[[noreturn]] void fail(ErrorKind kind, const QString &description);
[[noreturn]] void failDamaged(const char *what);
[[noreturn]] void failLimit(const QString &what);
// A failure of the workbook writer (its lxw_error) as the user reads it.
QString writerErrorDescription(int error);
// `path` as the system's file functions take it (UTF-16 on Windows, the file-name encoding elsewhere):
// the writers move their finished file into place with it.
std::filesystem::path nativePath(const QString &path);
// Refuses a table of rows × columns cells (empty ones included) past limits.maxTableCells.
void checkTableCells(qint64 rows, qint64 columns, const ReadLimits &limits);

// How cells become text: as the merge tab shows them, or as the import takes them (no grouping).
enum class TextMode
{
    Display,
    Plain,
};

// Rows of cells as read; a null QString is a cell without value. Keeps only the first
// keepColumns columns (all when negative) but counts the width on every column. With noNumber,
// it also records per row which of the first seven cells hold a value that can never be a phone
// number (bit c for column c): a date, a fraction, a truth value or an error; and in
// kValueNotKept whether the row holds a value in a column not kept.
constexpr uint8_t kValueNotKept = 0x80;

class GridBuilder
{
public:
    GridBuilder(const ReadLimits &limits, int keepColumns = -1, std::vector<uint8_t> *noNumber = nullptr);

    bool wants(int col) const { return m_keep < 0 || col < m_keep; }
    // row and col from 0; the caller has checked them against the sheet bounds. number: whether
    // the value may be read as a phone number (text and whole numbers).
    void set(int row, int col, QString text, bool number = true);
    // A cell with a value that is not kept.
    void touch(int row, int col);
    // Rows padded to the width; the width is the widest row's last cell with a value.
    QVector<QStringList> finish(int *width);

private:
    QStringList &grow(int row, int col);
    void growRows(int row);
    int keptWidth() const { return m_keep < 0 ? m_width : std::min(m_width, m_keep); }
    void charge(qint64 cells, int rows);

    const ReadLimits &m_limits;
    int m_keep;
    std::vector<uint8_t> *m_noNumber;
    QVector<QStringList> m_rows;
    std::vector<int> m_charged; // cells each row has reserved so far
    int m_width = 0;
    int m_height = 0;
    qint64 m_materialised = 0;
};

// Number formats: what a spreadsheet program treats as a date, a duration, grouped thousands.
struct NumberFormat
{
    bool date = false;    // date or time tokens outside quotes, brackets and escapes
    bool elapsed = false; // [h], [m] or [s]: a duration
    bool comma = false;   // the format text holds ","
};
NumberFormat classifyFormat(std::string_view code);
// Built-in format text of an id, or nullptr; ids of locale date formats count as dates.
const char *builtinFormatCode(int id);
NumberFormat builtinFormat(int id);

// Display texts of numbers.
QString wholeOrShortest(double v);                         // 1234 / 1234.5 / 1e-05
QString groupedNumber(double v);                           // 1,234 / 1,234.50
QString pythonFloatText(double v);                         // 45306.0 / 0.1 / 1e-05
QString digitsText(std::string_view digits, bool grouped); // an integer written as digits in the file
enum class DateStyle
{
    DateTime, // "YYYY-MM-DD HH:MM:SS", time of day alone "HH:MM:SS"
    DateOnly, // "YYYY-MM-DD", time of day alone "HH:MM:SS"
};
// False when the serial is no date (negative, past 9999-12-31, not finite).
bool serialDateText(double serial, bool date1904, DateStyle style, bool elapsed, QString *out);

// Reads a number the way the file wrote it; false for text that is no number.
bool parseNumber(std::string_view text, double *value, bool *integerText);

// The readers behind readTableData / importRecipientsData.
// noNumber, when given, receives GridBuilder's marks of cells that can never be phone numbers.
QVector<QStringList> readXlsxGrid(const uint8_t *data, size_t size, TextMode mode, const ReadLimits &limits,
                                  int keepColumns, int *width, std::vector<uint8_t> *noNumber = nullptr);
QVector<QStringList> readXlsGrid(const uint8_t *data, size_t size, TextMode mode, const ReadLimits &limits,
                                 int keepColumns, int *width, std::vector<uint8_t> *noNumber = nullptr);

// How many sheets of this process were read in pieces side by side (the tests see the long way taken).
int sheetsReadInPieces();

// Inflated XML parts of a workbook, for the fuzz target that reaches past the zip layer.
struct XlsxParts
{
    std::string_view workbook, workbookRels, styles, sharedStrings, sheet;
};
QVector<QStringList> readXlsxParts(const XlsxParts &parts, TextMode mode, const ReadLimits &limits,
                                   int keepColumns, int *width, std::vector<uint8_t> *noNumber = nullptr);

// CSV: strict decoders and the RFC 4180 reader over decoded text.
bool decodeUtf8(const QByteArray &bytes, QString *out, qint64 *invalid = nullptr);
bool decodeCp949(const QByteArray &bytes, QString *out, qint64 *invalid = nullptr);
bool decodeEucKr(const QByteArray &bytes, QString *out, qint64 *invalid = nullptr);
// records, when given, gets each kept row's record number as forEachCsvRow counts it.
QVector<QStringList> parseCsv(const QString &text, const ReadLimits &limits, int keepColumns, int *width,
                              QVector<int> *records = nullptr);

class BatchMaker;

// A sequence kept in blocks that never move: it grows without copying what it holds, and memory is
// touched only as it is filled (a list of a million is not copied when the guess of its length
// was short). T is trivial; the slots are left unset until pushed.
template<typename T>
class Blocks
{
public:
    static constexpr size_t kShift = 14;
    static constexpr size_t kBlock = size_t(1) << kShift;

    void push_back(const T &v)
    {
        if ((m_size >> kShift) == m_blocks.size())
            m_blocks.emplace_back(new T[kBlock]);
        m_blocks[m_size >> kShift][m_size & (kBlock - 1)] = v;
        ++m_size;
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T &operator[](size_t i) const { return m_blocks[i >> kShift][i & (kBlock - 1)]; }
    void expect(size_t n) { m_blocks.reserve((n + kBlock - 1) >> kShift); }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    size_t m_size = 0;
};

// Recipients found in one- or two-cell entries, before repeated numbers are removed. The cells
// are views: their text must live until the batch is made.
class RecipientCollector
{
public:
    RecipientCollector() = default;
    RecipientCollector(RecipientCollector &&) = default;
    RecipientCollector &operator=(RecipientCollector &&) = default;

    // first and second cell; second null when the entry has one cell only. A cell whose flag is
    // false (a date, a fraction, a truth value) is never taken for the number, only for the name.
    void add(const QChar *a, int na, const QChar *b, int nb, bool twoCells, bool aMayBeNumber = true,
             bool bMayBeNumber = true);
    // Every entry is counted before its cells are added; `row` is its row as the source numbers
    // them (within the piece of input this collector reads: see setRowOffset).
    void countEntry(quint32 row = 0)
    {
        ++m_total;
        m_row = row;
    }
    // Added to the rows of this collector's entries when the batch is made.
    void setRowOffset(quint32 offset) { m_rowOffset = offset; }
    quint32 lastRow() const { return m_row; }
    void expect(int entries) { m_found.expect(size_t(std::max(entries, 0))); }
    // Keeps a text alive until the batch is made: names are views into the texts they come from.
    void retain(QString text) { m_retained.push_back(std::move(text)); }
    RecipientBatch take();

private:
    friend class BatchMaker;
    // 32 bytes: a million of them are written once and read three times.
    struct Found
    {
        // The number's eleven digits as an integer, or with kOther the index into m_others of a
        // number that is not eleven ASCII digits; above them the length of the number's cell,
        // capped past the length the rejected rows cut their cells to.
        uint64_t code;
        const QChar *name;
        const QChar *number; // the cell as read, for a repeat's record
        int nname;
        quint32 row;

        static constexpr uint64_t kOther = uint64_t(1) << 63;
        static constexpr int kLengthShift = 40;
        static constexpr uint64_t kValue = (uint64_t(1) << kLengthShift) - 1;
        static constexpr int kMaxLength = 0xFFFF;

        bool isOther() const { return code & kOther; }
        uint64_t key() const { return code & kValue; }
        size_t other() const { return size_t(code & kValue); }
        int nnumber() const { return int((code >> kLengthShift) & uint64_t(kMaxLength)); }
    };
    // An entry that gave no number: its cells as read.
    struct Miss
    {
        const QChar *a, *b;
        int na, nb;
        quint32 row;
        bool twoCells;
    };
    Blocks<Found> m_found;
    Blocks<Miss> m_missed;
    quint32 m_row = 0;
    quint32 m_rowOffset = 0;
    std::vector<QString> m_others;
    std::vector<QString> m_retained;
    int m_total = 0;
};

// The batch of collectors of consecutive pieces of one input, in their order: one pair per
// distinct number, the first one's name; numbers reduced to digits.
RecipientBatch makeBatch(std::vector<RecipientCollector> &parts);

// A workbook of one sheet "Sheet1" under a bold, bordered heading row, written in constant memory
// beside `path`, checked and moved over it. fill(i, texts, numbers) gives row i's cells: a column
// marked in `numbers` takes its number (NaN: no cell), the others their text (empty text: no
// cell). Returns how many texts were cut to what a cell holds.
int writeSheetBeside(const QString &path, const QStringList &headings, const std::vector<bool> &numbers,
                     qint64 rows, const std::function<void(qint64, QString *, double *)> &fill);

// Runs work(0) … work(count - 1), on up to count threads; rethrows the first failure.
void runParallel(int count, const std::function<void(int)> &work);
int workerThreads();

} // namespace core::sheet::detail
