// The totals of paged list answers and the pages they fill, at and past the bound.
#include "core/text/list_pages.h"

#include <limits>
#include <string>

#include <QtTest>

// Covers the path from a total as it arrives, as digits or as a number, to a count of pages.
// Totals pass through listTotalFromDigits, listTotalFromNumber or listTotal, which return an empty
// optional outside 0 to 10000000. listPageCount is tested apart from them, also with totals they
// would refuse.
class TestListPages : public QObject
{
    Q_OBJECT

private slots:
    void digits_data();
    void digits();
    void numbers();
    void pages_data();
    void pages();
};

void TestListPages::digits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("total"); // -1: refused
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("leading zeros") << QByteArray("00031") << qint64(31);
    QTest::newRow("at the bound") << QByteArray("10000000") << qint64(10000000);
    QTest::newRow("one past the bound") << QByteArray("10000001") << qint64(-1);
    QTest::newRow("the largest 64-bit number") << QByteArray("9223372036854775807") << qint64(-1);
    // Adding up 400 nines without a check would overflow, so the bound has to be tested along the
    // way and not only at the end.
    QTest::newRow("longer than any 64-bit number") << QByteArray(400, '9') << qint64(-1);
    // The counterpart to the row above: length alone is no ground for refusal, since 400 zeros and
    // a 7 are still 7.
    QTest::newRow("zeros before a small number") << QByteArray(400, '0') + "7" << qint64(7);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
    QTest::newRow("a sign") << QByteArray("+5") << qint64(-1);
    QTest::newRow("blanks") << QByteArray(" 5") << qint64(-1);
    QTest::newRow("letters") << QByteArray("5a") << qint64(-1);
}

void TestListPages::digits()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, total);
    const std::optional<qint64> got =
        core::listTotalFromDigits(std::string_view(text.constData(), size_t(text.size())));
    // An empty optional becomes -1 to match the table. This cannot hide a real result, as a
    // negative total is refused.
    QCOMPARE(got.value_or(-1), total);
}

void TestListPages::numbers()
{
    QCOMPARE(core::listTotalFromNumber(13.0).value_or(-1), qint64(13));
    QCOMPARE(core::listTotalFromNumber(1e7).value_or(-1), qint64(10000000));
    QVERIFY(!core::listTotalFromNumber(1e7 + 1));
    // This is above the largest qint64, about 9.22e18, and converting such a double to an integer
    // is undefined, so the range must be checked before the conversion.
    QVERIFY(!core::listTotalFromNumber(9.3e18));
    QVERIFY(!core::listTotalFromNumber(-1));
    QVERIFY(!core::listTotalFromNumber(1.5));
    QVERIFY(!core::listTotalFromNumber(std::numeric_limits<double>::infinity()));
    // NaN compares false with everything, so a check that refuses only values below or above the
    // range would let it through.
    QVERIFY(!core::listTotalFromNumber(std::numeric_limits<double>::quiet_NaN()));
    QCOMPARE(core::listTotal(10000000).value_or(-1), qint64(10000000));
    QVERIFY(!core::listTotal(10000001));
    QVERIFY(!core::listTotal(-1));
    QVERIFY(!core::listTotal(std::numeric_limits<qint64>::max()));
}

void TestListPages::pages_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("perPage");
    QTest::addColumn<int>("pages");
    QTest::newRow("none") << qint64(0) << 15 << 0;
    QTest::newRow("one") << qint64(1) << 15 << 1;
    // Two full pages hold 30 and the last holds one, so the division rounds up. 12 by 6 below
    // divides evenly and must not gain an empty page.
    QTest::newRow("31 by 15") << qint64(31) << 15 << 3;
    QTest::newRow("13 by 6") << qint64(13) << 6 << 3;
    QTest::newRow("12 by 6") << qint64(12) << 6 << 2;
    // 10000000 / 15 is 666666.67, which gives 666667 pages.
    QTest::newRow("the bound by 15") << core::kMaxListTotal << 15 << 666667;
    QTest::newRow("the bound by 6") << core::kMaxListTotal << 6 << 1666667;
    // Past the bound nothing overflows; the count stops at the largest int.
    QTest::newRow("2^31 by 6") << qint64(2147483648) << 6 << 357913942;
    // Rounding up by adding perPage - 1 first would overflow at this total. The quotient, about
    // 6.1e17, does not fit an int either, so the result is held at the maximum.
    QTest::newRow("the largest 64-bit number")
        << std::numeric_limits<qint64>::max() << 15 << std::numeric_limits<int>::max();
    QTest::newRow("negative") << qint64(-5) << 15 << 0;
    QTest::newRow("the least 64-bit number") << std::numeric_limits<qint64>::min() << 6 << 0;
    // A page size of zero must give no pages instead of a division by zero.
    QTest::newRow("no page size") << qint64(10) << 0 << 0;
}

void TestListPages::pages()
{
    QFETCH(qint64, total);
    QFETCH(int, perPage);
    QFETCH(int, pages);
    QCOMPARE(core::listPageCount(total, perPage), pages);
}

QTEST_APPLESS_MAIN(TestListPages)
#include "test_list_pages.moc"
