// Answers of the address book's list request, read as a stream of rows without a JSON tree: the
// whole book can be a million rows, some hundred megabytes of JSON.
#pragma once

#include "core/sheet/book_writer.h"
#include "core/sheet/sheet.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QVector>

// One row of `info`, its texts as UTF-8.
struct AddressListRow
{
    // The fields are the export's columns, in the same order: a row is written as it was read.
    using Field = core::sheet::AddressBookWriter::Column;
    static constexpr int FieldCount = core::sheet::AddressBookWriter::Columns;
    std::string text[FieldCount];
    bool null[FieldCount] = {}; // null or left out; `phone` never is
};

// An answer kept as it arrives, in pieces of about a megabyte, so that reading it can give each
// piece back once it is read: the whole book's answer and the recipients made of it are never held
// whole together.
class AnswerPieces
{
public:
    void append(const char *data, std::size_t size);
    std::size_t size() const { return m_size; }

    // A piece as it stands, taken over without a copy.
    void take(std::string &&piece);

private:
    friend class AnswerPieceReader;
    std::deque<std::string> m_pieces;
    std::size_t m_size = 0;
};

// Calls `onRow` for every row of the answer's `info` in order and returns the answer's `total` when
// it has one. Throws std::runtime_error with a readable text when the body is not a JSON object,
// has no `info` list, a row is not an object or has no text `phone`, a field is neither text nor
// null, or `total` is neither a whole number nor a text of digits. A total past what any list may
// count (core::kMaxListTotal) comes back as a number above it, never as a wrapped one.
std::optional<qint64> readAddressList(const std::string &body,
                                      const std::function<void(const AddressListRow &)> &onRow);

struct AddressListPage
{
    qint64 total = 0;
    QVector<core::sheet::AddressRow> rows; // null texts for null fields
    qint64 excess = 0;                     // rows past maxRows, read and passed over
};

// A page, or the whole list, with its `total`; throws as readAddressList, and without `total` or
// with one above core::kMaxListTotal. Keeps the first maxRows rows: an answer longer than the page
// asked for costs no more than the page.
AddressListPage parseAddressList(const std::string &body, int maxRows = std::numeric_limits<int>::max());

// The recipients of the answer's rows: the number of each tested with isMobile, repeated numbers
// dropped; `total` is not read.
core::sheet::RecipientBatch addressListRecipients(const std::string &body);
// The same, each piece of the answer freed once it is read; the pieces are left empty.
core::sheet::RecipientBatch addressListRecipients(AnswerPieces &&body);

// The whole list's answer written as the address-book workbook while it arrives: the answer is
// read on a thread of its own as its pieces come, each row written as it is read (numbered from
// the answer's `total` down), the sheet compressed beside. An answer whose `total` comes after its
// rows is kept whole and written once it is read.
class AddressListExport
{
public:
    // `progress` hears the share of the rows written, 0 to 100, now and then, on the reading
    // thread; false from it stops the reading. `stop`, when given, ends the waits of feed.
    AddressListExport(const QString &path, std::function<bool(int)> progress,
                      const std::atomic<bool> *stop = nullptr);
    // Ends the reading; a workbook not committed is removed.
    ~AddressListExport();
    AddressListExport(const AddressListExport &) = delete;
    AddressListExport &operator=(const AddressListExport &) = delete;

    // The answer's next bytes, from the transfer. Waits while much of it is still unread, so that
    // a fast transfer does not pile the answer up; once the reading has failed they are dropped.
    void feed(const char *data, std::size_t size);
    // No more bytes come (the answer is whole, or its transfer failed).
    void end();
    // After end: waits for the reading, rethrows what it failed with (std::runtime_error for the
    // answer as readAddressList, core::sheet::SheetError for the file) and moves the workbook over
    // the path. Returns the texts cut to what a cell holds.
    int finish();

    struct State;

private:
    std::unique_ptr<State> m_state;
    std::thread m_reader;
};
