/*
 * Works out how many sends a balance covers and words the Korean notices for added recipients and
 * accepted sends. sendableCount reads both JSON values into an integer mantissa and a power of
 * ten, brings them to one scale and divides 128-bit integers, so a price such as 9.9 brings in no
 * binary rounding; long double takes over only where the scaled digits would not fit. The notices
 * are built from plain counts, and sendReport gives nothing unless each count it needs is readable
 * and in range.
 */
#include "core/text/send_counts.h"

#include <cmath>
#include <limits>

#include <QLocale>
#include <QRegularExpression>

namespace core {
namespace {

using u128 = unsigned __int128;

constexpr int kMaxDigits = 36; // 10^36 < 2^120: room to scale by 100 without overflow checks

// A positive decimal as mantissa × 10^exponent.
struct Decimal
{
    // parseDecimalText fills a Decimal only once the mantissa is known to be above 0, which is
    // what keeps zero out of sendableCount's division.
    u128 mantissa = 0;
    int exponent = 0;
};

enum class Sign
{
    NotANumber,
    NotPositive,
    Positive,
};

// Does not check for overflow. sendableCount asks for n up to 36 at most, since the other factor
// takes at least one of the 37 digits it allows.
u128 pow10(int n)
{
    u128 v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

int digitCount(u128 v)
{
    int n = 0;
    while (v) {
        v /= 10;
        ++n;
    }
    return n;
}

// Decimal text only, as the account bar reads a balance: no group separators, hex or words.
Sign parseDecimalText(const QString &raw, Decimal *out)
{
    // Either digit run may be empty, so "5." and ".5" are read. An empty text and "." match too,
    // which is why the test below also wants a digit on one side.
    static const QRegularExpression decimal(
        QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$"));
    const QString text = raw.trimmed();
    const QRegularExpressionMatch m = decimal.match(text);
    const QString whole = m.captured(2);
    const QString fraction = m.captured(3);
    if (!m.hasMatch() || (whole.isEmpty() && fraction.isEmpty()))
        return Sign::NotANumber;
    bool expOk = true;
    qint64 exponent = m.captured(4).isEmpty() ? 0 : m.captured(4).toLongLong(&expOk);
    if (!expOk || exponent > 100000 || exponent < -100000)
        return Sign::NotANumber; // far beyond anything a balance or a price can be
    u128 mantissa = 0;
    int digits = 0;
    // Zeros before the first other digit use up no precision, but after the point they still lower
    // the exponent. For "0.05" the whole 0 is skipped, the next 0 makes the exponent -1, and the 5
    // gives mantissa 5 with exponent -2.
    auto take = [&](QChar c, bool afterPoint) {
        const int d = c.unicode() - '0';
        if (digits == 0 && d == 0) {
            if (afterPoint)
                --exponent;
            return;
        }
        if (digits < kMaxDigits) {
            mantissa = mantissa * 10 + u128(d);
            ++digits;
            if (afterPoint)
                --exponent;
        } else if (!afterPoint) {
            ++exponent; // digits past the precision we keep only scale the value
        }
    };
    for (QChar c : whole)
        take(c, false);
    for (QChar c : fraction)
        take(c, true);
    if (mantissa == 0 || m.captured(1) == QLatin1String("-"))
        return Sign::NotPositive;
    out->mantissa = mantissa;
    out->exponent = int(exponent);
    return Sign::Positive;
}

Sign parseDecimal(const QJsonValue &value, Decimal *out)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return Sign::NotANumber;
        // The shortest text that reads back as the same number: 9.9 stays 9.9.
        return parseDecimalText(QString::number(d, 'g', QLocale::FloatingPointShortest), out);
    }
    if (value.isString())
        return parseDecimalText(value.toString(), out);
    return Sign::NotANumber;
}

// The negated test sends NaN to 0 as well. The ceiling is tested before the cast because
// converting a floating value outside the range of qint64 is undefined.
qint64 clampCount(long double v)
{
    if (!(v > 0))
        return 0;
    if (v >= static_cast<long double>(kSendableCeiling))
        return kSendableCeiling;
    return static_cast<qint64>(std::ceil(v));
}

} // namespace

qint64 sendableCount(const QJsonValue &money, const QJsonValue &price)
{
    Decimal m, p;
    if (parseDecimal(money, &m) != Sign::Positive || parseDecimal(price, &p) != Sign::Positive)
        return 0;
    // Bring both to one scale, exactly when the digits fit, else (absurd magnitudes) approximately.
    u128 numerator = m.mantissa, denominator = p.mantissa;
    // Only the side with the larger exponent is multiplied. Money 100 and price 9.9 are 100 × 10^0
    // and 99 × 10^-1, so the shift is 1 and the division becomes 1000 by 99. A product of at most
    // 37 digits fits, as 2^128 is about 3.4 × 10^38.
    const int shift = m.exponent - p.exponent;
    if (shift >= 0 && digitCount(numerator) + shift <= 38 - 1)
        numerator *= pow10(shift);
    else if (shift < 0 && digitCount(denominator) - shift <= 38 - 1)
        denominator *= pow10(-shift);
    else
        return clampCount(static_cast<long double>(m.mantissa) / static_cast<long double>(p.mantissa) *
                          std::pow(10.0L, static_cast<long double>(shift)));
    // A remainder rounds up: 1000 / 99 is 10 with 10 left over, which gives 11. The ceiling is
    // compared while still in 128 bits, before the narrowing.
    const u128 quotient = numerator / denominator + (numerator % denominator ? 1 : 0);
    return quotient >= u128(kSendableCeiling) ? kSendableCeiling : static_cast<qint64>(quotient);
}

QString withThousands(qint64 value)
{
    // Adding 1 before negating keeps the smallest qint64 from overflowing; the unsigned 1 then
    // restores its full size.
    QString digits = QString::number(value < 0 ? -(value + 1) + 1ULL : quint64(value));
    // Goes from the right, so an inserted comma does not move the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. The sign is added last so that it is not counted as a
    // digit.
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Beyond 2^53 a double no longer tells neighbouring integers apart.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9007199254740992.0)
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    if (value.isString()) {
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.toString().trimmed();
        bool ok = false;
        // The pattern decides the form and toLongLong the range: "12.0" fails the first, a number
        // too long for qint64 the second. In both cases ok stays or becomes false.
        const qint64 n = integer.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
        if (ok)
            return n;
    }
    return std::nullopt;
}

