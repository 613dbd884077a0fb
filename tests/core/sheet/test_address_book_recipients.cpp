// Recipients of address-book entries must be exactly what isMobile and get_unique_numbers make of
// them, whatever the form of the numbers.
#include "core/sheet/address_book.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace core;
using namespace core::sheet;

namespace {

// Runs the same entries through BookRecipients and through a plain loop over isMobile and
// get_unique_numbers, then compares the pairs and counts. reference is the plain loop, and
// collected feeds the class UTF-8 bytes one entry at a time and takes the result at the end. Small
// rows pin down single forms of number, and manyEntries does the same comparison on a large
// generated book.
struct Entry
{
    QString name;
    // Kept apart from the name because the bytes handed to add cannot tell a null name from an
    // empty one.
    bool nameNull = false;
    QString phone;
};

// The rules themselves, one entry at a time.
RecipientBatch reference(const QVector<Entry> &entries)
{
    RecipientBatch b;
    QVector<RecipientPair> pairs;
    for (const Entry &e : entries) {
        ++b.total;
        const QString m = isMobile(e.phone);
        if (m == QLatin1String("not_mobile"))
            continue;
        // Counted before repeats are dropped, so three spellings of one number give valid 3 but a
        // single pair.
        ++b.valid;
        pairs.append({e.nameNull ? QString() : e.name, m});
    }
    b.pairs = get_unique_numbers(pairs);
    return b;
}

RecipientBatch collected(const QVector<Entry> &entries)
{
    BookRecipients r(entries.size() / 2); // grows past what it expected
    for (const Entry &e : entries) {
        // These arrays live for one turn of the loop, so what add needs from them must be taken
        // before it returns.
        const QByteArray name = e.name.toUtf8(), phone = e.phone.toUtf8();
        r.add({name.constData(), size_t(name.size())}, e.nameNull, {phone.constData(), size_t(phone.size())});
    }
    return r.take();
}

} // namespace

// Lets QTest carry the entries in a data column; it has to stand at global scope, after Entry is
// defined.
Q_DECLARE_METATYPE(QVector<Entry>)

class TestAddressBookRecipients : public QObject
{
    Q_OBJECT

private slots:
    void asTheRulesSay_data();
    void asTheRulesSay();
    void manyEntries();
};

void TestAddressBookRecipients::asTheRulesSay_data()
{
    QTest::addColumn<QVector<Entry>>("entries");
    QTest::addColumn<int>("pairs");
    QTest::addColumn<int>("valid");
    auto one = [](const QString &phone) { return QVector<Entry>{{"홍길동", false, phone}}; };
    QTest::newRow("hyphens") << one("010-1234-5678") << 1 << 1;
    QTest::newRow("ten digits from 10") << one("1012345678") << 1 << 1;
    QTest::newRow("eight digits") << one("12345678") << 1 << 1;
    QTest::newRow("eight digits from 010") << one("01012345") << 0 << 0;
    QTest::newRow("ten digits from 011") << one("0111234567") << 0 << 0;
    QTest::newRow("landline") << one("02-1234-5678") << 0 << 0;
    // Eleven digits pass even with an area code in front, while the twelve of the country code row
    // below do not.
    QTest::newRow("any eleven digits") << one("031-1234-5678") << 1 << 1;
    QTest::newRow("country code") << one("+82 10-1234-5678") << 0 << 0;
    QTest::newRow("full-width digits") << one("０１０－１２３４－５６７８") << 1 << 1;
    QTest::newRow("arabic-indic digits") << one("٠١٠١٢٣٤٥٦٧٨") << 1 << 1;
    QTest::newRow("hangul beside") << one("010-1234-5678 (집)") << 1 << 1;
    QTest::newRow("empty") << one("") << 0 << 0;
    // The last entry lacks the leading 0 but still comes out as 01011112222, so it matches the two
    // before it.
    QTest::newRow("one number three ways, the first name kept")
        << QVector<Entry>{{"김", false, "010-1111-2222"},
                          {"이", false, "01011112222"},
                          {"", true, "1011112222"}}
        << 1 << 3;
    QTest::newRow("names null and empty") << QVector<Entry>{{"", true, "010-1111-2222"},
                                                            {"", false, "010-3333-4444"},
                                                            {"박", false, "02-123-4567"}}
                                          << 2 << 2;
}

void TestAddressBookRecipients::asTheRulesSay()
{
    QFETCH(QVector<Entry>, entries);
    QFETCH(int, pairs);
    QFETCH(int, valid);
    const RecipientBatch got = collected(entries);
    const RecipientBatch want = reference(entries);
    QCOMPARE(got.pairs, want.pairs);
    // The counts written in the table are checked as well as the reference, so a mistake common to
    // both ways would still show.
    QCOMPARE(got.pairs.size(), pairs);
    QCOMPARE(got.valid, valid);
    QCOMPARE(got.valid, want.valid);
    QCOMPARE(got.total, entries.size());
    // Short forms must come out completed: the eight digits 12345678 also have to give a number of
    // 11 characters.
    for (const RecipientPair &p : got.pairs)
        QCOMPARE(p.number.size(), 11);
}

void TestAddressBookRecipients::manyEntries()
{
    // Enough entries to make the table of seen numbers grow several times, many numbers repeated.
    QRandomGenerator rng(42);
    QVector<Entry> entries;
    // With 1042 and 7310 the first five forms all spell the same mobile number; the last gives
    // 02-1042-7310, a landline to be rejected.
    const char *const forms[] = {"010-%1-%2", "010%1%2", "10%1%2", "%1%2", "010 %1 %2", "02-%1-%2"};
    for (int i = 0; i < 30000; ++i) {
        // The upper bounds are exclusive, so there are 200 × 9,000 = 1.8 million numbers. Some
        // 25,000 usable draws from them repeat well over a hundred times; much wider ranges could
        // leave no repeats.
        const QString a = QString::number(rng.bounded(1000, 1200)),
                      b = QString::number(rng.bounded(1000, 10000));
        // Every 50th entry is flagged null while its name still has text, so the flag has to win
        // over the bytes.
        entries.append({QStringLiteral("이름%1").arg(i), i % 50 == 0,
                        QString::fromLatin1(forms[rng.bounded(6)]).arg(a, b)});
    }
    const RecipientBatch got = collected(entries);
    const RecipientBatch want = reference(entries);
    QVERIFY(got.pairs.size() < got.valid); // repeats were there to drop
    QCOMPARE(got.pairs, want.pairs);
    QCOMPARE(got.valid, want.valid);
    QCOMPARE(got.total, want.total);
}

QTEST_GUILESS_MAIN(TestAddressBookRecipients)
#include "test_address_book_recipients.moc"
