// Recipients out of cells: the mobile-number rule and the removal of repeated numbers in one pass.
// ASCII cells (nearly all of them) take a fast path that keeps the number as an integer; anything
// else goes through isMobile itself, so both give the same pairs as isMobile + get_unique_numbers.
#include "core/sheet/detail.h"

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include <QHash>

namespace core::sheet::detail {

namespace {

enum class Mobile
{
    No,
    Yes,
    Ask, // a character beyond ASCII: it may be a digit of another script
};

// The rule of isMobile on ASCII text; the number as the integer of its eleven digits.
Mobile fastMobile(const QChar *s, int n, uint64_t *number)
{
    uint64_t v = 0;
    int count = 0;
    char head[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const ushort c = s[i].unicode();
        if (c >= 0x80) {
            if (c >= 0xAC00 && c <= 0xD7A3)
                continue; // Hangul syllables: the usual name
            // Letters of other scripts are dropped like any non-digit; only digits of other
            // scripts (and surrogates, which may pair into one) need isMobile itself.
            if (QChar::isSurrogate(c) || QChar::category(uint(c)) == QChar::Number_DecimalDigit)
                return Mobile::Ask;
            continue;
        }
        const unsigned d = unsigned(c) - '0';
        if (d > 9)
            continue;
        if (count < 3)
            head[count] = char(c);
        if (++count <= 11)
            v = v * 10 + d;
    }
    if (count == 10 && head[0] == '1' && head[1] == '0')
        count = 11; // a leading "0" in front keeps the value
    else if (count == 8 && !(head[0] == '0' && head[1] == '1' && head[2] == '0')) {
        v += 1000000000ull; // "010" in front of the eight digits
        count = 11;
    }
    if (count != 11)
        return Mobile::No;
    *number = v;
    return Mobile::Yes;
}

QString numberDigits(uint64_t v)
{
    QString s(11, Qt::Uninitialized);
    QChar *d = s.data();
    for (int i = 10; i >= 0; --i) {
        d[i] = QChar(ushort('0' + v % 10));
        v /= 10;
    }
    return s;
}

// From isMobile's answer: the integer of an eleven-digit number, or false.
bool slowMobile(const QChar *s, int n, uint64_t *number, QString *other)
{
    const QString m = isMobile(QString(s, n));
    if (m == QLatin1String("not_mobile"))
        return false;
    const QString digits = phone_digits(m);
    uint64_t v = 0;
    bool ascii = digits.size() == 11;
    for (int i = 0; ascii && i < digits.size(); ++i) {
        const ushort c = digits[i].unicode();
        if (c < '0' || c > '9')
            ascii = false;
        else
            v = v * 10 + (c - '0');
    }
    if (ascii) {
        *number = v;
        other->clear();
    } else {
        *other = digits;
    }
    return true;
}

// Numbers seen so far live in an open-addressed table of their integers. Probes into a table of
// millions miss the cache, so the slot of an entry a few places ahead is prefetched while the
// current one is probed. Keys below 2^32 - 1 (every 01x number) sit in 32-bit slots, half the
// memory to walk; numbers isMobile lets through with other first digits go to a map with the row
// of their first entry, and texts that are not eleven ASCII digits (isMobile never gives those,
// but it is not ours) to another.
class SeenNumbers
{
public:
    static constexpr uint32_t kNoSlot = 0xFFFFFFFF;

    explicit SeenNumbers(size_t entries)
    {
        size_t size = 1024;
        while (size < entries * 2)
            size *= 2;
        m_slots.assign(size, 0);
    }

    static bool narrow(uint64_t key) { return key < 0xFFFFFFFFull; }
    size_t slotCount() const { return m_slots.size(); }
    void prefetch(uint64_t key) const
    {
        if (narrow(key))
            __builtin_prefetch(&m_slots[slot(uint32_t(key + 1))]);
    }

