// What the log may hold of the account's code and of the service's answers.
#include "core/text/log_text.h"

#include <QtTest>

using namespace core::logtext;

// Covers two ways of keeping log lines harmless in content and length: masking usercode values,
// alone or inside addresses, and cutting long texts to 200 UTF-16 units. A mask keeps the first
// four characters and adds an ellipsis and the full length in brackets, so lines about one code
// can still be matched.
class TestLogText : public QObject
{
    Q_OBJECT

private slots:
    void usercodeInQueries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        // UC9f83kq2z has ten characters, so UC9f stays and (10) follows. The userid field after
        // the & is left as it is.
        QTest::newRow("page address first")
            << "in https://h/appweb2/myuser.html?usercode=UC9f83kq2z&userid=kim)"
            << "in https://h/appweb2/myuser.html?usercode=UC9f…(10)&userid=kim)";
        // The closing bracket belongs to the sentence, not to the value: the count stays 10 and
        // the bracket survives.
        QTest::newRow("last field, closed by the line")
            << "(line 3 in https://h/a.html?userid=kim&usercode=UC9f83kq2z)"
            << "(line 3 in https://h/a.html?userid=kim&usercode=UC9f…(10))";
        // The length is that of the encoded text, six bytes at three characters each, not of the
        // decoded one. The # ends the value.
        QTest::newRow("percent-encoded") << "?usercode=%ED%94%8C%EB%A3%A8#top"
                                         << "?usercode=%ED%…(18)#top";
        QTest::newRow("twice, and in the page's own text")
            << "fetch ?usercode=AAAA1111 failed at https://h/x?usercode=BBBB2222&a=1"
            << "fetch ?usercode=AAAA…(8) failed at https://h/x?usercode=BBBB…(8)&a=1";
        QTest::newRow("short code stays") << "?usercode=abcd&userid=x"
                                          << "?usercode=abcd&userid=x";
        QTest::newRow("empty value") << "?usercode=&userid=x"
                                     << "?usercode=&userid=x";
        // The name must match whole: neither a longer name ending in usercode nor one beginning
        // with it is masked.
        QTest::newRow("other names untouched") << "?myusercode=ABCDEFGH&usercodes=ABCDEFGH"
                                               << "?myusercode=ABCDEFGH&usercodes=ABCDEFGH";
        QTest::newRow("no query") << "plumora page loaded: myuser"
                                  << "plumora page loaded: myuser";
    }
    void usercodeInQueries()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(maskUsercodeInQueries(text), logged);
    }

    void maskedCodeLikeThePayloadLine()
    {
        QCOMPARE(maskedUsercode(QStringLiteral("UC9f83kq2z")), QStringLiteral("UC9f…(10)"));
        // Four characters are all that a mask would keep, so a code this short is returned
        // unchanged.
        QCOMPARE(maskedUsercode(QStringLiteral("abcd")), QStringLiteral("abcd"));
        QCOMPARE(maskedUsercode(QString()), QString());
    }

    void cutToTwoHundred_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cut");
        QTest::newRow("short stays") << QStringLiteral("짧은 오류") << QStringLiteral("짧은 오류");
        QTest::newRow("exactly 200 stays") << QString(200, 'a') << QString(200, 'a');
        // The ellipsis counts towards the limit: 199 letters and one mark make 200.
        QTest::newRow("201 cut") << QString(201, 'a') << QString(199, 'a') + QStringLiteral("…");
        QTest::newRow("a megabyte cut")
            << QString(1 << 20, QChar(0xAC00)) << QString(199, QChar(0xAC00)) + QStringLiteral("…");
        // An emoji across the cut is dropped whole, never halved.
        QTest::newRow("surrogate pair at the cut")
            << QString(198, 'a') + QStringLiteral("😀😀😀") << QString(198, 'a') + QStringLiteral("…");
    }
    void cutToTwoHundred()
    {
        QFETCH(QString, text);
        QFETCH(QString, cut);
        const QString got = cutForLog(text);
        QCOMPARE(got, cut);
        // In the emoji row the first pair fills units 198 and 199, counted from 0. Keeping 199
        // units would leave half of it, so 198 letters and the ellipsis remain, 199 in all. The
        // result may therefore be shorter than the limit, but not longer.
        QVERIFY(got.size() <= 200);
    }
};

QTEST_GUILESS_MAIN(TestLogText)
#include "test_log_text.moc"
