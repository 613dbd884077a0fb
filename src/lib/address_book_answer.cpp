/*
 * Reads the JSON answer holding an address list and turns its rows into a page of texts, a batch
 * of recipients or a written address book. One event reader checks the structure and hands each
 * closed row to a callback; the ways in differ in how the bytes arrive: one string, pieces freed
 * as they are read, or pieces awaited from another thread. Rows reach the callback before the rest
 * of the answer is checked, and a broken structure is thrown only after the parse. The export
 * reads on its own thread: feed() passes bytes on under a mutex, and finish() joins, rethrows what
 * failed and commits.
 */
#include "lib/address_book_answer.h"

#include "core/sheet/address_book.h"
#include "core/text/json_events.h"
#include "core/text/list_pages.h"
#include "core/text/log_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace {

// The order must match AddressListRow::Field: the index found here is also the place of the
// field's text and null flag in the row.
constexpr std::string_view kFieldNames[AddressListRow::FieldCount] = {"parentname", "midname", "name",
                                                                      "phone",      "memo1",   "memo2"};

// The events of the parser, followed through the answer's object: rows of `info` are handed on as
// they close, `total` is kept, every other value is passed over.
class ListReader final : public core::json::Events
{
public:
    explicit ListReader(const std::function<void(const AddressListRow &)> &onRow)
        : m_onRow(onRow)
    {}

    bool null() override { return scalar(Value::Null, nullptr); }
    bool boolean(bool) override { return scalar(Value::Other, nullptr); }
    bool integer(int64_t v) override
    {
        // A negative number carries no value, so takeTotal refuses it as a total.
        return scalar(Value::Number, nullptr, v >= 0 ? std::optional<qint64>(v) : std::nullopt);
    }
    bool unsignedInteger(uint64_t v) override
    {
        // Capped before the cast, since a value past the qint64 range would otherwise turn
        // negative.
        return scalar(Value::Number, nullptr, qint64(std::min<uint64_t>(v, uint64_t(kTooMany))));
    }
    bool floating(double v) override
    {
        // 12.0 counts as 12, while 2.5, -1.0 and infinity give no value. Below 9.0e15 each whole
        // double is exact and fits qint64; from there on kTooMany stands in, as the cast could
        // overflow.
        const bool whole = std::isfinite(v) && v >= 0 && v == std::trunc(v);
        return scalar(Value::Number, nullptr,
                      whole ? std::optional<qint64>(v < 9.0e15 ? qint64(v) : kTooMany) : std::nullopt);
    }
    bool string(std::string &v) override { return scalar(Value::Text, &v); }

    bool startObject() override { return open(false); }
    bool startArray() override { return open(true); }
    bool endObject() override { return close(); }
    bool endArray() override { return close(); }

    // Depth 1 is the answer's own object and depth 3 a row inside `info`. The key only sets where
    // the next value goes; the value itself arrives in scalar() or open().
    bool key(std::string &k) override
    {
        if (m_skipping)
            return true;
        if (m_depth == 1) {
            m_top = k == "info" ? Top::Info : k == "total" ? Top::Total : Top::Other;
        } else if (m_depth == 3) {
            // Cleared first, so the value of an unknown key is not filed under the field before
            // it.
            m_field = -1;
            for (int f = 0; f < AddressListRow::FieldCount && m_field < 0; ++f)
                if (k == kFieldNames[f])
                    m_field = f;
        }
        return true;
    }

    void syntaxError(const std::string &what) override
    {
        // The reader quotes what it read last, which may be most of the answer.
        m_error = std::string("응답이 JSON 이 아닙니다 : ") +
                  core::logtext::cutForLog(QString::fromUtf8(what.data(), int(what.size()))).toStdString();
    }

    // After the parse: the failure that stopped it, or a missing `info`.
    void finish(bool parsed) const
    {
        // Checked before `parsed`, since the recorded message says more than the general one.
        if (!m_error.empty())
            throw std::runtime_error(m_error);
        if (!parsed)
            throw std::runtime_error("응답을 읽을 수 없습니다");
        if (!m_seenInfo)
            throw std::runtime_error("응답에 info 가 없습니다");
    }
    std::optional<qint64> total() const { return m_total; }
    // Told when `info` opens, with the `total` read before it, if any.
    void onInfo(std::function<void(std::optional<qint64>)> heard) { m_onInfo = std::move(heard); }

private:
    // Stands for every whole number past what a total may count.
    static constexpr qint64 kTooMany = std::numeric_limits<qint64>::max();

