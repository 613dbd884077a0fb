/*
 * Reduces telephone numbers to ASCII digits and applies rules for display, mobile form and repeats
 * to those digits. Each public function starts from `phone_digits`, so spaces, hyphens and other
 * digit scripts do not affect a result.
 */
#include "core/text/phone.h"

#include <QSet>

namespace core {

QString phone_digits(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Digits beyond U+FFFF take two units and must be joined before their category can be
        // asked; other pairs are dropped whole.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const uint code = QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
            if (QChar::category(code) == QChar::Number_DecimalDigit)
                digits += QLatin1Char(static_cast<char>('0' + QChar::digitValue(code)));
            continue;
        }
        if (c.category() == QChar::Number_DecimalDigit)
            digits += QLatin1Char(static_cast<char>('0' + c.digitValue()));
    }
    return digits;
}

namespace {

QString grouped(const QString &d, int a, int b)
{
    return d.left(a) + QLatin1Char('-') + d.mid(a, b) + QLatin1Char('-') + d.mid(a + b);
}

} // namespace

QString format_phone_number(const QString &number)
{
    const QString d = phone_digits(number);
    const int n = d.size();
    // Tested first because this prefix has two digits and the others are grouped by three:
    // 021234567 becomes 02-123-4567.
    if (d.startsWith(QLatin1String("02"))) {
        if (n == 9)
            return grouped(d, 2, 3);
        if (n == 10)
            return grouped(d, 2, 4);
        return number;
    }
    static const char *const kThree[] = {"03", "04", "05", "06", "07", "08"};
    static const char *const kMobile[] = {"010", "011", "016", "017", "018", "019"};
    bool regional = false;
    for (const char *p : kThree)
        regional = regional || d.startsWith(QLatin1String(p));
    bool mobile = false;
    for (const char *p : kMobile)
        mobile = mobile || d.startsWith(QLatin1String(p));
    // The prefix picks the rule and the length picks the grouping: 0311234567 becomes
    // 031-123-4567, and 01012345678 becomes 010-1234-5678.
    if (regional || mobile) {
        if (n == 10)
            return grouped(d, 3, 3);
        if (n == 11)
            return grouped(d, 3, 4);
        return number;
    }
    if (n == 8)
        return d.left(4) + QLatin1Char('-') + d.mid(4);
    return number;
}

QString isMobile(const QString &number)
{
    QString d = phone_digits(number);
    // Ten digits starting with 10 lack just the leading zero: 1012345678 becomes 010-1234-5678.
    if (d.startsWith(QLatin1String("10")) && d.size() == 10)
        d.prepend(QLatin1Char('0'));
    // Eight digits are taken as the part after 010, so 12345678 gives the same result.
    if (!d.startsWith(QLatin1String("010")) && d.size() == 8)
        d.prepend(QLatin1String("010"));
    if (d.size() == 11)
        return grouped(d, 3, 4);
    return QStringLiteral("not_mobile");
}

QVector<RecipientPair> get_unique_numbers(const QVector<RecipientPair> &pairs)
{
    QVector<RecipientPair> kept;
    kept.reserve(pairs.size());
    QSet<QString> seen;
    seen.reserve(pairs.size());
    for (const RecipientPair &pair : pairs) {
        const QString digits = phone_digits(pair.number);
        // Compared by digits, so 010-1234-5678 and 01012345678 are one number. Entries without any
        // digit share the empty key, and only the first of them stays.
        if (seen.contains(digits))
            continue;
        seen.insert(digits);
        kept.append({pair.name, digits});
    }
    return kept;
}

} // namespace core