    // True when key was not seen before; remembers it. *at gets the key's slot, the same for all of
    // its entries; a wide key has none (kNoSlot) and a repeat of it gets its first row in *first
    // instead. The table never fills past half.
    bool insert(uint64_t key, quint32 row, uint32_t *at, quint32 *first)
    {
        if (!narrow(key)) {
            *at = kNoSlot;
            const auto [it, fresh] = m_wide.emplace(key, row);
            if (!fresh)
                *first = it->second;
            return fresh;
        }
        const uint32_t k = uint32_t(key + 1);
        const size_t mask = m_slots.size() - 1;
        size_t i = slot(k);
        while (m_slots[i]) {
            if (m_slots[i] == k) {
                *at = uint32_t(i);
                return false;
            }
            i = (i + 1) & mask;
        }
        m_slots[i] = k;
        *at = uint32_t(i);
        return true;
    }

private:
    size_t slot(uint32_t k) const
    {
        return size_t((uint64_t(k) * 0x9E3779B97F4A7C15ull) >> 24) & (m_slots.size() - 1);
    }
    std::vector<uint32_t> m_slots;
    std::unordered_map<uint64_t, quint32> m_wide;
};

// The first row of each repeated number, found by the slot its number has in SeenNumbers: the
// repeats mark their slots, and the entry that brought a number first, whose slot was kept while
// the repeats were looked for, leaves its row there while its pair is made. A bit per slot, the
// marks counted per 64 of them and a row per marked slot stay small enough for the cache, where
// probing a table of the numbers again would miss it on every entry. Every number has one first
// entry, so pieces side by side write rows of their own. Nothing of this is made for a list
// without repeats.
class FirstRows
{
public:
    explicit FirstRows(size_t slotCount)
        : m_marks((slotCount + 63) / 64, 0)
    {}
    void want(uint32_t slot) { m_marks[slot >> 6] |= uint64_t(1) << (slot & 63); }
    // Once every wanted slot is marked, before any row is offered.
    void count()
    {
        m_before.resize(m_marks.size());
        uint32_t n = 0;
        for (size_t w = 0; w < m_marks.size(); ++w) {
            m_before[w] = n;
            n += uint32_t(__builtin_popcountll(m_marks[w]));
        }
        m_rows.assign(n, 0);
    }
    void offer(uint32_t slot, quint32 row)
    {
        if (m_marks[slot >> 6] & (uint64_t(1) << (slot & 63)))
            m_rows[index(slot)] = row;
    }
    quint32 rowOf(uint32_t slot) const { return m_rows[index(slot)]; }

private:
    size_t index(uint32_t slot) const
    {
        const uint64_t below = m_marks[slot >> 6] & ((uint64_t(1) << (slot & 63)) - 1);
        return m_before[slot >> 6] + size_t(__builtin_popcountll(below));
    }
    std::vector<uint64_t> m_marks;
    std::vector<uint32_t> m_before;
    std::vector<quint32> m_rows;
};

// The first index of [from, to) at which below(index) is false; below is true up to some index and
// false from there on.
template<typename Below>
size_t firstNotBelow(size_t from, size_t to, Below below)
{
    while (from < to) {
        const size_t mid = from + (to - from) / 2;
        if (below(mid))
            from = mid + 1;
        else
            to = mid;
    }
    return from;
}

// Runs work(0) … work(count - 1) on up to `threads` threads, each taking the next one left.
void runPooled(int threads, size_t count, const std::function<void(size_t)> &work)
{
    std::atomic<size_t> next{0};
    runParallel(int(std::min(size_t(std::max(threads, 1)), count)), [&](int) {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            work(k);
    });
}

} // namespace

void RecipientCollector::add(const QChar *a, int na, const QChar *b, int nb, bool twoCells, bool aMayBeNumber,
                             bool bMayBeNumber)
{
    uint64_t v = 0;
    QString other;
    auto test = [&](const QChar *s, int n) {
        switch (fastMobile(s, n, &v)) {
        case Mobile::Yes:
            other.clear();
            return true;
        case Mobile::No:
            return false;
        case Mobile::Ask:
            return slowMobile(s, n, &v, &other);
        }
        return false;
    };
    auto take = [&](const QChar *name, int nname, const QChar *number, int nnumber) {
        uint64_t code = v;
        if (!other.isEmpty()) {
            code = Found::kOther | uint64_t(m_others.size());
            m_others.push_back(other);
        }
        code |= uint64_t(std::min(nnumber, Found::kMaxLength)) << Found::kLengthShift;
        m_found.push_back({code, name, number, nname, m_row});
    };
    if (aMayBeNumber && test(a, na)) {
        take(twoCells ? b : nullptr, twoCells ? nb : 0, a, na);
        return;
    }
    if (twoCells && bMayBeNumber && test(b, nb)) {
        take(a, na, b, nb);
        return;
    }
    m_missed.push_back({a, twoCells ? b : nullptr, na, twoCells ? nb : 0, m_row, twoCells});
}

RecipientBatch RecipientCollector::take()
{
    std::vector<RecipientCollector> one;
    one.push_back(std::move(*this));
    RecipientBatch b = makeBatch(one);
    *this = RecipientCollector();
    return b;
}

int workerThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return int(std::clamp(n, 1u, 8u));
}