    enum class Value
    {
        Null,
        Number,
        Text,
        Other
    };
    enum class Top
    {
        Info,
        Total,
        Other
    };

    bool fail(std::string message)
    {
        m_error = std::move(message);
        return false;
    }

    // Needs m_field >= 0; both callers test that first.
    std::string fieldName() const { return std::string(kFieldNames[m_field]); }

    // Judges a plain value by where it stands: the whole answer at depth 0, a member of the answer
    // at 1, an entry of `info` at 2, a field of a row at 3.
    bool scalar(Value kind, std::string *text, std::optional<qint64> number = std::nullopt)
    {
        if (m_skipping)
            return true;
        switch (m_depth) {
        case 0:
            return fail("응답이 JSON 객체가 아닙니다");
        case 1:
            if (m_top == Top::Info)
                return fail("응답의 info 가 목록이 아닙니다");
            if (m_top == Top::Total)
                return takeTotal(kind, text, number);
            return true;
        case 2:
            return m_inInfo ? fail("응답의 info 에 객체가 아닌 항목이 있습니다") : true;
        default:
            if (m_depth != 3 || m_field < 0)
                return true;
            if (kind == Value::Null) {
                m_row.null[m_field] = true;
                return true;
            }
            // Numbers and booleans are refused even where they could be shown as text, so a phone
            // sent as a bare number fails the whole answer.
            if (kind != Value::Text)
                return fail("응답의 " + fieldName() + " 값이 문자가 아닙니다");
            m_row.text[m_field].swap(*text); // the reader's buffer and the row's trade places
            m_row.null[m_field] = false;
            return true;
        }
    }

    // Takes the total as a number or as a text of digits, so 120 and "120" give the same. Digits
    // that listTotalFromDigits cannot turn into a total become kTooMany, to be refused later as
    // too large rather than as no number. When `total` comes twice, the later one stays.
    bool takeTotal(Value kind, const std::string *text, std::optional<qint64> number)
    {
        if (kind == Value::Text) {
            const bool digits = !text->empty() && std::all_of(text->begin(), text->end(),
                                                              [](char c) { return c >= '0' && c <= '9'; });
            number = digits ? std::optional<qint64>(core::listTotalFromDigits(*text).value_or(kTooMany))
                            : std::nullopt;
        }
        if (kind == Value::Null || kind == Value::Other || !number)
            return fail("응답의 total 이 숫자가 아닙니다");
        m_total = number;
        return true;
    }

    // Called for objects and arrays alike. It enters the answer, its `info` list and the rows,
    // skips containers under unknown names, and refuses one where a plain value is needed.
    bool open(bool array)
    {
        if (m_skipping) {
            ++m_depth;
            return true;
        }
        switch (m_depth) {
        case 0:
            if (array)
                return fail("응답이 JSON 객체가 아닙니다");
            break;
        case 1:
            if (m_top == Top::Total)
                return fail("응답의 total 이 숫자가 아닙니다");
            if (m_top == Top::Info) {
                if (!array)
                    return fail("응답의 info 가 목록이 아닙니다");
                if (m_seenInfo)
                    return fail("응답에 info 가 두 번 있습니다");
                m_seenInfo = m_inInfo = true;
                // Told before any row, so the listener can still choose what to do with the rows.
                if (m_onInfo)
                    m_onInfo(m_total);
                break;
            }
            return skip();
        case 2:
            if (!m_inInfo)
                return skip();
            if (array)
                return fail("응답의 info 에 객체가 아닌 항목이 있습니다");
            // One row object serves the whole list, so each start wipes what the row before left.
            for (int f = 0; f < AddressListRow::FieldCount; ++f) {
                m_row.text[f].clear();
                m_row.null[f] = true; // a field left out counts as null
            }
            m_field = -1;
            break;
        default:
            // A container is refused in a known field but skipped under an unknown name.
            if (m_depth == 3 && m_field >= 0)
                return fail("응답의 " + fieldName() + " 값이 문자가 아닙니다");
            return skip();
        }
        ++m_depth;
        return true;
    }

