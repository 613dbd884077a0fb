// What the balance pays for and the texts of the two reports, on the rules alone.
#include "core/text/send_counts.h"

#include <QJsonDocument>
#include <QtTest>

// Drives the counting and report functions with values as they stand in JSON, either numbers or
// texts. The _data slots hold the edge cases as rows, and the test beside each makes one call and
// compares. The functions get everything through their arguments, so the tests need no service, no
// window and no particular order.
class TestSendCounts : public QObject
{
    Q_OBJECT

private slots:
    void sendable_data();
    void sendable();
    void thousands();
    void wholeNumbers_data();
    void wholeNumbers();
    void batchReport_data();
    void batchReport();
    void sendReport();
    void sendReportUnreadable_data();
    void sendReportUnreadable();
    void sendReportAtTheBounds();
};

// The expected count is the balance divided by the price, rounded up to a whole message. A balance
// or price that is zero, negative or unreadable gives 0 in these rows.
void TestSendCounts::sendable_data()
{
    QTest::addColumn<QJsonValue>("money");
    QTest::addColumn<QJsonValue>("price");
    QTest::addColumn<qint64>("count");
    // 100 / 9.9 is 10.1, which counts as 11.
    QTest::newRow("ceiling, not floor") << QJsonValue("100") << QJsonValue("9.9") << qint64(11);
    QTest::newRow("even") << QJsonValue("100") << QJsonValue("20") << qint64(5);
    // 21 / 0.7 is 30 exactly; divided as binary fractions it lands a hair above and would give 31.
    QTest::newRow("exact decimal quotient") << QJsonValue("21") << QJsonValue("0.7") << qint64(30);
    // JSON numbers are held as doubles, and 0.57 has no exact binary form. The count must still be
    // 100 and not 101.
    QTest::newRow("JSON numbers") << QJsonValue(57) << QJsonValue(0.57) << qint64(100);
    // The quotient is 0.0005, so even a very small positive balance counts as one message.
    QTest::newRow("fractional balance") << QJsonValue("0.01") << QJsonValue("20") << qint64(1);
    // Blanks around the number are ignored and the exponent is read: 1000 / 20 is 50.
    QTest::newRow("blanks and exponent") << QJsonValue(" 1e3 ") << QJsonValue("20") << qint64(50);
    QTest::newRow("leading zeros") << QJsonValue("00100") << QJsonValue("0020.00") << qint64(5);
    // 12626 messages cost 124997.4, which leaves 2.6 of the balance, so rounding up gives 12627.
    QTest::newRow("large") << QJsonValue("125000") << QJsonValue("9.9") << qint64(12627);
    QTest::newRow("balance 0") << QJsonValue("0") << QJsonValue("20") << qint64(0);
    QTest::newRow("negative balance") << QJsonValue("-100") << QJsonValue("20") << qint64(0);
    // A price of 0 has to be caught before the division; it means a count of 0, not an unlimited
    // one.
    QTest::newRow("price 0") << QJsonValue("100") << QJsonValue("0") << qint64(0);
    QTest::newRow("price missing") << QJsonValue("100") << QJsonValue(QJsonValue::Undefined) << qint64(0);
    QTest::newRow("price words") << QJsonValue("100") << QJsonValue("abc") << qint64(0);
    // A comma makes the text unreadable; it is not dropped to read 10.
    QTest::newRow("price with separator") << QJsonValue("100") << QJsonValue("1,0") << qint64(0);
    QTest::newRow("balance words") << QJsonValue("abc") << QJsonValue("20") << qint64(0);
    QTest::newRow("balance null") << QJsonValue(QJsonValue::Null) << QJsonValue("20") << qint64(0);
    // Text that a floating-point parser may accept as infinity does not count as a balance.
    QTest::newRow("balance infinity") << QJsonValue("inf") << QJsonValue("20") << qint64(0);
    QTest::newRow("full-width digits")
        << QJsonValue(QStringLiteral("１００")) << QJsonValue("20") << qint64(0);
    // The quotient would be 10^600, beyond both a double and a 64-bit integer, so the result stops
    // at the ceiling.
    QTest::newRow("beyond the ceiling")
        << QJsonValue("1e300") << QJsonValue("1e-300") << core::kSendableCeiling;
    // 10^10 does not fit 32 bits and must come back exactly, without being cut to the ceiling.
    QTest::newRow("tiny price") << QJsonValue("1") << QJsonValue("1e-10") << qint64(10000000000);
}

