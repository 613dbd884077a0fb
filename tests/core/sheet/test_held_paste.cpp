// The paste held beside the paste box: when a paste is held, how it is counted and shown.
#include "core/sheet/held_paste.h"

#include <QtTest>

using namespace core::sheet;

// Checks four functions on pasted text through tables of input and expected output: asBoxText,
// boxLineCount, isHeldPaste and heldPreview. Each pair of slots is a _data function that fills the
// rows and a test that makes one call per row. The functions are tried separately, and the
// expected values are written out by hand, apart from the two limits, which come from the header's
// constants.
class TestHeldPaste : public QObject
{
    Q_OBJECT

private slots:
    void boxText_data();
    void boxText();
    void lineCount_data();
    void lineCount();
    void heldFrom_data();
    void heldFrom();
    void preview_data();
    void preview();
};

void TestHeldPaste::boxText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("box");
    QTest::newRow("nothing to change") << "김\t010\n박"
                                       << "김\t010\n박";
    // CR LF counts as one break and a lone CR as another, so the closing LF, CR, CR LF become
    // three line feeds.
    QTest::newRow("line ends of three systems") << "a\r\nb\rc\n\r\r\n"
                                                << "a\nb\nc\n\n\n";
    QTest::newRow("separators and frame marks")
        << QString::fromUtf16(u"a\u2028b\u2029c\ufdd0d\ufdd1") << "a\nb\nc\nd\n";
    QTest::newRow("no-break space") << QString::fromUtf16(u"\u00a0x\u00a0") << " x ";
    // Nothing follows this CR, so a look ahead for its LF has to stop at the end of the text.
    QTest::newRow("CR at the very end") << "x\r"
                                        << "x\n";
}

void TestHeldPaste::boxText()
{
    QFETCH(QString, typed);
    QFETCH(QString, box);
    QCOMPARE(asBoxText(typed), box);
}

void TestHeldPaste::lineCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("lines");
    QTest::newRow("empty") << "" << 0LL;
    QTest::newRow("one without a break") << "a" << 1LL;
    QTest::newRow("one with its break") << "a\n" << 1LL;
    // A break ends a line rather than starting one: two breaks are two lines, and text after the
    // last break adds one more.
    QTest::newRow("empty lines count") << "\n\n" << 2LL;
    QTest::newRow("last without a break") << "a\nb" << 2LL;
}

void TestHeldPaste::lineCount()
{
    QFETCH(QString, text);
    QFETCH(qint64, lines);
    QCOMPARE(boxLineCount(text), lines);
}

void TestHeldPaste::heldFrom_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("held");
    QTest::newRow("typed") << "홍길동\t01012345678" << false;
    QTest::newRow("one line short of the limit")
        << QString("0\n").repeated(int(kHeldPasteLines) - 1) << false;
    // The limit itself is already held; one line fewer, in the row above, is not.
    QTest::newRow("the line limit") << QString("0\n").repeated(int(kHeldPasteLines)) << true;
    QTest::newRow("one unit short of a megabyte") << QString(int(kHeldPasteChars) - 1, 'x') << false;
    // A single line reaches the character limit, so length alone is enough to hold a paste.
    QTest::newRow("a megabyte on one line") << QString(int(kHeldPasteChars), 'x') << true;
}

void TestHeldPaste::heldFrom()
{
    QFETCH(QString, text);
    QFETCH(bool, held);
    QCOMPARE(isHeldPaste(text), held);
}

void TestHeldPaste::preview_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("lineChars");
    QTest::addColumn<QString>("shown");
    // The arguments are the most lines shown and the most characters of a line. The final break is
    // dropped when nothing is left over.
    QTest::newRow("all lines fit") << "a\nb\n" << 3 << 5 << "a\nb";
    QTest::newRow("the rest counted") << "a\nb\nc\nd" << 2 << 5 << "a\nb\n… 외 2줄";
    // Only the line that was cut gets an ellipsis; xy is within three characters and stays whole,
    // and z is counted as the one line left.
    QTest::newRow("long lines cut") << "abcdefgh\nxy\nz" << 2 << 3 << "abc…\nxy\n… 외 1줄";
    // One of 1,234 lines is shown, which leaves 1,233 to count.
    QTest::newRow("thousands separated") << QString("1\n").repeated(1234) << 1 << 5 << "1\n… 외 1,233줄";
    // Both empty lines use up the allowance of two, so q falls to the count.
    QTest::newRow("empty lines kept") << "\n\nq" << 2 << 5 << "\n\n… 외 1줄";
}

void TestHeldPaste::preview()
{
    QFETCH(QString, text);
    QFETCH(int, lines);
    QFETCH(int, lineChars);
    QFETCH(QString, shown);
    QCOMPARE(heldPreview(text, lines, lineChars), shown);
}

QTEST_APPLESS_MAIN(TestHeldPaste)
#include "test_held_paste.moc"
