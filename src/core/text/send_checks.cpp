// The advertising checks and the split schedule. The schedule is walked in whole seconds of Korea
// time, so a million one-person batches cost a loop of additions, not a million date objects.
#include "core/text/send_checks.h"

#include "core/text/send_counts.h"

#include <algorithm>
#include <numeric>

#include <QRegularExpression>

namespace core {

namespace {

constexpr qint64 kDay = 86400;
constexpr qint64 kNightStart = 21 * 3600;
constexpr qint64 kNightEnd = 8 * 3600;

// Matched exactly as written, brackets included.
const QString kAdMark = QStringLiteral("(광고)");
const QString kOptOut = QStringLiteral("무료거부");

bool nightSecondOfDay(qint64 koreaSecs)
{
    // The remainder of a negative number is negative in C++, so a day is added and the remainder
    // taken again: -1 becomes 86399, the last second of the day before.
    const qint64 s = ((koreaSecs % kDay) + kDay) % kDay;
    // The night spans midnight, hence "or": 21:00:00 belongs to it and 08:00:00 no longer does.
    return s >= kNightStart || s < kNightEnd;
}

qint64 koreaSecs(const QDateTime &t)
{
    // With the offset added, the remainder by kDay is the time of day on a Korean clock, whatever
    // zone `t` is in.
    return t.toSecsSinceEpoch() + kKoreaOffsetSecs;
}

// Nothing for empty text, other characters, zero, a negative number or one too large for 64 bits.
std::optional<qint64> positive(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v <= 0)
        return std::nullopt;
    return v;
}

QString shown(const QDateTime &t)
{
    return koreaTime(t).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString digitsOf(const QString &s)
{
    QString d;
    for (const QChar c : s)
        if (c.isDigit())
            d.append(QChar(char16_t('0' + c.digitValue())));
    return d;
}

} // namespace

QDateTime koreaTime(const QDateTime &t)
{
    return t.toOffsetFromUtc(kKoreaOffsetSecs);
}

bool isNightInKorea(const QDateTime &t)
{
    return nightSecondOfDay(koreaSecs(t));
}

std::optional<QDateTime> reservationTime(const QString &date, const QString &hour, const QString &minute)
{
    const QDate d = QDate::fromString(date.trimmed(), QStringLiteral("yyyy-MM-dd"));
    bool okH = false, okM = false;
    const int h = hour.trimmed().toInt(&okH), m = minute.trimmed().toInt(&okM);
    // The hour and minute are checked here so that the QTime below is built from valid parts;
    // 24:00 is refused.
    if (!d.isValid() || !okH || !okM || h < 0 || h > 23 || m < 0 || m > 59)
        return std::nullopt;
    // The fields are read as Korean time through a fixed offset, so the zone of the machine plays
    // no part.
    return QDateTime(d, QTime(h, m), Qt::OffsetFromUTC, kKoreaOffsetSecs);
}

std::optional<SplitPlan> splitPlan(const QDateTime &start, qint64 recipients, const QString &minutesText,
                                   const QString &perBatchText)
{
    const std::optional<qint64> minutes = positive(minutesText), per = positive(perBatchText);
    // The limit on minutes also makes the narrowing to int below lossless.
    if (!minutes || !per || recipients <= 0 || *minutes > 1000000 || !start.isValid())
        return std::nullopt;
    return SplitPlan{koreaTime(start), recipients, int(*minutes), *per};
}

qint64 splitBatchCount(const SplitPlan &p)
{
    if (p.perBatch <= 0 || p.recipients <= 0)
        return 0;
    // Rounds up without adding perBatch first, which could overflow: 10 recipients at 3 a batch
    // give 9 / 3 + 1 = 4.
    return (p.recipients - 1) / p.perBatch + 1;
}

// `index` counts from 0. With 10 recipients at 3 a batch, index 3 gets min(3, 10 - 9) = 1, and an
// index past the end gets 0 recipients.
SplitBatch splitBatch(const SplitPlan &p, qint64 index)
{
    SplitBatch b;
    b.index = index;
    b.time = koreaTime(p.start).addSecs(index * p.minutes * 60);
    b.recipients = std::max<qint64>(0, std::min(p.perBatch, p.recipients - index * p.perBatch));
    return b;
}

QVector<SplitBatch> splitSchedule(const SplitPlan &p)
{
    QVector<SplitBatch> out;
    const qint64 n = splitBatchCount(p);
    // The reservation is capped at about a million entries; a longer schedule grows as it is
    // filled.
    out.reserve(int(std::min<qint64>(n, 1 << 20)));
    for (qint64 i = 0; i < n; ++i)
        out.append(splitBatch(p, i));
    return out;
}

std::optional<SplitBatch> firstNightBatch(const SplitPlan &p)
{
    const qint64 step = qint64(p.minutes) * 60;
    // The batches' times of day repeat after kDay / gcd(step, kDay) batches: none later is new.
    const qint64 n = std::min(splitBatchCount(p), step > 0 ? kDay / std::gcd(step, kDay) : 1);
    qint64 at = koreaSecs(p.start);
    // Works on plain seconds; a batch with its date is built only for the hit.
    for (qint64 i = 0; i < n; ++i, at += step)
        if (nightSecondOfDay(at))
            return splitBatch(p, i);
    return std::nullopt;
}

// Gathers warnings without blocking anything; an empty list means no check had something to say.
// The checks are independent, so one message can draw several warnings.
QStringList sendWarnings(const SendCheckInput &in)
{
    QStringList out;
    // Only a mark at the very beginning counts here. One after a leading blank or further inside
    // is left to the later `contains` check.
    const bool startsAd = in.content.startsWith(kAdMark);
    const bool advertising = in.advertisingBox || startsAd;

    // Without a valid current time just the night check is skipped; the text checks below still
    // run.
    if (advertising && in.now.isValid()) {
        QDateTime start = in.now;
        bool reservedStart = false;
        if (in.reserved) {
            // A time already gone cannot be kept: the send goes from now.
            if (const auto r = reservationTime(in.reservDate, in.reservHour, in.reservMin);
                r && *r > in.now) {
                start = *r;
                reservedStart = true;
            }
        }
        const QString consent =
            QStringLiteral(" 야간 광고는 수신자 각각의 별도 사전 동의가 있어야 보낼 수 있습니다.");
        // Unusable split fields give no plan, and the message is then checked as a single send at
        // `start`.
        const std::optional<SplitPlan> plan =
            in.split ? splitPlan(start, in.recipients, in.splitMin, in.splitMan) : std::nullopt;
        if (plan) {
            // Only the earliest night batch is named, however many there are. Its index counts
            // from 0, so the text shows it plus one.
            if (const auto b = firstNightBatch(*plan))
                out << QStringLiteral(
                           "광고 문자의 %1번째 분할 발송(%2, %3명)이 야간(21:00~08:00)에 나갑니다.")
                               .arg(b->index + 1)
                               .arg(shown(b->time), withThousands(b->recipients)) +
                           consent;
        } else if (isNightInKorea(start)) {
            // The wording follows reservedStart, not in.reserved: a reservation that is invalid or
            // already past is described as a send from now.
            out << (reservedStart
                        ? QStringLiteral("광고 문자가 야간(21:00~08:00)인 예약 시각 %1에 %2명에게 나갑니다.")
                        : QStringLiteral("광고 문자가 야간(21:00~08:00)인 지금(%1) %2명에게 나갑니다."))
                           .arg(shown(start), withThousands(in.recipients)) +
                       consent;
        }
    }

    if (startsAd && !in.content.contains(kOptOut))
        out << QStringLiteral(
            "내용이 (광고)로 시작하지만 무료거부 표기가 없습니다. 광고 문자에는 무료로 수신을 거부할 "
            "번호를 함께 적어야 합니다.");

    if (!in.advertisingBox && in.content.contains(kAdMark))
        out << QStringLiteral("광고표기 사용이 꺼져 있지만 내용에 (광고)가 있습니다.");

    const QString configured = digitsOf(in.optoutNumber);
    // Both numbers are compared as bare digits, so 080-123-4567 matches 0801234567. With no
    // configured digits there is nothing to compare.
    if (!configured.isEmpty()) {
        // "무료거부" then the number, blanks, hyphens or a colon between them allowed.
        static const QRegularExpression number(
            QStringLiteral("무료거부[\\s:：]*([0-9０-９][0-9０-９\\- ]*)"));
        // Each mention with a number is looked at until one differs, so a correct first mention
        // does not hide a wrong second one, and at most one such warning is given.
        auto it = number.globalMatch(in.content);
        while (it.hasNext()) {
            const QString found = digitsOf(it.next().captured(1));
            if (found != configured) {
                out << QStringLiteral("내용의 무료거부 번호(%1)가 설정된 무료거부 번호(%2)와 다릅니다.")
                           .arg(found, configured);
                break;
            }
        }
    }
    return out;
}

} // namespace core