// The counts narrow from total_count (looked at) to phone_count (valid) to added (new), and the
// notice shows the differences. With 10, 8 and 5 it reports 2 invalid numbers and 3 duplicates.
// Widening to qint64 keeps the subtractions from overflowing.
QString batchReport(int added, int phone_count, int total_count)
{
    if (total_count > 1) {
        const QString indent = QLatin1Char('\n') + QString(16, QLatin1Char(' '));
        return indent +
               QStringLiteral("총 %1건 중 %2건을 추가하였습니다.<br />")
                   .arg(withThousands(total_count), withThousands(added)) +
               indent +
               QStringLiteral("(잘못된 번호 : %1건, 중복번호 : %2건)")
                   .arg(qint64(total_count) - phone_count)
                   .arg(qint64(phone_count) - added) +
               QLatin1Char('\n') + QString(12, QLatin1Char(' '));
    }
    if (phone_count > 0)
        return QStringLiteral("추가 되었습니다.");
    return QStringLiteral("추가될 연락처가 없습니다.");
}

std::optional<QString> sendReport(const QJsonObject &answer)
{
    // Counts of a send, within what any job can be: the subtractions below cannot overflow.
    auto count = [](const QJsonValue &value) -> std::optional<qint64> {
        const std::optional<qint64> n = wholeNumber(value);
        if (n && (*n < 0 || *n > kSendCountCeiling))
            return std::nullopt;
        return n;
    };
    const auto total = count(answer.value(QStringLiteral("total")));
    const auto fail = count(answer.value(QStringLiteral("fail")));
    const auto same = count(answer.value(QStringLiteral("samenumber")));
    const QJsonValue notnumberValue = answer.value(QStringLiteral("notnumber"));
    const auto notnumber = count(notnumberValue);
    const auto deny = count(answer.value(QStringLiteral("denyphone")));
    // One unreadable count drops the whole notice, so no partly filled report is shown.
    if (!total || !fail || !same || !notnumber || !deny)
        return std::nullopt;
    // The invalid count is shown as the service wrote it; the other counts as read.
    const QString notnumberText =
        notnumberValue.isString() ? notnumberValue.toString() : QString::number(*notnumber);
    const QString indent = QLatin1Char('\n') + QString(20, QLatin1Char(' '));
    // The sent count is total less fail: 100 and 10 show 90. Passing the texts to one arg call
    // fills the places in a single pass, so inserted text is not searched for markers.
    return QStringLiteral("총 %1 중 %2 건이 발송 되었습니다.<br />")
               .arg(withThousands(*total), withThousands(*total - *fail)) +
           indent +
           QStringLiteral("(중복번호 : %1건, 비정상번호 : %2건, ")
               .arg(QString::number(*same), notnumberText) +
           indent +
           QStringLiteral("수신거부 : %1건, 기타 : %2건)<br />")
               .arg(QString::number(*deny), QString::number(*fail - *same - *notnumber)) +
           indent + QStringLiteral("성공여부는 발송 결과를 이용해 주세요.") + QLatin1Char('\n') +
           QString(16, QLatin1Char(' '));
}

} // namespace core
