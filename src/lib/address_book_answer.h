// Answers of the address book's list request, read as a stream of rows without a JSON tree: the
// whole book can be a million rows, some hundred megabytes of JSON.
#pragma once

#include "core/sheet/book_writer.h"
#include "core/sheet/sheet.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>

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