    // Notes the depth outside the value, and close() stops skipping on the return to it. For an
    // unknown member at depth 1 holding an object with an array inside, the depth runs 2, 3, 2, 1
    // and skipping ends at 1.
    bool skip()
    {
        m_skipping = true;
        m_skipFrom = m_depth;
        ++m_depth;
        return true;
    }

    bool close()
    {
        --m_depth;
        if (m_skipping) {
            if (m_depth == m_skipFrom)
                m_skipping = false;
            return true;
        }
        // The depth is already lowered: 2 means a row has just closed, 1 that the `info` list has.
        if (m_depth == 2 && m_inInfo) {
            // open() marks each field null, so a phone left out and a phone sent as null both end
            // here; an empty text passes.
            if (m_row.null[AddressListRow::Field::Phone])
                return fail("응답의 항목에 phone 이 없습니다");
            m_onRow(m_row);
        } else if (m_depth == 1 && m_inInfo) {
            m_inInfo = false;
        }
        return true;
    }

    // Held by reference: the callback has to outlive the reader.
    const std::function<void(const AddressListRow &)> &m_onRow;
    std::function<void(std::optional<qint64>)> m_onInfo;
    AddressListRow m_row;
    // Containers open now: 1 in the answer's object, 2 in `info`, 3 in a row; more only while
    // skipping.
    int m_depth = 0;
    Top m_top = Top::Other;
    int m_field = -1;
    bool m_inInfo = false, m_seenInfo = false;
    bool m_skipping = false;
    int m_skipFrom = 0;
    std::optional<qint64> m_total;
    std::string m_error;
};

// Null becomes a null QString and an empty text an empty one, so isNull() still tells them apart.
QString textOf(const AddressListRow &row, int field)
{
    if (row.null[field])
        return QString();
    return QString::fromUtf8(row.text[field].data(), int(row.text[field].size()));
}

} // namespace

// Hands the reader the pieces in order and frees each one once the reader has passed it.
class AnswerPieceReader final : public core::json::Pieces
{
public:
    explicit AnswerPieceReader(AnswerPieces &pieces)
        : m_pieces(pieces)
    {}

    // The piece handed out last is freed on the following call, so its range is valid only until
    // then. Empty pieces are dropped on the way, and false is returned only when the list has run
    // out.
    bool next(const char *&begin, const char *&end) override
    {
        auto &list = m_pieces.m_pieces;
        if (m_started && !list.empty()) {
            // Keeps the size in step with the pieces still held.
            m_pieces.m_size -= list.front().size();
            list.pop_front();
        }
        m_started = true;
        while (!list.empty() && list.front().empty())
            list.pop_front();
        if (list.empty())
            return false;
        begin = list.front().data();
        end = begin + list.front().size();
        return true;
    }

private:
    AnswerPieces &m_pieces;
    bool m_started = false;
};

namespace {

// A text in one piece.
class WholeText final : public core::json::Pieces
{
public:
    explicit WholeText(const std::string &text)
        : m_text(text)
    {}
    bool next(const char *&begin, const char *&end) override
    {
        // An empty text gives no piece at all rather than an empty range.
        if (m_given || m_text.empty())
            return false;
        m_given = true;
        begin = m_text.data();
        end = begin + m_text.size();
        return true;
    }

private:
    const std::string &m_text;
    bool m_given = false;
};

} // namespace

// Takes the string over as one piece, whatever its length.
void AnswerPieces::take(std::string &&piece)
{
    m_size += piece.size();
    m_pieces.push_back(std::move(piece));
}

// Copies the bytes into pieces of 1 MiB, each reserved in full so that it does not move while it
// fills. 2.5 MiB appended to an empty object make two full pieces and a half one, which the next
// call fills first.
void AnswerPieces::append(const char *data, std::size_t size)
{
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    while (size > 0) {
        if (m_pieces.empty() || m_pieces.back().size() == kPiece) {
            m_pieces.emplace_back();
            m_pieces.back().reserve(kPiece);
        }
        std::string &piece = m_pieces.back();
        const std::size_t n = std::min(size, kPiece - piece.size());
        piece.append(data, n);
        data += n;
        size -= n;
        m_size += n;
    }
}

