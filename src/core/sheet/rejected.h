// The rows an import did not add: where they came from, their row as the source shows it, the
// name, the number as read and why. Kept compactly, since a list of a million may leave a
// million behind, and written out as a workbook for the user to find them in their own sheet.
#pragma once

#include "core/text/phone.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

namespace core::sheet {

enum class RejectReason : uint8_t
{
    NotMobile,    // "휴대전화 번호가 아님"
    Repeat,       // "중복 (n행과 같은 번호)"
    OverCapacity, // "용량 초과": the batch was refused as a whole
};

// One row read back out of the store.
struct RejectedRow
{
    QString source;
    quint32 row = 0; // as the source numbers its rows, from 1
    QString name;
    QString number; // as read
    RejectReason reason = RejectReason::NotMobile;
    quint32 firstRow = 0; // a repeat: the row that brought the number first
};

// The digits of a number with the mobile rule's repairs made, the form the rule tested.
QString testedDigits(const QString &number);
// The reason as the saved workbook states it.
QString rejectReasonText(const RejectedRow &row);
// Which of a row's two cells is its number when neither was a mobile number: the one holding
// more digits, the second on a tie (a name first, then the number, is the usual layout).
bool secondCellIsNumber(QStringView first, QStringView second);

class RejectedRows
{
public:
    // Cells are cut to this many UTF-16 units, as a workbook cell holds.
    static constexpr int kMaxCellChars = 32767;

    RejectedRows() = default;
    RejectedRows(RejectedRows &&) noexcept = default;
    RejectedRows &operator=(RejectedRows &&) noexcept = default;
    RejectedRows(const RejectedRows &) = delete;
    RejectedRows &operator=(const RejectedRows &) = delete;

    // The index of a source by its name; added when new.
    int source(const QString &name);
    void renameSource(int index, const QString &name);
    void add(int source, quint32 row, QStringView name, QStringView number, RejectReason reason,
             quint32 firstRow = 0);
    // Every row number (a repeat's first row too) through `rowOf`.
    void renumber(const std::function<quint32(quint32)> &rowOf);
    // Takes every row of `other` after this one's; `other` is left empty.
    void append(RejectedRows &&other);
    // Room for about this many rows more, so that a store filled to a known size does not copy
    // its first chunks as they grow.
    void reserve(qint64 rows);
    void clear();

    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    RejectedRow at(qint64 index) const;
    // In order; stops when fn answers false.
    void forEach(const std::function<bool(const RejectedRow &)> &fn) const;
    // What the rows hold on the heap, reserved room included.
    qint64 memoryBytes() const;

private:
    friend int writeRejectedRows(const QString &, const RejectedRows &, const std::function<void(qint64)> &);
    struct Record
    {
        uint64_t text; // chunk << 20 | offset: the name's bytes, then the number's
        quint32 row;
        quint32 firstRow;
        quint16 source;
        quint16 nameLength;
        quint16 numberLength;
        uint8_t reason;
        uint8_t wide; // bit 0: the name as UTF-16, bit 1: the number; else Latin-1
    };
    static constexpr size_t kRecordsPerChunk = 65536;
    static constexpr size_t kTextChunk = size_t(1) << 20;

    char *textRoom(size_t bytes, uint64_t *where);
    RejectedRow read(const Record &r) const;

    std::vector<std::vector<Record>> m_records;
    std::vector<std::vector<char>> m_text;
    QStringList m_sources;
    qint64 m_size = 0;
};

// What one import leaves beside its pairs, for the list that takes the batch: the rows it did not
// add, and the row of each pair in case the list refuses the batch as a whole.
struct ImportRejects
{
    QString source;
    RejectedRows rows;
    std::vector<quint32> pairRows;
};

// The refused batch's pairs as rows "용량 초과" of the import's source, in `to`. A pair without a
// known row (pairRows shorter than the pairs) is numbered by its place in the batch.
void addOverCapacity(RejectedRows &to, const QString &source, const std::vector<quint32> &pairRows,
                     const QVector<RecipientPair> &pairs);

// "플루모라_제외번호_{yyyyMMdd_HHmm}.xlsx"
QString rejectedFileName(const QDateTime &when);

// One sheet "Sheet1": "출처", "행", "이름", "번호", "사유" under a bold bordered heading, the row as
// a number. Written beside `path` and moved over it once whole (SheetError Write otherwise, a file
// already there left as it was). `progress`, when given, hears the rows written so far now and
// then. Returns how many cells were cut to what a cell holds (none: the store cut them already).
int writeRejectedRows(const QString &path, const RejectedRows &rows,
                      const std::function<void(qint64)> &progress = {});

} // namespace core::sheet
