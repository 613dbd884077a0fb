// The split schedule and the advertising warnings, in Korea time whatever the machine's zone.
#include "core/text/send_checks.h"

#include <cstdlib>
#include <ctime>

#include <QtTest>

using namespace core;

namespace {

// Only the date and time of day are taken from the parsed text, since parsing gives a value in the
// machine's own zone. They are then placed on the fixed Korean offset, so "2026-12-21 20:00"
// becomes 11:00 UTC wherever the test runs.
QDateTime kst(const QString &s)
{
    return QDateTime(QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm")).date(),
                     QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm")).time(), Qt::OffsetFromUTC,
                     kKoreaOffsetSecs);
}

// Reverses kst() down to the minute, dropping seconds, so results can be compared with the text in
// the data rows.
QString shown(const QDateTime &t)
{
    return koreaTime(t).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

// Qt Test runs initTestCase first, then each test once per row of the function with the same name
// and the suffix _data. The rows therefore already see the zone set there.
class TestSendChecks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void splitSchedule_data();
    void splitSchedule();
    void nightWindow_data();
    void nightWindow();
    void warnings_data();
    void warnings();
};

void TestSendChecks::initTestCase()
{
    // A machine far from Korea, with daylight saving: none of it may show in the answers.
    qputenv("TZ", "America/New_York");
    // The C library keeps the zone it has read, so the changed TZ counts only after this call.
    tzset();
}

void TestSendChecks::splitSchedule_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<qint64>("recipients");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("perBatch");
    QTest::addColumn<qint64>("batches"); // -1: no schedule
    QTest::addColumn<qint64>("night");   // the first night batch, from 1; 0: none
    QTest::addColumn<QString>("nightTime");
    QTest::addColumn<qint64>("nightRecipients");

    // Batch n leaves at 20:00 plus (n - 1) * 10 minutes, so the seventh leaves after 60 minutes,
    // exactly when the night begins.
    QTest::newRow("a million, 1000 every 10 minutes from 20:00")
        << "2026-12-21 20:00" << qint64(1000000) << "10"
        << "1000" << qint64(1000) << qint64(7) << "2026-12-21 21:00" << qint64(1000);
    QTest::newRow("daytime only") << "2026-12-21 10:00" << qint64(5000) << "10"
                                  << "1000" << qint64(5) << qint64(0) << "" << qint64(0);
    // The batches are 1000, 1000 and 500 at 20:30, 20:45 and 21:00. The night batch is also the
    // short one, so its size must come from the remainder and not from the persons field.
    QTest::newRow("last batch holds the rest")
        << "2026-12-21 20:30" << qint64(2500) << "15"
        << "1000" << qint64(3) << qint64(3) << "2026-12-21 21:00" << qint64(500);
    // 07:59 is the last minute of the night, so the first batch counts although the second, at
    // 08:00, is in the day.
    QTest::newRow("first batch already at night")
        << "2026-12-22 07:59" << qint64(10) << "1"
        << "5" << qint64(2) << qint64(1) << "2026-12-22 07:59" << qint64(5);
    QTest::newRow("08:00 is day") << "2026-12-22 08:00" << qint64(10) << "1"
                                  << "5" << qint64(2) << qint64(0) << "" << qint64(0);
    // 999 minutes are 16 hours 39 minutes; from 08:00 that reaches 00:39, and the date has to move
    // on with it.
    QTest::newRow("a long step lands past midnight")
        << "2026-12-21 08:00" << qint64(2) << "999"
        << "1" << qint64(2) << qint64(2) << "2026-12-22 00:39" << qint64(1);
    // The expected -1 says that 0 minutes between batches gives no plan, so this row ends before
    // any batch is listed.
    QTest::newRow("a million batches of one, all by day")
        << "2026-12-21 08:00" << qint64(1000000) << "0"
        << "1" << qint64(-1) << qint64(0) << "" << qint64(0);
    // This row and the next two each spoil one input, the minutes, the persons or the recipients,
    // and leave the others usable. Each must give no plan.
    QTest::newRow("minutes empty") << "2026-12-21 22:00" << qint64(100) << ""
                                   << "10" << qint64(-1) << qint64(0) << "" << qint64(0);
    QTest::newRow("persons 0") << "2026-12-21 22:00" << qint64(100) << "10"
                               << "0" << qint64(-1) << qint64(0) << "" << qint64(0);
    QTest::newRow("nobody") << "2026-12-21 22:00" << qint64(0) << "10"
                            << "10" << qint64(-1) << qint64(0) << "" << qint64(0);
}