// `onRow` may already have seen rows when this throws, so a caller must drop what it gathered. The
// total comes back unchecked, and empty if the answer had none.
std::optional<qint64> readAddressList(const std::string &body,
                                      const std::function<void(const AddressListRow &)> &onRow)
{
    ListReader reader(onRow);
    WholeText text(body);
    const bool parsed = core::json::read(text, reader);
    reader.finish(parsed);
    return reader.total();
}

namespace {

std::optional<qint64> readAddressPieces(AnswerPieces &&body,
                                        const std::function<void(const AddressListRow &)> &onRow)
{
    ListReader reader(onRow);
    AnswerPieceReader pieces(body);
    const bool parsed = core::json::read(pieces, reader);
    // Emptied before finish(), which may throw, so the memory is not held while the error travels.
    body = AnswerPieces(); // what a failed read left
    reader.finish(parsed);
    return reader.total();
}

} // namespace

namespace {

// The total of a list answer, refused past what any list counts.
qint64 checkedTotal(std::optional<qint64> total)
{
    if (!total)
        throw std::runtime_error("응답에 total 이 없습니다");
    if (!core::listTotal(*total))
        throw std::runtime_error("응답의 total 이 " + std::to_string(core::kMaxListTotal) + " 을 넘습니다");
    return *total;
}

} // namespace

// Rows past `maxRows` are counted but still read, so a broken row far down fails the page too.
// With a limit of 100, an answer of 130 rows gives 100 rows and an excess of 30.
AddressListPage parseAddressList(const std::string &body, int maxRows)
{
    AddressListPage page;
    const std::optional<qint64> total = readAddressList(body, [&](const AddressListRow &row) {
        if (page.rows.size() >= maxRows) {
            ++page.excess;
            return;
        }
        page.rows.append(
            {textOf(row, AddressListRow::Field::ParentName), textOf(row, AddressListRow::Field::MidName),
             textOf(row, AddressListRow::Field::Name), textOf(row, AddressListRow::Field::Phone),
             textOf(row, AddressListRow::Field::Memo1), textOf(row, AddressListRow::Field::Memo2)});
    });
    page.total = checkedTotal(total);
    return page;
}

namespace {

// `read` reads the answer as readAddressList does.
template<typename Read>
core::sheet::RecipientBatch recipientsOf(const Read &read)
{
    // Unlike the page, the recipients do not need a total: without one the rows keep their places
    // counted from the top.
    core::sheet::BookRecipients recipients;
    const std::optional<qint64> total = read([&](const AddressListRow &row) {
        recipients.add(row.text[AddressListRow::Field::Name], row.null[AddressListRow::Field::Name],
                       row.text[AddressListRow::Field::Phone]);
    });
    core::sheet::RecipientBatch batch = recipients.take();
    // The rows as the dialog numbers its entries: from `total` down.
    if (total && *total >= batch.total && *total < qint64(1) << 31) {
        // With a total of 120, place 1 becomes 120 and place 3 becomes 118. The conditions above
        // keep the total in quint32 range and no smaller than the batch's own count.
        const auto shown = [n = quint32(*total)](quint32 place) { return n + 1 - place; };
        batch.rejected.renumber(shown);
        for (quint32 &r : batch.pairRows)
            r = shown(r);
    }
    return batch;
}

} // namespace

core::sheet::RecipientBatch addressListRecipients(const std::string &body)
{
    return recipientsOf([&](const std::function<void(const AddressListRow &)> &onRow) {
        return readAddressList(body, onRow);
    });
}

core::sheet::RecipientBatch addressListRecipients(AnswerPieces &&body)
{
    return recipientsOf([&](const std::function<void(const AddressListRow &)> &onRow) {
        // Moving the body out inside the callback holds only because recipientsOf calls it once.
        return readAddressPieces(std::move(body), onRow);
    });
}

// ---- The whole list written as it arrives ----------------------------------------------------

