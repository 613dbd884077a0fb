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
        if (c >= 0x80)
            return Mobile::Ask;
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

// Open addressing over the integers of the numbers seen; texts that are not eleven ASCII digits
// (isMobile never gives those, but it is not ours) go to a plain set.
struct RecipientCollector::Set
{
    std::vector<uint64_t> slots = std::vector<uint64_t>(1024, 0);
    size_t used = 0;
    QSet<QString> others;

    // Stores v + 1 so that 0 marks an empty slot; true when v was new.
    bool insert(uint64_t v)
    {
        if ((used + 1) * 2 > slots.size())
            grow();
        const uint64_t key = v + 1;
        size_t mask = slots.size() - 1;
        size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (slots[i]) {
            if (slots[i] == key)
                return false;
            i = (i + 1) & mask;
        }
        slots[i] = key;
        ++used;
        return true;
    }
    void grow()
    {
        std::vector<uint64_t> old(slots.size() * 2, 0);
        old.swap(slots);
        used = 0;
        const size_t mask = slots.size() - 1;
        for (uint64_t key : old) {
            if (!key)
                continue;
            size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
            while (slots[i])
                i = (i + 1) & mask;
            slots[i] = key;
            ++used;
        }
    }
};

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
    if (m_set->insert(number))
        m_batch.pairs.append({nname ? QString(name, nname) : QString(), numberDigits(number)});
}

void RecipientCollector::keepText(const QChar *name, int nname, const QString &digits)
{
    ++m_batch.valid;
    if (!m_set->others.contains(digits)) {
        m_set->others.insert(digits);
        m_batch.pairs.append({nname ? QString(name, nname) : QString(), digits});
    }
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
    RecipientBatch out = std::move(m_batch);
    m_batch = RecipientBatch();
    return out;
}

} // namespace core::sheet::detail
