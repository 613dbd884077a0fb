// Warnings the confirmation shows before a send: advertising sent at night in Korea, an
// advertising text without its opt-out line, "(광고)" without the box, a foreign opt-out number;
// and the split schedule they are worked out on. Nothing here stops a send. Times are Korea
// Standard Time (UTC+9 all year, no daylight saving) whatever the machine's own zone.
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace core {

inline constexpr int kKoreaOffsetSecs = 9 * 3600;

// The same moment in Korea time.
QDateTime koreaTime(const QDateTime &t);
// 21:00 up to (not including) 08:00 in Korea.
bool isNightInKorea(const QDateTime &t);
// A reservation's date ("yyyy-MM-dd"), hour and minute as Korea time; nothing when they do not
// make a time.
std::optional<QDateTime> reservationTime(const QString &date, const QString &hour, const QString &minute);

struct SplitBatch
{
    qint64 index = 0; // from 0
    QDateTime time;   // Korea time
    qint64 recipients = 0;
};

// Batch i holds `perBatch` recipients (the last one the rest) and goes at start + i × `minutes`.
struct SplitPlan
{
    QDateTime start;
    qint64 recipients = 0;
    int minutes = 0;
    qint64 perBatch = 0;
};

// The split fields as typed: nothing when either is empty, not a number or not above 0, or when
// there is nobody to send to.
std::optional<SplitPlan> splitPlan(const QDateTime &start, qint64 recipients, const QString &minutesText,
                                   const QString &perBatchText);
qint64 splitBatchCount(const SplitPlan &plan);
SplitBatch splitBatch(const SplitPlan &plan, qint64 index);
QVector<SplitBatch> splitSchedule(const SplitPlan &plan);
std::optional<SplitBatch> firstNightBatch(const SplitPlan &plan);

struct SendCheckInput
{
    QDateTime now;
    qint64 recipients = 0;
    bool advertisingBox = false; // "광고표기 사용"
    QString content;
    bool reserved = false;
    QString reservDate, reservHour, reservMin;
    bool split = false;
    QString splitMin, splitMan;
    QString optoutNumber; // the program's own; empty: not compared
};

// The warning lines, plain text, in the order: night, opt-out line missing, "(광고)" without the
// box, opt-out number.
QStringList sendWarnings(const SendCheckInput &in);

} // namespace core