struct AddressListExport::State
{
    QString path;
    std::function<bool(int)> progress;
    // Looked at only in feed(), to end its wait; the reading itself stops through `progress`.
    const std::atomic<bool> *stop = nullptr;

    // Between the transfer and the reading.
    std::mutex mutex;
    // `more` wakes the reading for new bytes or the end, `room` wakes feed() once a piece is
    // taken.
    std::condition_variable more, room;
    std::deque<std::string> pending;
    // The sum of the sizes in `pending`, changed under the same lock.
    std::size_t pendingBytes = 0;
    bool ended = false;      // no more bytes come
    bool readerDone = false; // the reading takes no more

    // The reading's own.
    std::string current; // the piece being read
    bool keeping = true; // the pieces read are kept until the rows can be written as they come
    AnswerPieces kept;
    std::unique_ptr<core::sheet::AddressBookWriter> writer;
    // Whatever ended the reading early, held here for finish() to rethrow.
    std::exception_ptr failure;
    int cut = 0;

    // The next piece into `current`, waiting for it; false once the answer has no more.
    bool nextPiece()
    {
        // The parser is through with the last piece only when it asks for the next, so it is kept
        // or dropped here and not earlier.
        if (keeping && !current.empty())
            kept.take(std::move(current));
        // A moved-from string has no set content, so it is cleared in either case.
        current.clear();
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The condition is tested before sleeping, so a notice sent earlier is not missed.
            // Pieces still waiting when the end is announced are handed out before false is
            // returned.
            more.wait(lock, [this] { return !pending.empty() || ended; });
            if (pending.empty())
                return false;
            current = std::move(pending.front());
            pending.pop_front();
            pendingBytes -= current.size();
        }
        room.notify_one();
        return true;
    }

    void read();
};

namespace {

// Up to this much of the answer waits unread before the transfer waits in turn.
constexpr std::size_t kMaxPending = std::size_t(16) << 20;
// Chunks of the transfer are gathered into pieces of about this size.
constexpr std::size_t kGather = std::size_t(256) << 10;

// The reader's input: the pieces of the answer as the transfer hands them over, waited for.
class FeedPieces final : public core::json::Pieces
{
public:
    explicit FeedPieces(AddressListExport::State &state)
        : m_state(state)
    {}
    bool next(const char *&begin, const char *&end) override
    {
        if (!m_state.nextPiece())
            return false;
        begin = m_state.current.data();
        end = begin + m_state.current.size();
        return true;
    }

private:
    AddressListExport::State &m_state;
};

// Thrown when `progress` answers false, to leave the parser from inside a row. read() stores it
// like any other failure.
struct Stopped
{};

} // namespace