void TestSendChecks::splitSchedule()
{
    QFETCH(QString, start);
    QFETCH(qint64, recipients);
    QFETCH(QString, minutes);
    QFETCH(QString, perBatch);
    QFETCH(qint64, batches);
    QFETCH(qint64, night);
    QFETCH(QString, nightTime);
    QFETCH(qint64, nightRecipients);

    const std::optional<SplitPlan> plan = splitPlan(kst(start), recipients, minutes, perBatch);
    // Rows without a schedule stop here, because everything below dereferences the plan.
    if (batches < 0) {
        QVERIFY(!plan);
        return;
    }
    QVERIFY(plan);
    QCOMPARE(splitBatchCount(*plan), batches);
    // The core:: prefix is needed: inside this class the plain name finds the test method, which
    // hides the function under test.
    const QVector<SplitBatch> all = core::splitSchedule(*plan);
    // The count is worked out from the plan alone and the list is built separately, so the two
    // have to be held against each other.
    QCOMPARE(qint64(all.size()), batches);
    // The sizes must add up to the recipients, or someone would be left out or counted twice.
    qint64 sum = 0;
    for (const SplitBatch &b : all)
        sum += b.recipients;
    QCOMPARE(sum, recipients);
    QCOMPARE(shown(all.first().time), start);
    // The walk in seconds agrees with the batches one by one.
    qint64 firstByBatch = 0;
    // A plain search through the list serves as the reference for firstNightBatch(). Batch indexes
    // start at 0 and the rows count from 1, hence the + 1; with no night batch the value stays 0,
    // as in the rows.
    for (const SplitBatch &b : all)
        if (isNightInKorea(b.time)) {
            firstByBatch = b.index + 1;
            break;
        }
    QCOMPARE(firstByBatch, night);
    const std::optional<SplitBatch> first = firstNightBatch(*plan);
    QCOMPARE(first.has_value(), night > 0);
    if (first) {
        QCOMPARE(first->index + 1, night);
        QCOMPARE(shown(first->time), nightTime);
        QCOMPARE(first->recipients, nightRecipients);
    }
}

// The night runs from 21:00 up to but not including 08:00 in Korea, nine hours ahead of UTC. In
// UTC that is 12:00 to 23:00, and the rows stand on both sides of each edge.
void TestSendChecks::nightWindow_data()
{
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<bool>("night");
    const QDate d(2026, 7, 1); // summer: New York is on daylight saving time
    QTest::newRow("20:59:59") << QDateTime(d, QTime(11, 59, 59), Qt::UTC) << false;
    QTest::newRow("21:00") << QDateTime(d, QTime(12, 0), Qt::UTC) << true;
    // 18:00 UTC is already 03:00 on the next day in Korea, which checks the part of the night
    // after midnight.
    QTest::newRow("03:00") << QDateTime(d, QTime(18, 0), Qt::UTC) << true;
    QTest::newRow("07:59") << QDateTime(d, QTime(22, 59), Qt::UTC) << true;
    QTest::newRow("08:00") << QDateTime(d, QTime(23, 0), Qt::UTC) << false;
    // This row depends on the zone set in initTestCase; with a machine clock on Korea time, 08:30
    // would be day.
    QTest::newRow("local clock of another zone")
        << QDateTime(d, QTime(8, 30), Qt::LocalTime) << true; // 08:30 New York = 21:30 Seoul
}

void TestSendChecks::nightWindow()
{
    QFETCH(QDateTime, utc);
    QFETCH(bool, night);
    QCOMPARE(isNightInKorea(utc), night);
}

