// Recipients out of cells: the mobile-number rule and the removal of repeated numbers in one pass.
// ASCII cells (nearly all of them) take a fast path that keeps the number as an integer; anything
// else goes through isMobile itself, so both give the same pairs as isMobile + get_unique_numbers.
#include "core/sheet/detail.h"

#include <unordered_set>
#include <vector>

#include <QSet>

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

} // namespace

// Numbers seen so far live in an open-addressed table of their integers. A probe into a table of
// millions misses the cache, so entries wait in a short queue: each one's slot is prefetched when
// it arrives and probed a few entries later, in arrival order, which keeps the first pair of a
// number. Texts that are not eleven ASCII digits (isMobile never gives those, but it is not ours)
// go through a plain set in the same order.
struct RecipientCollector::Set
{
    struct Pending
    {
        uint64_t key;
        const QChar *name;
        int nname;
        int other; // index into others, or -1
    };
    static constexpr int kQueue = 16;
    Pending queue[kQueue];
    int head = 0, count = 0;
    // Keys below 2^32 - 1 (every 01x number) in a table of 32-bit slots, half the memory a probe
    // walks through; the rest, numbers isMobile lets through with other first digits, in a set.
    std::vector<uint32_t> slots = std::vector<uint32_t>(1024, 0); // key + 1; 0 is empty
    size_t used = 0;
    std::unordered_set<uint64_t> wide;
    std::vector<QString> others;
    QSet<QString> seenOthers;
    std::vector<QString> retained;

    static size_t hashOf(uint32_t key) { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 24); }
    static bool narrow(uint64_t key) { return key < 0xFFFFFFFFull; }

    void reserve(size_t entries)
    {
        size_t want = 1024;
        while (want < entries * 2)
            want *= 2;
        if (want > slots.size())
            rehash(want);
    }

    void rehash(size_t size)
    {
        std::vector<uint32_t> old(size, 0);
        old.swap(slots);
        const size_t mask = slots.size() - 1;
        for (uint32_t k : old) {
            if (!k)
                continue;
            size_t i = hashOf(k) & mask;
            while (slots[i])
                i = (i + 1) & mask;
            slots[i] = k;
        }
    }

    const uint32_t *slotFor(uint64_t key) const
    {
        return &slots[hashOf(uint32_t(key + 1)) & (slots.size() - 1)];
    }

    // True when key was not seen before; remembers it.
    bool insert(uint64_t key)
    {
        if (!narrow(key))
            return wide.insert(key).second;
        if ((used + 1) * 2 > slots.size())
            rehash(slots.size() * 2);
        const uint32_t k = uint32_t(key + 1);
        const size_t mask = slots.size() - 1;
        size_t i = hashOf(k) & mask;
        while (slots[i]) {
            if (slots[i] == k)
                return false;
            i = (i + 1) & mask;
        }
        slots[i] = k;
        ++used;
        return true;
    }
};

RecipientCollector::RecipientCollector()
    : m_set(new Set)
{}

RecipientCollector::~RecipientCollector()
{
    delete m_set;
}

void RecipientCollector::expect(int entries)
{
    entries = std::max(entries, 0);
    m_set->reserve(size_t(entries));
    // Growing the pairs copies every one of them (they are not relocatable): size them once.
    m_batch.pairs.reserve(entries);
}

void RecipientCollector::retain(QString text)
{
    m_set->retained.push_back(std::move(text));
}

void RecipientCollector::settle()
{
    Set &s = *m_set;
    const Set::Pending &x = s.queue[s.head];
    s.head = (s.head + 1) % Set::kQueue;
    --s.count;
    const auto name = [&] { return x.nname ? QString(x.name, x.nname) : QString(); };
    if (x.other >= 0) {
        const QString &digits = s.others[size_t(x.other)];
        if (!s.seenOthers.contains(digits)) {
            s.seenOthers.insert(digits);
            m_batch.pairs.append({name(), digits});
        }
        return;
    }
    if (s.insert(x.key))
        m_batch.pairs.append({name(), numberDigits(x.key)});
}

void RecipientCollector::queue(uint64_t key, const QChar *name, int nname, int other)
{
    Set &s = *m_set;
    ++m_batch.valid;
    if (s.count == Set::kQueue)
        settle();
    if (other < 0 && Set::narrow(key))
        __builtin_prefetch(s.slotFor(key));
    s.queue[(s.head + s.count) % Set::kQueue] = {key, name, nname, other};
    ++s.count;
}

void RecipientCollector::keep(const QChar *name, int nname, uint64_t number)
{
    queue(number, name, nname, -1);
}

void RecipientCollector::keepText(const QChar *name, int nname, const QString &digits)
{
    m_set->others.push_back(digits);
    queue(0, name, nname, int(m_set->others.size()) - 1);
}

void RecipientCollector::add(const QChar *a, int na, const QChar *b, int nb, bool twoCells)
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
    auto take = [&](const QChar *name, int nname) {
        if (other.isEmpty())
            keep(name, nname, v);
        else
            keepText(name, nname, other);
    };
    if (test(a, na)) {
        take(twoCells ? b : nullptr, twoCells ? nb : 0);
        return;
    }
    if (twoCells && test(b, nb))
        take(a, na);
}

RecipientBatch RecipientCollector::take()
{
    while (m_set->count)
        settle();
    RecipientBatch out = std::move(m_batch);
    m_batch = RecipientBatch();
    m_set->retained.clear();
    return out;
}

} // namespace core::sheet::detail
