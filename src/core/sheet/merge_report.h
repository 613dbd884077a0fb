// What each merged row will cost before it is sent: its merged text measured in EUC-KR bytes, and
// the rows that grow past an SMS, past 2000 bytes, hold a character without an EUC-KR form or leave
// a placeholder empty. The rows and texts are the merge's own (isMergeRow, mergeKeys, mergeRow),
// so the report speaks of exactly the texts the send carries. Pure; safe on a worker thread.
#pragma once

#include "core/sheet/sheet.h"
#include "core/text/euckr.h"

#include <atomic>
#include <optional>

namespace core::sheet {

inline constexpr qint64 kSmsBytes = 90;
inline constexpr qint64 kLongBytes = 2000;

enum MergeRowFlag : quint8
{
    RowLong = 1,       // 91 to 2000 bytes: goes out (and is billed) as LMS
    RowOverLimit = 2,  // over 2000 bytes: cut
    RowUnsendable = 4, // holds a character without an EUC-KR form
    RowEmptyField = 8, // a placeholder in the text takes an empty cell
};

// A row that is not a plain SMS-size text.
struct MergeRowIssue
{
    int row = 0;    // index in the table's rows
    int bytes = -1; // the merged text's EUC-KR bytes; -1 when it cannot be measured
    quint8 flags = 0;
};

struct MergeReport
{
    int rows = 0; // rows the merge makes a text for
    int sms = 0;  // up to 90 bytes
    int lms = 0;  // 91 to 2000 bytes
    int over = 0; // over 2000 bytes
    int unsendable = 0;
    int emptyField = 0;            // rows also counted above
    QVector<MergeRowIssue> issues; // every row with a flag, in row order
    bool cancelled = false;        // stopped by `cancel`: the counts are partial
};

// What a report is made from, taken as the merge tab stands (the table is shared, not copied).
struct MergeInput
{
    Table table;
    QString templ;
    QVector<int> checkedColumns;
    QVector<int> sheetRows; // each row's number in the spreadsheet; row i + 2 when missing
    int sheetRow(int row) const { return sheetRows.value(row, row + 2); }
};

// The report over every row. Without a checked column the send carries no merged texts and every
// row gets the template itself; that is what is measured then. `cancel`, when given, is looked at
// every few thousand rows.
MergeReport mergeReport(const Table &table, const QString &templ, const QVector<int> &checkedColumns,
                        const std::atomic<bool> *cancel = nullptr);

// One row as the rows dialog shows it.
struct MergeRowDetail
{
    QString text;
    std::optional<qint64> bytes;                  // nothing when it cannot be measured
    std::optional<euckr::Unencodable> unsendable; // the first such character of `text`
    QStringList emptyHeadings;                    // headings of the placeholders that took an empty cell
};
MergeRowDetail mergeRowDetail(const Table &table, const QString &templ, const QVector<int> &checkedColumns,
                              int row);

// The rows list as the dialog shows it and the workbook holds it: "행", "바이트", "사유", "내용";
// listed row i's cells, the sheet row and the bytes as numbers (no bytes when unmeasurable).
QStringList mergeRowsHeadings();
QVariantList mergeRowsCells(const MergeInput &input, const MergeReport &report, int listed);

// "SMS 9,812 · LMS 188 · 2000바이트 초과 0 · 보낼 수 없는 글자 3 · 빈 칸 12"
QString mergeReportSummary(const MergeReport &report);
// "LMS", "2000바이트 초과", "보낼 수 없는 글자 😀", "빈 칸: 이름, 금액", joined by ", ".
QString mergeRowReasons(const MergeRowDetail &detail);

} // namespace core::sheet
