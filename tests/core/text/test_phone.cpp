// Telephone number rules: display form, mobile numbers, repeated numbers.
#include "core/text/phone.h"

#include <QtTest>

using core::RecipientPair;

// Lets QtTest store lists of pairs in a table column and hand them back through QFETCH, as the
// unique test does.
Q_DECLARE_METATYPE(QVector<RecipientPair>)

namespace {

// U+FF10 is the full-width zero and the other digits follow in order, so 3 becomes U+FF13. Signs
// and blanks stay as they are.
QString fullWidth(const QString &ascii)
{
    QString s;
    for (QChar c : ascii)
        s += c.isDigit() ? QChar(0xFF10 + c.digitValue()) : c;
    return s;
}

} // namespace

// Each pair of slots checks one function. phone_digits reduces a text to ASCII digits,
// format_phone_number groups a number it recognises and returns others untouched, isMobile narrows
// that to numbers taken as mobile, and get_unique_numbers compares recipients by bare digits. The
// inputs mix hyphens, blanks and full-width digits, so the same number must be recognised in each
// spelling.
class TestPhone : public QObject
{
    Q_OBJECT

private slots:
    void digits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        // Only the plus sign goes; the country code 82 stays in the digits, which is why such
        // numbers come to 12 digits in the tables below.
        QTest::newRow("signs and blanks dropped") << "+82 (10) 1234-5678"
                                                  << "821012345678";
        QTest::newRow("full-width") << fullWidth("010-12") << "01012";
        QTest::newRow("arabic-indic") << QString::fromUtf8("٠١٢") << "012";
        // Outside the BMP: mathematical bold digits one and two.
        QTest::newRow("supplementary-plane digits") << QString::fromUtf8("\U0001D7CF\U0001D7D0") << "12";
        // These characters have a numeric value but are not decimal digits in Unicode. A test for
        // numeric value alone would wrongly let them in.
        QTest::newRow("superscript and roman numerals are no decimal digits")
            << QString::fromUtf8("²Ⅻ①") << "";
        QTest::newRow("letters") << "abc"
                                 << "";
    }
    void digits()
    {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        QCOMPARE(core::phone_digits(text), digits);
    }

    void format_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mobile 11") << "01012345678"
                                   << "010-1234-5678";
        // With ten digits the middle group shrinks to three; the last group keeps four.
        QTest::newRow("mobile 10") << "0101234567"
                                   << "010-123-4567";
        QTest::newRow("old mobile 016") << "01612345678"
                                        << "016-1234-5678";
        // Seoul's area code 02 has two digits, so it needs its own grouping: nine digits give
        // 2-3-4 and ten give 2-4-4.
        QTest::newRow("seoul 9") << "021234567"
                                 << "02-123-4567";
        QTest::newRow("seoul 10") << "0212345678"
                                  << "02-1234-5678";
        QTest::newRow("seoul 8 unchanged") << "02-123-456"
                                           << "02-123-456";
        QTest::newRow("seoul 11 unchanged") << "02-1234-56789"
                                            << "02-1234-56789";
        // A number already in display form comes out the same, so formatting it twice does no
        // harm.
        QTest::newRow("regional 10, already hyphenated") << "031-123-4567"
                                                         << "031-123-4567";
        QTest::newRow("regional 11") << "07012345678"
                                     << "070-1234-5678";
        QTest::newRow("regional 050") << "0501234567"
                                      << "050-123-4567";
        // The digits 031123456 number nine, as in the Seoul row above, but the prefix is not 02. A
        // rule that looked at length alone would group them wrongly.
        QTest::newRow("regional 9 unchanged, not tried as seoul") << "031 123 456"
                                                                  << "031 123 456";
        // Eight digits are split 4-4 only when the prefix rules have not claimed the number first;
        // 01 marks this one as an incomplete mobile number.
        QTest::newRow("mobile 8 unchanged, not tried as 4-4") << "01012345"
                                                              << "01012345";
        QTest::newRow("nationwide 8") << "15881234"
                                      << "1588-1234";
        // A recognised number is rebuilt from its digits, so the blanks vanish. The next row shows
        // the other side: an unrecognised number comes back exactly as typed, blanks included.
        QTest::newRow("nationwide 8 with its blanks") << " 1588 1234 "
                                                      << "1588-1234";
        QTest::newRow("012 is no mobile prefix: unchanged with its blanks") << "012 345 6789"
                                                                            << "012 345 6789";
        QTest::newRow("09 prefix, 11 digits unchanged") << "09012345678"
                                                        << "09012345678";
        // The digits are 821012345678, twelve of them, which fit no grouping; the country code is
        // not turned into a leading 0.
        QTest::newRow("12 digits unchanged") << "+82 10-1234-5678"
                                             << "+82 10-1234-5678";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("no digits unchanged") << "없음"
                                             << "없음";
        QTest::newRow("full-width digits give ascii") << fullWidth("01012345678") << "010-1234-5678";
    }
    void format()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(core::format_phone_number(input), expected);
    }

    void mobile_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hyphenated") << "010-1234-5678"
                                    << "010-1234-5678";
        // Ten digits beginning with 10 get a 0 in front: 1012345678 becomes 01012345678 and is
        // then grouped.
        QTest::newRow("leading zero lost") << "1012345678"
                                           << "010-1234-5678";
        QTest::newRow("eight digits get 010") << "12345678"
                                              << "010-1234-5678";
        // The eight digits are taken as the part after 010 even when they begin with 0, so
        // 01234567 becomes 01001234567.
        QTest::newRow("eight digits beginning 0 get 010 too") << "01234567"
                                                              << "010-0123-4567";
        // This check is narrower than the display form: a ten-digit number with an old mobile
        // prefix is refused here.
        QTest::newRow("011 with 10 digits") << "0111234567"
                                            << "not_mobile";
        QTest::newRow("seoul") << "02-1234-5678"
                               << "not_mobile";
        // With eleven digits the prefix is not checked, so even a number beginning 031 passes and
        // comes back grouped.
        QTest::newRow("any 11 digits") << "031-1234-5678"
                                       << "031-1234-5678";
        // An exception to the eight-digit rule: adding 010 here would produce 010-0101-2345 from
        // what is really the start of a full number.
        QTest::newRow("eight digits beginning 010") << "01012345"
                                                    << "not_mobile";
        QTest::newRow("country code") << "+82 10-1234-5678"
                                      << "not_mobile";
        QTest::newRow("ten digits not beginning 10") << "1112345678"
                                                     << "not_mobile";
        QTest::newRow("full-width with blanks") << fullWidth(" 010 1234 5678 ") << "010-1234-5678";
        QTest::newRow("empty") << ""
                               << "not_mobile";
    }
    void mobile()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The result is a text, either the grouped number or the literal not_mobile, so callers
        // must compare it; it is no boolean.
        QCOMPARE(core::isMobile(input), expected);
    }

    void unique_data()
    {
        QTest::addColumn<QVector<RecipientPair>>("pairs");
        QTest::addColumn<QVector<RecipientPair>>("expected");
        // Kim and Lee share the digits 01011112222, so only the first pair stays. The numbers come
        // back without hyphens or blanks.
        QTest::newRow("first name wins, bare numbers")
            << QVector<RecipientPair>{{"Kim", "010-1111-2222"}, {"Lee", "01011112222"}, {"", "010 3333 4444"}}
            << QVector<RecipientPair>{{"Kim", "01011112222"}, {"", "01033334444"}};
        // The first entry wins even when its name is empty; the later name Park is not carried
        // over to it.
        QTest::newRow("full-width is the same number")
            << QVector<RecipientPair>{{"", fullWidth("01055556666")}, {"Park", "010-5555-6666"}}
            << QVector<RecipientPair>{{"", "01055556666"}};
        // Results keep the order of first appearance and are not sorted by name or number. A
        // single digit is kept as well, so nothing here checks that a number is a valid one.
        QTest::newRow("order kept") << QVector<RecipientPair>{{"b", "2"}, {"a", "1"}, {"c", "2"}}
                                    << QVector<RecipientPair>{{"b", "2"}, {"a", "1"}};
        QTest::newRow("empty list") << QVector<RecipientPair>{} << QVector<RecipientPair>{};
    }
    void unique()
    {
        QFETCH(QVector<RecipientPair>, pairs);
        QFETCH(QVector<RecipientPair>, expected);
        QCOMPARE(core::get_unique_numbers(pairs), expected);
    }
};

QTEST_APPLESS_MAIN(TestPhone)
#include "test_phone.moc"