void runParallel(int count, const std::function<void(int)> &work)
{
    if (count <= 1) {
        if (count == 1)
            work(0);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    threads.reserve(size_t(count - 1));
    auto guarded = [&](int k) {
        try {
            work(k);
        } catch (...) {
            failures[size_t(k)] = std::current_exception();
        }
    };
    try {
        for (int k = 1; k < count; ++k)
            threads.emplace_back(guarded, k);
    } catch (...) {
        // No thread to be had: the rest runs here.
        for (int k = int(threads.size()) + 1; k < count; ++k)
            guarded(k);
    }
    guarded(0);
    for (std::thread &t : threads)
        t.join();
    for (const std::exception_ptr &f : failures)
        if (f)
            std::rethrow_exception(f);
}

// The making of a batch: which entries bring a number not seen before (in order, on one thread),
// then their pairs, then the rejected rows, each in pieces side by side when there are many.
class BatchMaker
{
public:
    explicit BatchMaker(std::vector<RecipientCollector> &parts)
        : m_parts(parts)
    {}
    RecipientBatch make();

private:
    using Found = RecipientCollector::Found;
    using Miss = RecipientCollector::Miss;
    // A repeated number: its collector, its entry there and its row; its slot in SeenNumbers, by
    // which FirstRows knows the row of its first entry, or (kNoSlot) that row itself.
    struct Repeat
    {
        uint32_t part, entry;
        quint32 row;
        uint32_t slot;
        quint32 firstRow;
    };
    // The rejected rows of one collector between two places in its misses and its repeats: pieces
    // of the rows in row order that, one after the other, give all of them.
    struct RejectSpan
    {
        size_t part, missFrom, missTo, repeatFrom, repeatTo;
    };
    static constexpr size_t kRejectsInPieces = 1 << 15;

    void findRepeats();
    void makePairs(RecipientBatch &out);
    size_t rejectedCount() const;
    std::vector<RejectSpan> rejectSpans(size_t rejected, size_t pieces) const;
    void addRejected(const RejectSpan &span, RejectedRows &out) const;
    void addAllRejected(RejectedRows &out) const;

    std::vector<RecipientCollector> &m_parts;
    size_t m_entries = 0;
    std::vector<std::vector<uint8_t>> m_kept;
    std::vector<std::vector<uint32_t>> m_slotOf; // each entry's slot in SeenNumbers
    std::vector<size_t> m_keptPerPart;
    Blocks<Repeat> m_repeats;
    std::vector<size_t> m_repeatsOf; // where each collector's repeats begin, and the end
    std::unique_ptr<FirstRows> m_first;
};

void BatchMaker::findRepeats()
{
    SeenNumbers seen(m_entries);
    QHash<QString, quint32> seenOthers;
    m_kept.resize(m_parts.size());
    m_slotOf.resize(m_parts.size());
    m_keptPerPart.assign(m_parts.size(), 0);
    m_repeatsOf.assign(m_parts.size() + 1, 0);
    constexpr size_t kAhead = 8;
    for (size_t p = 0; p < m_parts.size(); ++p) {
        m_repeatsOf[p] = m_repeats.size();
        const auto &found = m_parts[p].m_found;
        const quint32 offset = m_parts[p].m_rowOffset;
        m_kept[p].assign(found.size(), 0);
        m_slotOf[p].resize(found.size());
        uint8_t *const kept = m_kept[p].data();
        uint32_t *const slotOf = m_slotOf[p].data();
        for (size_t i = 0; i < found.size(); ++i) {
            if (i + kAhead < found.size() && !found[i + kAhead].isOther())
                seen.prefetch(found[i + kAhead].key());
            const Found &f = found[i];
            const quint32 row = f.row + offset;
            bool fresh;
            uint32_t slot = SeenNumbers::kNoSlot;
            quint32 first = 0;
            if (f.isOther()) {
                const QString &digits = m_parts[p].m_others[f.other()];
                const auto it = seenOthers.constFind(digits);
                fresh = it == seenOthers.constEnd();
                if (fresh)
                    seenOthers.insert(digits, row);
                else
                    first = it.value();
            } else {
                fresh = seen.insert(f.key(), row, &slot, &first);
            }
            kept[i] = fresh;
            slotOf[i] = slot;
            m_keptPerPart[p] += fresh;
            if (!fresh)
                m_repeats.push_back({uint32_t(p), uint32_t(i), row, slot, first});
        }
    }
    m_repeatsOf[m_parts.size()] = m_repeats.size();
    if (m_repeats.empty())
        return;
    m_first = std::make_unique<FirstRows>(seen.slotCount());
    for (size_t i = 0; i < m_repeats.size(); ++i)
        if (m_repeats[i].slot != SeenNumbers::kNoSlot)
            m_first->want(m_repeats[i].slot);
    m_first->count();
}

// Making a million names and numbers is mostly memory allocation, which scales across threads.
void BatchMaker::makePairs(RecipientBatch &out)
{
    size_t total = 0;
    for (size_t c : m_keptPerPart)
        total += c;
    out.pairs.resize(int(total));
    out.pairRows.resize(total);
    quint32 *rowsOut = out.pairRows.data();
    core::RecipientPair *dst = out.pairs.data();
    struct Piece
    {
        size_t part, from, to, at;
    };
    std::vector<Piece> pieces;
    const int threads = total >= 200000 ? workerThreads() : 1;
    const size_t per = std::max<size_t>((m_entries + size_t(threads) - 1) / size_t(threads), 1);
    size_t at = 0;
    for (size_t p = 0; p < m_parts.size(); ++p) {
        const size_t m = m_parts[p].m_found.size();
        for (size_t from = 0; from < m; from += per) {
            const size_t to = std::min(m, from + per);
            pieces.push_back({p, from, to, at});
            for (size_t i = from; i < to; ++i)
                at += m_kept[p][i];
        }
    }
    FirstRows *const first = m_first.get();
    runParallel(int(pieces.size()), [&](int k) {
        const Piece &pc = pieces[size_t(k)];
        const RecipientCollector &part = m_parts[pc.part];
        const std::vector<uint8_t> &kept = m_kept[pc.part];
        const std::vector<uint32_t> &slotOf = m_slotOf[pc.part];
        size_t o = pc.at;
        for (size_t i = pc.from; i < pc.to; ++i) {
            if (!kept[i])
                continue;
            const Found &f = part.m_found[i];
            const quint32 row = f.row + part.m_rowOffset;
            if (first && slotOf[i] != SeenNumbers::kNoSlot)
                first->offer(slotOf[i], row);
            rowsOut[o] = row;
            core::RecipientPair &pair = dst[o++];
            if (f.nname)
                pair.name = QString(f.name, f.nname);
            pair.number = f.isOther() ? part.m_others[f.other()] : numberDigits(f.key());
        }
    });
}

size_t BatchMaker::rejectedCount() const
{
    size_t rejected = m_repeats.size();
    for (const RecipientCollector &p : m_parts)
        rejected += p.m_missed.size();
    return rejected;
}

// About `pieces` spans (at least one per collector with rejected rows), in order.
std::vector<BatchMaker::RejectSpan> BatchMaker::rejectSpans(size_t rejected, size_t pieces) const
{
    std::vector<RejectSpan> spans;
    if (rejected == 0)
        return spans;
    for (size_t p = 0; p < m_parts.size(); ++p) {
        const Blocks<Miss> &missed = m_parts[p].m_missed;
        const quint32 offset = m_parts[p].m_rowOffset;
        const size_t r0 = m_repeatsOf[p], r1 = m_repeatsOf[p + 1];
        const size_t here = missed.size() + (r1 - r0);
        if (here == 0)
            continue;
        // This collector's share of the pieces, cut on the longer of its two lists at an entry's
        // row, the other list where its rows reach that row.
        const size_t cuts = std::max<size_t>(1, (here * pieces + rejected / 2) / rejected);
        const bool onMisses = missed.size() >= r1 - r0;
        RejectSpan span{p, 0, 0, r0, r0};
        for (size_t j = 1; j <= cuts; ++j) {
            size_t missAt = missed.size(), repeatAt = r1;
            if (j < cuts && onMisses) {
                missAt = missed.size() * j / cuts;
                const quint32 row = missed[missAt].row + offset;
                repeatAt = firstNotBelow(r0, r1, [&](size_t i) { return m_repeats[i].row < row; });
            } else if (j < cuts) {
                repeatAt = r0 + (r1 - r0) * j / cuts;
                const quint32 row = m_repeats[repeatAt].row;
                missAt =
                    firstNotBelow(0, missed.size(), [&](size_t i) { return missed[i].row + offset < row; });
            }
            span.missTo = missAt;
            span.repeatTo = repeatAt;
            if (span.missTo > span.missFrom || span.repeatTo > span.repeatFrom)
                spans.push_back(span);
            span = {p, missAt, missAt, repeatAt, repeatAt};
        }
    }
    return spans;
}

// The entries without a number and the repeats of one span, merged in row order, into `out`'s one
// source.
void BatchMaker::addRejected(const RejectSpan &span, RejectedRows &out) const
{
    const RecipientCollector &part = m_parts[span.part];
    const int source = out.source(QString());
    // The cells lie far apart in the text read: those of the rows a few places ahead are fetched
    // while these are copied, a repeat's entry before its cells.
    constexpr size_t kAhead = 8;
    auto fetch = [](const QChar *p) {
        if (p)
            __builtin_prefetch(p);
    };
    auto addRepeat = [&](size_t r) {
        if (r + 2 * kAhead < span.repeatTo)
            __builtin_prefetch(&part.m_found[m_repeats[r + 2 * kAhead].entry]);
        if (r + kAhead < span.repeatTo) {
            const Found &next = part.m_found[m_repeats[r + kAhead].entry];
            fetch(next.name);
            fetch(next.number);
        }
        const Repeat &rep = m_repeats[r];
        const Found &f = part.m_found[rep.entry];
        out.add(source, rep.row, QStringView(f.name, f.nname), QStringView(f.number, f.nnumber()),
                RejectReason::Repeat,
                rep.slot == SeenNumbers::kNoSlot ? rep.firstRow : m_first->rowOf(rep.slot));
    };
    size_t r = span.repeatFrom;
    for (size_t i = span.missFrom; i < span.missTo; ++i) {
        if (i + kAhead < span.missTo) {
            const Miss &next = part.m_missed[i + kAhead];
            fetch(next.a);
            fetch(next.b);
        }
        const Miss &m = part.m_missed[i];
        const quint32 row = m.row + part.m_rowOffset;
        for (; r < span.repeatTo && m_repeats[r].row < row; ++r)
            addRepeat(r);
        const QStringView a(m.a, m.na), b(m.b, m.nb);
        const bool second = m.twoCells && secondCellIsNumber(a, b);
        out.add(source, row, m.twoCells ? (second ? a : b) : QStringView(), second ? b : a,
                RejectReason::NotMobile);
    }
    for (; r < span.repeatTo; ++r)
        addRepeat(r);
}

// Each span into a store of its own, side by side; the stores are then joined in order, which
// moves their chunks without copying the rows.
void BatchMaker::addAllRejected(RejectedRows &out) const
{
    const size_t rejected = rejectedCount();
    const size_t pieces = rejected >= kRejectsInPieces ? size_t(workerThreads()) : 1;
    const std::vector<RejectSpan> spans = rejectSpans(rejected, pieces);
    if (pieces == 1 || spans.size() == 1) {
        for (const RejectSpan &span : spans)
            addRejected(span, out);
        return;
    }
    std::vector<RejectedRows> stores(spans.size());
    runPooled(workerThreads(), spans.size(), [&](size_t k) {
        const RejectSpan &span = spans[k];
        stores[k].reserve(qint64(span.missTo - span.missFrom + span.repeatTo - span.repeatFrom));
        addRejected(span, stores[k]);
    });
    for (RejectedRows &s : stores)
        out.append(std::move(s));
}

RecipientBatch BatchMaker::make()
{
    RecipientBatch out;
    for (const RecipientCollector &p : m_parts) {
        out.total += p.m_total;
        m_entries += p.m_found.size();
    }
    out.valid = int(m_entries);
    findRepeats();
    makePairs(out);
    // Given back before the rejected rows are made, the peak of the import.
    std::vector<std::vector<uint8_t>>().swap(m_kept);
    std::vector<std::vector<uint32_t>>().swap(m_slotOf);
    addAllRejected(out.rejected);
    return out;
}

RecipientBatch makeBatch(std::vector<RecipientCollector> &parts)
{
    return BatchMaker(parts).make();
}

} // namespace core::sheet::detail