void TestSendCounts::sendable()
{
    QFETCH(QJsonValue, money);
    QFETCH(QJsonValue, price);
    QFETCH(qint64, count);
    QCOMPARE(core::sendableCount(money, price), count);
}

// Groups of three are counted from the right and the minus sign is no digit, so -1234 becomes
// -1,234 and 999 stays as it is.
void TestSendCounts::thousands()
{
    QCOMPARE(core::withThousands(0), QStringLiteral("0"));
    QCOMPARE(core::withThousands(999), QStringLiteral("999"));
    QCOMPARE(core::withThousands(1000), QStringLiteral("1,000"));
    QCOMPARE(core::withThousands(1234567), QStringLiteral("1,234,567"));
    QCOMPARE(core::withThousands(-1234), QStringLiteral("-1,234"));
    // The least 64-bit number has no positive counterpart, so code that first turns the sign round
    // would overflow here.
    QCOMPARE(core::withThousands(std::numeric_limits<qint64>::min()),
             QStringLiteral("-9,223,372,036,854,775,808"));
}

// Where whole is false, the number column is only a filler that wholeNumbers does not compare.
void TestSendCounts::wholeNumbers_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<qint64>("number");
    QTest::newRow("number") << QJsonValue(1234) << true << qint64(1234);
    QTest::newRow("text") << QJsonValue(" 1234 ") << true << qint64(1234);
    QTest::newRow("negative text") << QJsonValue("-3") << true << qint64(-3);
    QTest::newRow("fraction") << QJsonValue(12.5) << false << qint64(0);
    // Text must be written as an integer. 12.0 is refused although its value is whole.
    QTest::newRow("text fraction") << QJsonValue("12.0") << false << qint64(0);
    QTest::newRow("words") << QJsonValue("12건") << false << qint64(0);
    QTest::newRow("empty") << QJsonValue("") << false << qint64(0);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false << qint64(0);
    QTest::newRow("boolean") << QJsonValue(true) << false << qint64(0);
}

void TestSendCounts::wholeNumbers()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, whole);
    QFETCH(qint64, number);
    // An empty optional means that the value is no whole number, which keeps it apart from a
    // genuine 0. A mismatch in the next comparison ends the test, so the value is read only when
    // there is one.
    const std::optional<qint64> n = core::wholeNumber(value);
    QCOMPARE(bool(n), whole);
    if (whole)
        QCOMPARE(*n, number);
}

// The rows fix how the three counts relate: wrong numbers are total minus valid, repeats are valid
// minus added. In the first row that is 5 - 4 = 1 and 4 - 3 = 1.
void TestSendCounts::batchReport_data()
{
    // The line breaks and indents are part of the expected text, since batchReport compares the
    // whole string.
    const QString lf16 = QLatin1Char('\n') + QString(16, QLatin1Char(' '));
    const QString lf12 = QLatin1Char('\n') + QString(12, QLatin1Char(' '));
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("valid");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("report");
    QTest::newRow("five lines, one wrong, one repeat")
        << 3 << 4 << 5
        << lf16 + "총 5건 중 3건을 추가하였습니다.<br />" + lf16 + "(잘못된 번호 : 1건, 중복번호 : 1건)" +
               lf12;
    // 3234 - 2230 gives 1004 wrong and 2230 - 1200 gives 1030 repeats, both written without a
    // comma.
    QTest::newRow("separators outside the parentheses only")
        << 1200 << 2230 << 3234
        << lf16 + "총 3,234건 중 1,200건을 추가하였습니다.<br />" + lf16 +
               "(잘못된 번호 : 1004건, 중복번호 : 1030건)" + lf12;
    // With more than one line looked at, the long report appears even when nothing was added.
    QTest::newRow("two lines, none valid") << 0 << 0 << 2
                                           << lf16 + "총 2건 중 0건을 추가하였습니다.<br />" + lf16 +
                                                  "(잘못된 번호 : 2건, 중복번호 : 0건)" + lf12;
    // A total of one gets a short sentence chosen by whether the line was added. A total of 0
    // reads the same as one invalid line.
    QTest::newRow("one valid") << 1 << 1 << 1 << QStringLiteral("추가 되었습니다.");
    QTest::newRow("one invalid") << 0 << 0 << 1 << QStringLiteral("추가될 연락처가 없습니다.");
    QTest::newRow("nothing looked at") << 0 << 0 << 0 << QStringLiteral("추가될 연락처가 없습니다.");
}

