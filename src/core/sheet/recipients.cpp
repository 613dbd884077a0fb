// Recipients out of cells: the mobile-number rule and the removal of repeated numbers in one pass.
// ASCII cells (nearly all of them) take a fast path that keeps the number as an integer; anything
// else goes through isMobile itself, so both give the same pairs as isMobile + get_unique_numbers.
#include "core/sheet/detail.h"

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

// Repeated numbers are found after the fact, by a stable radix sort of the numbers' integers:
// sequential passes instead of a hash probe per entry, which missed the cache on every call.
// Texts that are not eleven ASCII digits (isMobile never gives those, but it is not ours) are
// told apart through a plain set when the batch is taken.
struct RecipientCollector::Set
{
    struct Entry
    {
        uint64_t key; // the number's integer, or kOther
        const QChar *name;
        int nname;
        int other; // index into others, or -1
    };
    static constexpr uint64_t kOther = ~uint64_t(0);
    std::vector<Entry> entries;
    std::vector<QString> others;
    std::vector<QString> retained;
};

void RecipientCollector::expect(int entries)
{
    m_set->entries.reserve(size_t(std::max(entries, 0)));
}

void RecipientCollector::retain(QString text)
{
    m_set->retained.push_back(std::move(text));
}

RecipientCollector::RecipientCollector()
    : m_set(new Set)
{}

RecipientCollector::~RecipientCollector()
{
    delete m_set;
}

void RecipientCollector::keep(const QChar *name, int nname, uint64_t number)
{
    ++m_batch.valid;
    m_set->entries.push_back({number, name, nname, -1});
}

void RecipientCollector::keepText(const QChar *name, int nname, const QString &digits)
{
    ++m_batch.valid;
    m_set->entries.push_back({Set::kOther, name, nname, int(m_set->others.size())});
    m_set->others.push_back(digits);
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
    std::vector<Set::Entry> &e = m_set->entries;
    const size_t n = e.size();
    // (key, position) of the numbers, sorted by key with positions ascending within a key (LSD
    // radix on bytes is stable); texts of the other kind stay out of it.
    std::vector<uint64_t> keys, keysTmp;
    std::vector<uint32_t> pos, posTmp;
    keys.reserve(n);
    pos.reserve(n);
    // Keys relative to the smallest: numbers of one prefix span 27 bits, four byte passes.
    uint64_t minKey = ~uint64_t(0), maxKey = 0;
    for (size_t i = 0; i < n; ++i) {
        if (e[i].key == Set::kOther)
            continue;
        minKey = std::min(minKey, e[i].key);
        maxKey = std::max(maxKey, e[i].key);
    }
    for (size_t i = 0; i < n; ++i) {
        if (e[i].key == Set::kOther)
            continue;
        keys.push_back(e[i].key - minKey);
        pos.push_back(uint32_t(i));
    }
    maxKey = keys.empty() ? 0 : maxKey - minKey;
    const size_t m = keys.size();
    keysTmp.resize(m);
    posTmp.resize(m);
    for (int shift = 0; shift < 64 && (maxKey >> shift); shift += 8) {
        size_t count[257] = {};
        for (size_t i = 0; i < m; ++i)
            ++count[((keys[i] >> shift) & 255) + 1];
        for (int b = 0; b < 256; ++b)
            count[b + 1] += count[b];
        for (size_t i = 0; i < m; ++i) {
            const size_t at = count[(keys[i] >> shift) & 255]++;
            keysTmp[at] = keys[i];
            posTmp[at] = pos[i];
        }
        keys.swap(keysTmp);
        pos.swap(posTmp);
    }
    std::vector<bool> first(n, false);
    for (size_t i = 0; i < m; ++i)
        if (i == 0 || keys[i] != keys[i - 1])
            first[pos[i]] = true;
    QSet<QString> seenOthers;
    RecipientBatch out = std::move(m_batch);
    out.pairs.clear();
    size_t keptCount = 0;
    for (size_t i = 0; i < n; ++i)
        keptCount += first[i] || e[i].key == Set::kOther;
    out.pairs.reserve(int(keptCount));
    for (size_t i = 0; i < n; ++i) {
        const Set::Entry &x = e[i];
        const auto name = [&] { return x.nname ? QString(x.name, x.nname) : QString(); };
        if (x.key == Set::kOther) {
            const QString &digits = m_set->others[size_t(x.other)];
            if (!seenOthers.contains(digits)) {
                seenOthers.insert(digits);
                out.pairs.append({name(), digits});
            }
        } else if (first[i]) {
            out.pairs.append({name(), numberDigits(x.key)});
        }
    }
    m_batch = RecipientBatch();
    e.clear();
    m_set->others.clear();
    m_set->retained.clear();
    return out;
}

} // namespace core::sheet::detail
