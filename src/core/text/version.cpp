/*
 * Compares version texts and writes them in one normal form. Parser reads a text once from left to
 * right into a Version: release numbers, then optional pre-release, post, dev and local parts.
 * compare_versions goes through those parts in that order and the first difference decides, with
 * SortKey saying where an absent part sorts. Numbers stay texts throughout, and a text that does
 * not fit the grammar ends in a VersionError.
 */
#include "core/text/version.h"

#include <QStringList>

namespace core {
namespace {

// ASCII digits only; QChar::isDigit would also accept digits of other scripts, which
// compareNumbers could not order by value.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isLower(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}

// Numbers are kept as digit texts without leading zeros, so that a number of any length
// compares right without overflowing.
QString stripZeros(const QString &digits)
{
    // Stops before the last digit, so "007" becomes "7" and "000" becomes "0" rather than nothing.
    int k = 0;
    while (k + 1 < digits.size() && digits.at(k) == QLatin1Char('0'))
        ++k;
    return digits.mid(k);
}

// Both texts must have gone through stripZeros. The longer number is then the larger, so "10"
// beats "9" although it sorts lower as text; equal lengths compare digit by digit.
int compareNumbers(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct Version
{
    // Holds at least one number after parsing, each without leading zeros.
    QStringList release;
    int preKind = -1; // -1 none, 0 a, 1 b, 2 rc
    QString preNumber;
    // Optional because ".post0" differs from no post part: 1.0 sorts before 1.0.post0.
    std::optional<QString> post;
    std::optional<QString> dev;
    QStringList local; // empty: none
};

[[noreturn]] void unreadable(const QString &text)
{
    QString shown = text;
    if (shown.size() > 80)
        shown = shown.left(80) + QStringLiteral("...");
    throw VersionError(QStringLiteral("버전 형식을 읽을 수 없습니다: \"%1\"").arg(shown).toStdString());
}

// Holds a reference to the caller's text for the error message, so that text must outlive the
// parser. Reading is done on a trimmed, lower-case copy, which makes "V1.0RC1" the same as
// "1.0rc1".
class Parser
{
public:
    explicit Parser(const QString &original)
        : m_original(original)
    {
        m_s = original.trimmed().toLower();
        if (m_s.startsWith(QLatin1Char('v')))
            m_i = 1;
    }

    Version parse()
    {
        Version v;
        v.release << number();
        // The dot is taken only when a digit follows, so in "1.0.post1" the second dot is left for
        // the ".post" test.
        while (peek(0) == QLatin1Char('.') && isDigit(peek(1))) {
            ++m_i;
            v.release << number();
        }
        // A number must follow each marker: "1.0rc" fails, and so does "1.0alpha1", where number()
        // meets the "l" after "a".
        if (take(QLatin1String("rc")))
            v.preKind = 2;
        else if (take(QLatin1String("a")))
            v.preKind = 0;
        else if (take(QLatin1String("b")))
            v.preKind = 1;
        if (v.preKind >= 0)
            v.preNumber = number();
        if (take(QLatin1String(".post")))
            v.post = number();
        if (take(QLatin1String(".dev")))
            v.dev = number();
        if (take(QLatin1String("+"))) {
            // Local labels: letters and digits, pieces joined by ".", "-" or "_" (written as ".").
            do {
                const int start = m_i;
                while (isDigit(peek(0)) || isLower(peek(0)))
                    ++m_i;
                // Rejects an empty piece, as in "1.0+", "1.0+a..b" or "1.0+a.", since a separator
                // always calls for another piece.
                if (m_i == start)
                    fail();
                const QString piece = m_s.mid(start, m_i - start);
                bool numeric = true;
                for (QChar c : piece)
                    numeric = numeric && isDigit(c);
                v.local << (numeric ? stripZeros(piece) : piece);
            } while (takeSeparator());
        }
        // Parts in the wrong order end up here: "1.0.dev1.post2" still has ".post2" unread after
        // the dev part.
        if (m_i != m_s.size())
            fail();
        return v;
    }

private:
    [[noreturn]] void fail() { unreadable(m_original); }

    QChar peek(int ahead) const
    {
        const int k = m_i + ahead;
        // Past the end this gives a null character, which is neither digit, letter nor separator,
        // so the reading loops stop without a length test of their own.
        return k < m_s.size() ? m_s.at(k) : QChar();
    }
    bool take(QLatin1String word)
    {
        if (!m_s.midRef(m_i).startsWith(word))
            return false;
        m_i += word.size();
        return true;
    }
    bool takeSeparator()
    {
        const QChar c = peek(0);
        if (c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_')) {
            ++m_i;
            return true;
        }
        return false;
    }
    QString number()
    {
        const int start = m_i;
        while (isDigit(peek(0)))
            ++m_i;
        if (m_i == start)
            fail();
        return stripZeros(m_s.mid(start, m_i - start));
    }

    const QString &m_original;
    QString m_s;
    int m_i = 0;
};

// Orders within one release: a development release of the release itself first, then the
// pre-releases, the release, its post-releases; a development marker comes before what it marks.
enum class Bound
{
    Low,
    Value,
    High
};

struct SortKey
{
    Bound bound = Bound::Value;
    int kind = 0; // pre-release kind when a Value
    QString number;
};

int compareKeys(const SortKey &a, const SortKey &b)
{
    if (a.bound != b.bound)
        return a.bound < b.bound ? -1 : 1;
    if (a.bound != Bound::Value)
        return 0;
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    return compareNumbers(a.number, b.number);
}

// Puts 1.0.dev1 (Low) before 1.0a1 (Value) and that before 1.0 (High). With a post part the dev
// marker belongs to the post-release, so 1.0.post1.dev2 counts as High here.
SortKey preKey(const Version &v)
{
    if (v.preKind < 0 && !v.post && v.dev)
        return {Bound::Low, 0, {}};
    if (v.preKind < 0)
        return {Bound::High, 0, {}};
    return {Bound::Value, v.preKind, v.preNumber};
}

SortKey postKey(const Version &v)
{
    return v.post ? SortKey{Bound::Value, 0, *v.post} : SortKey{Bound::Low, 0, {}};
}

// No dev part is High, so 1.0a1.dev1 comes before 1.0a1.
SortKey devKey(const Version &v)
{
    return v.dev ? SortKey{Bound::Value, 0, *v.dev} : SortKey{Bound::High, 0, {}};
}

// The first differing piece decides: "abc.2" comes before "abc.10", and "abc" before "5". If one
// label runs out first, the shorter sorts lower, which also places an empty list before a label.
int compareLocal(const QStringList &a, const QStringList &b)
{
    // No label sorts first; numeric pieces sort after alphanumeric ones and compare as numbers.
    const auto numeric = [](const QString &piece) {
        for (QChar c : piece) {
            if (!isDigit(c))
                return false;
        }
        return true;
    };
    const int n = qMin(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const bool an = numeric(a[i]);
        const bool bn = numeric(b[i]);
        int c = 0;
        if (an && bn)
            c = compareNumbers(a[i], b[i]);
        else if (an != bn)
            c = an ? 1 : -1;
        else
            c = a[i] < b[i] ? -1 : (a[i] == b[i] ? 0 : 1);
        if (c)
            return c;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

} // namespace

// Returns -1, 0 or 1. Both texts are parsed before anything is compared, so an unreadable one
// throws even if the other would already decide. Missing release numbers count as 0, which makes
// 1.0 and 1.0.0 equal.
int compare_versions(const QString &a, const QString &b)
{
    const Version va = Parser(a).parse();
    const Version vb = Parser(b).parse();
    const QString zero = QStringLiteral("0");
    const int n = qMax(va.release.size(), vb.release.size());
    for (int i = 0; i < n; ++i) {
        const int c = compareNumbers(i < va.release.size() ? va.release[i] : zero,
                                     i < vb.release.size() ? vb.release[i] : zero);
        if (c)
            return c;
    }
    if (const int c = compareKeys(preKey(va), preKey(vb)))
        return c;
    if (const int c = compareKeys(postKey(va), postKey(vb)))
        return c;
    if (const int c = compareKeys(devKey(va), devKey(vb)))
        return c;
    return compareLocal(va.local, vb.local);
}

QString normalize_version(const QString &text)
{
    const Version v = Parser(text).parse();
    // Indexed by preKind, so the order must match the values that parse() assigns.
    static const char *const kinds[] = {"a", "b", "rc"};
    QString out = v.release.join(QLatin1Char('.'));
    if (v.preKind >= 0)
        out += QLatin1String(kinds[v.preKind]) + v.preNumber;
    if (v.post)
        out += QStringLiteral(".post") + *v.post;
    if (v.dev)
        out += QStringLiteral(".dev") + *v.dev;
    if (!v.local.isEmpty())
        out += QLatin1Char('+') + v.local.join(QLatin1Char('.'));
    return out;
}

} // namespace core