void TestSendCounts::batchReport()
{
    QFETCH(int, added);
    QFETCH(int, valid);
    QFETCH(int, total);
    QFETCH(QString, report);
    QCOMPARE(core::batchReport(added, valid, total), report);
}

// The number sent is total minus fail, 1234 - 34 = 1200. The last figure, 4, equals 34 - 10 - 20;
// the 3 refusals are not taken off.
void TestSendCounts::sendReport()
{
    const QString lf20 = QLatin1Char('\n') + QString(20, QLatin1Char(' '));
    const QJsonObject answer{{"code", 200},      {"total", 1234},   {"fail", 34},
                             {"samenumber", 10}, {"notnumber", 20}, {"denyphone", 3}};
    QCOMPARE(*core::sendReport(answer),
             QStringLiteral("총 1,234 중 1,200 건이 발송 되었습니다.<br />") + lf20 +
                 "(중복번호 : 10건, 비정상번호 : 20건, " + lf20 + "수신거부 : 3건, 기타 : 4건)<br />" + lf20 +
                 "성공여부는 발송 결과를 이용해 주세요.\n" + QString(16, QLatin1Char(' ')));

    // Counts as texts read the same; the invalid count is written as the answer has it.
    QJsonObject texts = answer;
    texts["total"] = "1234";
    // The text 020 is shown unchanged but counts as 20 in the arithmetic, so the last figure stays
    // 4.
    texts["notnumber"] = "020";
    const QString report = *core::sendReport(texts);
    QVERIFY2(report.startsWith(QStringLiteral("총 1,234 중 1,200 건")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("비정상번호 : 020건")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("기타 : 4건")), qPrintable(report));
}

// Spoils one count at a time, so that each of the five keys is shown to be required by itself.
void TestSendCounts::sendReportUnreadable_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    for (const char *key : {"total", "fail", "samenumber", "notnumber", "denyphone"}) {
        QTest::addRow("%s missing", key) << QString::fromLatin1(key) << QJsonValue(QJsonValue::Undefined);
        QTest::addRow("%s not a number", key) << QString::fromLatin1(key) << QJsonValue("많음");
    }
    QTest::newRow("fractional total") << "total" << QJsonValue(12.5);
    // Counts no service sends: below 0 or above 10^12 they count as missing.
    for (const char *key : {"total", "fail", "samenumber", "notnumber", "denyphone"}) {
        QTest::addRow("%s negative", key) << QString::fromLatin1(key) << QJsonValue(-1);
        // This is the first value above the limit. 10^12 itself is still accepted, as
        // sendReportAtTheBounds shows.
        QTest::addRow("%s above 10^12", key) << QString::fromLatin1(key) << QJsonValue("1000000000001");
        QTest::addRow("%s the least 64-bit number", key)
            << QString::fromLatin1(key) << QJsonValue("-9223372036854775808");
        QTest::addRow("%s the largest 64-bit number", key)
            << QString::fromLatin1(key) << QJsonValue("9223372036854775807");
    }
}

// Starts from an answer in which every count is readable and changes a single key, so an empty
// result can only come from that key.
void TestSendCounts::sendReportUnreadable()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QJsonObject answer{{"code", 200},     {"total", 3},     {"fail", 0},
                       {"samenumber", 0}, {"notnumber", 0}, {"denyphone", 0}};
    // An undefined value in the table means that the key is absent from the answer.
    if (value.isUndefined())
        answer.remove(key);
    else
        answer[key] = value;
    QVERIFY(!core::sendReport(answer));
}

void TestSendCounts::sendReportAtTheBounds()
{
    // The subtractions overflowed with these two.
    QVERIFY(!core::sendReport(QJsonObject{{"total", "-9223372036854775808"},
                                          {"fail", "1"},
                                          {"samenumber", 0},
                                          {"notnumber", 0},
                                          {"denyphone", 0}}));
    // The upper limit is inclusive: with no failures the same 10^12 appears as the total and as
    // the number sent.
    const QString report = *core::sendReport(QJsonObject{
        {"total", "1000000000000"}, {"fail", 0}, {"samenumber", 0}, {"notnumber", 0}, {"denyphone", 0}});
    QVERIFY2(report.startsWith(QStringLiteral("총 1,000,000,000,000 중 1,000,000,000,000 건")),
             qPrintable(report));
}

// No application object is created, as nothing under test needs an event loop.
QTEST_APPLESS_MAIN(TestSendCounts)
#include "test_send_counts.moc"