void TestSendChecks::warnings_data()
{
    QTest::addColumn<bool>("box");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("reservation");  // "" unreserved
    QTest::addColumn<QString>("split");        // "min/man", "" unsplit
    QTest::addColumn<QStringList>("expected"); // a piece of each line, in order

    // This text starts with the mark and carries the same opt-out number that warnings() sets, so
    // by day and with the box on it brings no line. Rows using it get lines only from the box or
    // the times they change.
    const QString ad = QStringLiteral("(광고)세일\n무료거부0801234567");
    QTest::newRow("ad by day") << true << ad << "2026-12-21 10:00"
                               << ""
                               << "" << QStringList{};
    QTest::newRow("ad now at night") << true << ad << "2026-12-21 22:05"
                                     << ""
                                     << "" << QStringList{"지금(2026-12-21 22:05) 1,200명"};
    // The reservation decides, not the current time: it is 10:00 now, but the messages leave at
    // night.
    QTest::newRow("reserved for 22:00") << true << ad << "2026-12-21 10:00"
                                        << "2026-12-21 22:00"
                                        << "" << QStringList{"예약 시각 2026-12-21 22:00에 1,200명"};
    QTest::newRow("reserved by day, sent at night") << true << ad << "2026-12-21 23:00"
                                                    << "2026-12-22 10:00"
                                                    << "" << QStringList{};
    // A reservation already past is ignored, and the line speaks of the current time instead.
    QTest::newRow("reservation in the past: from now") << true << ad << "2026-12-21 22:30"
                                                       << "2020-01-01 10:00"
                                                       << "" << QStringList{"지금(2026-12-21 22:30)"};
    // Six steps of 10 minutes lead from 20:00 to 21:00, so the seventh batch is named, with its
    // own 100 people and not all 1,200.
    QTest::newRow("split runs into the night")
        << true << ad << "2026-12-21 20:00"
        << ""
        << "10/100" << QStringList{"7번째 분할 발송(2026-12-21 21:00, 100명)"};
    QTest::newRow("split fields 0: the send time counts") << true << ad << "2026-12-21 22:00"
                                                          << ""
                                                          << "0/0" << QStringList{"지금(2026-12-21 22:00)"};
    // Without the box, the mark in front is enough to make the text advertising. Both lines are
    // expected, the night one first.
    QTest::newRow("no box but (광고) in front: night")
        << false << ad << "2026-12-21 22:00"
        << ""
        << "" << QStringList{"지금(2026-12-21 22:00)", "광고표기 사용이 꺼져 있지만"};
    QTest::newRow("not advertising at night") << false << "안녕하세요"
                                              << "2026-12-21 22:00"
                                              << ""
                                              << "" << QStringList{};
    QTest::newRow("opt-out line missing")
        << false << "(광고)세일"
        << "2026-12-21 10:00"
        << ""
        << "" << QStringList{"무료거부 표기가 없습니다", "광고표기 사용이 꺼져"};
    // A mark that is not in front brings only the line about the box. The opt-out line stays away,
    // unlike in the row above.
    QTest::newRow("(광고) in the middle without the box") << false << "세일 (광고)"
                                                          << "2026-12-21 10:00"
                                                          << ""
                                                          << "" << QStringList{"광고표기 사용이 꺼져"};
    // Hyphens are removed before the numbers are compared and shown, so 080-999-8888 appears as
    // 0809998888.
    QTest::newRow("another opt-out number")
        << true << "(광고)세일\n무료거부 080-999-8888"
        << "2026-12-21 10:00"
        << ""
        << "" << QStringList{"무료거부 번호(0809998888)가 설정된 무료거부 번호(0801234567)"};
}

void TestSendChecks::warnings()
{
    QFETCH(bool, box);
    QFETCH(QString, content);
    QFETCH(QString, now);
    QFETCH(QString, reservation);
    QFETCH(QString, split);
    QFETCH(QStringList, expected);

    SendCheckInput in;
    // The time goes in as UTC while the expected lines hold Korea time, so 22:05 is passed as
    // 13:05 and must be converted back.
    in.now = kst(now).toUTC();
    in.recipients = 1200;
    in.advertisingBox = box;
    in.content = content;
    in.optoutNumber = QStringLiteral("0801234567");
    if (!reservation.isEmpty()) {
        in.reserved = true;
        // Positions follow "yyyy-MM-dd HH:mm": ten characters of date, the hour at 11 and the
        // minute at 14.
        in.reservDate = reservation.left(10);
        in.reservHour = reservation.mid(11, 2);
        in.reservMin = reservation.mid(14, 2);
    }
    if (!split.isEmpty()) {
        in.split = true;
        in.splitMin = split.section(QLatin1Char('/'), 0, 0);
        in.splitMan = split.section(QLatin1Char('/'), 1, 1);
    }
    const QStringList lines = sendWarnings(in);
    // Equal sizes rule out extra warnings and also keep expected[i] in range, since a failed
    // comparison leaves the function.
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].contains(expected[i]), qPrintable(lines[i]));
}

QTEST_GUILESS_MAIN(TestSendChecks)
#include "test_send_checks.moc"