// Runs on the export's thread. If `total` stands before `info`, the writer is made at once and
// each row is written as it closes. If not, the first pass only counts rows and keeps the answer,
// and a second pass over the kept pieces writes them.
void AddressListExport::State::read()
{
    try {
        qint64 expected = 0; // rows to come, for the share written
        int written = 0, counted = 0;
        const std::function<void(const AddressListRow &)> write = [&](const AddressListRow &row) {
            // Reports before the first row and then after every 8192. At 16384 of 40000 rows the
            // share is 40. The product is 64-bit, the divisor at least 1 for an empty list, and
            // the cap holds it at 100 when more rows come than announced.
            if (written % 8192 == 0 &&
                !progress(int(std::min<qint64>(qint64(written) * 100 / std::max<qint64>(expected, 1), 100))))
                throw Stopped();
            // The views point into the row, which the reader reuses, so they are good only for
            // this call.
            std::string_view texts[AddressListRow::FieldCount];
            for (int f = 0; f < AddressListRow::FieldCount; ++f)
                texts[f] = row.text[f]; // a null field's text is empty: no cell
            writer->addRow(texts);
            ++written;
        };
        std::optional<qint64> numberedFrom;
        const std::function<void(const AddressListRow &)> onRow = [&](const AddressListRow &row) {
            // The writer's presence tells the two ways apart: without one, the row is counted and
            // read again later.
            if (writer)
                write(row);
            else
                ++counted;
        };
        ListReader reader(onRow);
        reader.onInfo([&](std::optional<qint64> total) {
            if (!total)
                return; // the rows are counted and the answer kept until its end
            // Made before anything else changes: a total out of range throws here, before any row
            // is written.
            writer = std::make_unique<core::sheet::AddressBookWriter>(path, checkedTotal(total));
            numberedFrom = expected = *total;
            // From here on pieces are dropped once read, so memory stays small however long the
            // list is.
            keeping = false;
            kept = AnswerPieces();
        });
        FeedPieces pieces(*this);
        const bool parsed = core::json::read(pieces, reader);
        reader.finish(parsed);
        if (numberedFrom) {
            // Numbered from the first; a different one after the rows comes too late for them.
            if (reader.total() != numberedFrom)
                throw std::runtime_error("응답의 total 이 목록 앞뒤에서 다릅니다");
        } else {
            const qint64 total = checkedTotal(reader.total());
            // The parser may finish without asking for another piece, which leaves the last one
            // here instead of in `kept`.
            if (!current.empty())
                kept.take(std::move(current));
            keeping = false;
            writer = std::make_unique<core::sheet::AddressBookWriter>(path, total);
            // The rows were counted in the first pass, so the share is measured against their real
            // number rather than the stated total.
            expected = counted;
            // Frees the pieces as it goes, and hands the rows straight to `write`.
            readAddressPieces(std::move(kept), write);
        }
        writer->complete();
        cut = writer->cutCells();
    } catch (...) {
        // An exception leaving a thread's function would end the program, so it waits here for
        // finish().
        failure = std::current_exception();
    }
    kept = AnswerPieces();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Set on success and failure alike, so a feed() still waiting for room comes back and
        // later bytes are dropped.
        readerDone = true;
        pending.clear();
        pendingBytes = 0;
    }
    room.notify_all();
}

AddressListExport::AddressListExport(const QString &path, std::function<bool(int)> progress,
                                     const std::atomic<bool> *stop)
    : m_state(std::make_unique<State>())
{
    m_state->path = path;
    m_state->progress = std::move(progress);
    m_state->stop = stop;
    // Started last: the thread reads the path and the callback without a lock, so they must be in
    // place first.
    m_reader = std::thread([state = m_state.get()] { state->read(); });
}

// Destroying a std::thread that is still joinable ends the program, hence the join even when
// finish() was not called. Nothing is committed here, and a failure of the reading stays
// unreported.
AddressListExport::~AddressListExport()
{
    end();
    if (m_reader.joinable())
        m_reader.join();
}

// Blocks the caller while 16 MiB or more wait unread, so a fast transfer cannot pile up the whole
// answer. The limit is tested before adding, so the last chunk may go past it.
void AddressListExport::feed(const char *data, std::size_t size)
{
    if (size == 0)
        return;
    State &s = *m_state;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        // Setting the stop flag notifies nobody, so the wait wakes every 50 ms to look at it.
        while (s.pendingBytes >= kMaxPending && !s.readerDone && !(s.stop && s.stop->load()))
            s.room.wait_for(lock, std::chrono::milliseconds(50));
        // The bytes are dropped without a word; the reason, if there was a failure, comes out of
        // finish().
        if (s.readerDone)
            return;
        // Chunks of 16 KiB, for instance, go sixteen to a piece. Appending to the last piece is
        // possible because the reading moves a piece out under this same lock before using it.
        if (!s.pending.empty() && s.pending.back().size() < kGather)
            s.pending.back().append(data, size);
        else
            s.pending.emplace_back(data, size);
        s.pendingBytes += size;
    }
    s.more.notify_one();
}

// May be called more than once; finish() and the destructor both do so.
void AddressListExport::end()
{
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->ended = true;
    }
    m_state->more.notify_all();
}

// Call it after the last feed(). Once the thread is joined, its fields are read without the lock,
// and with no failure stored the writer is sure to exist, since both ways through read() make one.
// Only here is the file committed, so a reading that failed or was stopped never gets that far.
int AddressListExport::finish()
{
    end();
    if (m_reader.joinable())
        m_reader.join();
    if (m_state->failure)
        std::rethrow_exception(m_state->failure);
    m_state->writer->commit();
    return m_state->cut;
}
