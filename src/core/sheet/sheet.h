// Spreadsheet, CSV and pasted-text readers, the per-row merge of message texts and the
// address-book workbook. Pure functions, safe to call from a worker thread.
#pragma once

#include "core/sheet/rejected.h"
#include "core/text/phone.h"

#include <functional>
#include <stdexcept>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace core::sheet {

enum class ErrorKind
{
    Open,        // the file cannot be opened or read
    NotWorkbook, // not a workbook of a kind we read
    Damaged,     // a structure that contradicts itself or runs past its end
    Encrypted,   // password-protected workbook
    Unsupported, // a real workbook in a form we do not read (older binary formats, strict XML)
    Limit,       // the content exceeds a size limit
    Encoding,    // the text encoding is unknown or the bytes do not decode
    Empty,       // the file holds no row
    Write,       // the workbook could not be written
};

// Every failure of this module; description() is meant for the user.
class SheetError : public std::runtime_error
{
public:
    SheetError(ErrorKind kind, const QString &description);
    ErrorKind kind() const { return m_kind; }
    QString description() const { return m_description; }

private:
    ErrorKind m_kind;
    QString m_description;
};

// Limits on what a file may make us inflate and hold, counted on the real bytes.
struct ReadLimits
{
    qint64 maxPartBytes = qint64(256) << 20; // one inflated zip part
    qint64 maxFileBytes = qint64(1) << 30;   // all inflated parts of one file; also a file's own size
    qint64 ratioFreeBytes = 100 << 10;       // inflated bytes allowed before the ratio counts
    int maxRatio = 100;                      // inflated : compressed
    int maxEntries = 1000;                   // zip entries
    int maxCellChars = 32767;
    int maxRows = 1048576;
    int maxColumns = 16384;
    // Cells of the table as handed out, empty ones included: an empty cell costs one pointer, so
    // this bounds the memory a sheet with a few far-apart values can make us spend.
    qint64 maxTableCells = qint64(48) << 20;
};

enum class FileKind
{
    Xlsx,
    Xls,
    Csv,
};

// ".csv" (exactly these letters) is CSV, ".xls" in any case is the binary workbook, the rest .xlsx.
FileKind fileKindForPath(const QString &path);

// A table as the merge tab shows it: every row as long as the headings, "" for an empty cell.
struct Table
{
    QStringList headings;
    QVector<QStringList> rows;
    // Each row's number as a spreadsheet program shows it (blank lines and a multi-line quoted
    // record count as one row each), for readers that drop lines (CSV skips blank ones); empty
    // when row i is row i + 2, the heading being row 1.
    QVector<int> sourceRows = {};
};

// The merge tab's reading of a file: headings from the first row, display texts, "Unnamed" → "제목없음".
Table readTable(const QString &path, const ReadLimits &limits = {});
Table readTableData(const QByteArray &data, FileKind kind, const ReadLimits &limits = {});

struct RecipientBatch
{
    QVector<RecipientPair> pairs; // one per distinct number, numbers as digits
    int valid = 0;                // entries that held a mobile number, repeats included
    int total = 0;                // entries looked at
    // The entries that gave no pair, in order, with their rows as the source numbers them (one
    // source, unnamed: the caller names it); and the row of each pair, for a refused batch.
    RejectedRows rejected;
    std::vector<quint32> pairRows;
};

enum class LogLevel
{
    Info,
    Error,
};
using LogSink = std::function<void(LogLevel, const QString &)>;

// The file import: first worksheet or CSV, no header row. CSV detection is reported through log.
RecipientBatch importRecipients(const QString &path, const LogSink &log = {}, const ReadLimits &limits = {});
RecipientBatch importRecipientsData(const QByteArray &data, FileKind kind, const LogSink &log = {},
                                    const ReadLimits &limits = {});

// The paste import over the text as the dialog hands it over; firstLine is the number of its
// first line in the text the user pasted (pasteFirstLine), for the rows of the rejected lines.
RecipientBatch parsePaste(const QString &text, int firstLine = 1);
// The number of the line the dialog's text begins with once pasteDialogText has trimmed it.
int pasteFirstLine(const QString &raw);
// The dialog's text with every carriage return removed and surrounding white space trimmed.
QString pasteDialogText(const QString &raw);

struct EncodingGuess
{
    bool found = false;
    QString name;              // "utf-8", "cp949", "ascii", ... when found
    double garbledPercent = 0; // share of the decoded text that did not decode, 0..100
    double confidence() const { return found ? 1.0 - garbledPercent / 100.0 : 0.0; }
};

EncodingGuess detectEncoding(const QByteArray &data);
// "[인코딩 감지] {encoding} (신뢰도: {confidence:.2f})"
QString detectionLogLine(const EncodingGuess &guess);

// Whether a merge row is sent: a row whose cells are all "" gives neither a text nor a number. The
// one rule for both lists, so that texts and numbers always come from the same rows.
bool isMergeRow(const QStringList &row);

// One text per merge row (isMergeRow), every placeholder of a checked column replaced by the row's
// cell; count < 0 means all rows.
QStringList mergeMessages(const Table &table, const QString &templ, const QVector<int> &checkedColumns,
                          int count = -1);

// The pieces mergeMessages is made of, for whoever must see the same rows and texts as the send.
// A checked column's placeholder and the column whose cell replaces it, in the order of replacement.
struct MergeKey
{
    QString placeholder;
    int column = -1;
};
// The checked columns in column order; a repeated heading keeps its first place and the later
// column's cell. Columns outside the headings are passed over.
QVector<MergeKey> mergeKeys(const Table &table, const QVector<int> &checkedColumns);
// The row's text: each key's placeholder replaced in turn, on the text the earlier ones made.
QString mergeRow(const QString &templ, const QVector<MergeKey> &keys, const QStringList &row);

struct AddressRow
{
    QString parentname, midname, name, phone, memo1, memo2; // null for a missing value
};

// The address-book export: numbered from total down, phones in display form, one sheet "Sheet1".
// Written beside `path` and moved over it once complete: on failure (SheetError Write) a file
// already at `path` is left as it was. A text longer than a cell holds (32,767 UTF-16 units) is cut
// to that length; `cutCells`, when given, receives how many were.
void writeAddressBook(const QString &path, const QVector<AddressRow> &rows, qint64 total);
void writeAddressBook(const QString &path, const QVector<AddressRow> &rows, qint64 total, int *cutCells);
// The same, telling `progress` the rows written so far and all rows now and then; when it answers
// false the writing stops (SheetError Write) and nothing is left at `path`.
using WriteProgress = std::function<bool(int done, int all)>;
void writeAddressBook(const QString &path, const QVector<AddressRow> &rows, qint64 total, int *cutCells,
                      const WriteProgress &progress);

// A workbook of one sheet "Sheet1" in the address book's look: the headings bold and bordered,
// then `rows` rows, row i's cells from `cellsOf(i)` (a number for a value holding a number, text
// for the rest; an empty value leaves its cell out, and every row must hold a value: the written
// file is checked row by row). Written beside `path` and moved over it once complete, as the
// address book is; texts too long for a cell are cut and counted in `cutCells`.
void writeRowsWorkbook(const QString &path, const QStringList &headings, int rows,
                       const std::function<QVariantList(int)> &cellsOf, int *cutCells = nullptr);

} // namespace core::sheet
