// The recipient imports: pasted text and files, their column rules, counts and CSV detection.
#include "core/sheet/sheet.h"
#include "paste_reference.h"

#include <random>

#include <QTextCodec>
#include <QtTest>

using namespace core::sheet;
using core::RecipientPair;

// Lets test columns carry the expected pairs. QtTest fetches a column by its type, so addColumn
// and QFETCH have to name the same one.
Q_DECLARE_METATYPE(QVector<RecipientPair>)

namespace {

QString fixture(const char *name)
{
    return QStringLiteral(PLUMORA_SHEET_FIXTURES "/") + QLatin1String(name);
}

// Ends the whole program if the fixture cannot be opened. QVERIFY does not fit in a function that
// returns a value, since it leaves with a plain return, and an empty result would make later
// comparisons fail for a misleading reason.
QByteArray readAll(const char *name)
{
    QFile f(fixture(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

// Builds expected pairs from UTF-8 literals, name first and number second. Both are text, so a
// swapped pair still compiles and shows up only as a failed comparison.
QVector<RecipientPair> P(std::initializer_list<std::pair<const char *, const char *>> list)
{
    QVector<RecipientPair> out;
    for (const auto &p : list)
        out.append({QString::fromUtf8(p.first), QString::fromUtf8(p.second)});
    return out;
}

using paste_reference::referencePaste;

} // namespace

// Recipients come in along two ways: pasted text through parsePaste, and files or bytes through
// importRecipients and importRecipientsData. Both end in a RecipientBatch whose results follow
// different rules: total counts the entries with something in them, valid those with a mobile
// number, and pairs holds each number once, in the order of first appearance. So there are at most
// as many pairs as valid entries, and at most as many of those as total. For CSV, the log line is
// checked as well, since it names the detected encoding.
class TestSheetImport : public QObject
{
    Q_OBJECT

private slots:
    void paste_data();
    void paste();
    void pasteFastPathAgreesWithIsMobile_data();
    void pasteFastPathAgreesWithIsMobile();
    void pasteDialogFile();
    void longPasteReadInPiecesAgrees();
    void workbookImport_data();
    void workbookImport();
    void oneColumnHeadingCountsAsWrongNumber();
    void emptyAndNumberlessFiles();
    void csvDetectionAndLog();
    void shortCsvDetection_data();
    void shortCsvDetection();
    void csvUndecodableReportsError();
    void hanjaAndChineseLists_data();
    void hanjaAndChineseLists();
    void listsOfEveryLength_data();
    void listsOfEveryLength();
};

// A line is an entry and tabs part its cells. The first of the two leading cells that holds a
// mobile number gives the number, and the other becomes the name.
void TestSheetImport::paste_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<RecipientPair>>("pairs");
    QTest::addColumn<int>("valid");
    QTest::addColumn<int>("total");
    QTest::newRow("name then number") << "홍길동\t010-1234-5678" << P({{"홍길동", "01012345678"}}) << 1 << 1;
    QTest::newRow("number then name") << "010-1234-5678\t홍길동" << P({{"홍길동", "01012345678"}}) << 1 << 1;
    // With a number in both cells, the second is kept as the name.
    QTest::newRow("both numbers: first wins")
        << "01011112222\t01033334444" << P({{"01033334444", "01011112222"}}) << 1 << 1;
    // Trimming the line removes the leading tab, so the number becomes the first cell and the name
    // is empty.
    QTest::newRow("empty first cell loses its tab") << "\t01012345678" << P({{"", "01012345678"}}) << 1 << 1;
    QTest::newRow("ten digits") << "1012345678" << P({{"", "01012345678"}}) << 1 << 1;
    // Missing leading digits are put back by length: ten digits, as in the row above, get 0 in
    // front, and eight get 010.
    QTest::newRow("eight digits") << "12345678" << P({{"", "01012345678"}}) << 1 << 1;
    // Without a tab the line is one cell: its digits form the number, and 김유신 is dropped, not
    // taken as the name.
    QTest::newRow("blanks are no tab") << "김유신 010-7777-8888" << P({{"", "01077778888"}}) << 1 << 1;
    // Both lines are valid but come down to one number, so there is one pair, and the first name
    // stays.
    QTest::newRow("repeat in another form")
        << "갑\t010-1234-5678\n을\t01012345678" << P({{"갑", "01012345678"}}) << 2 << 2;
    // Empty and blank lines are no entries. The line with the landline number is one, so total is
    // 1 with nothing valid.
    QTest::newRow("wrong number counts in total") << "이름\t02-123-4567\n\n  \n" << P({}) << 0 << 1;
    // The spaces around the name lie inside the line, so trimming the line leaves them. The third
    // cell is ignored.
    QTest::newRow("name kept untrimmed between tabs")
        << "010-1234-5678\t 이름 \t셋째" << P({{" 이름 ", "01012345678"}}) << 1 << 1;
    // The breaks are those of Python's splitlines, not just CR and LF. The literal is split after
    // each hex escape, because the escape would otherwise swallow the digits that follow. Where
    // two breaks meet, at 0x1e and 0x85, the empty line between them does not count, so total
    // stays 9.
    QTest::newRow("every line break") << QString::fromUtf8("01011110001\x0b"
                                                           "01011110002\x0c"
                                                           "01011110003\x1c"
                                                           "01011110004\x1d"
                                                           "01011110005\x1e") +
                                             QChar(0x85) + "01011110006" + QChar(0x2028) + "01011110007" +
                                             QChar(0x2029) + "01011110008\r01011110009"
                                      << P({{"", "01011110001"},
                                            {"", "01011110002"},
                                            {"", "01011110003"},
                                            {"", "01011110004"},
                                            {"", "01011110005"},
                                            {"", "01011110006"},
                                            {"", "01011110007"},
                                            {"", "01011110008"},
                                            {"", "01011110009"}})
                                      << 9 << 9;
    // The ideographic space, the no-break space and 0x1f count as white space at the ends of a
    // line. Unlike 0x1c to 0x1e, 0x1f breaks no line.
    QTest::newRow("unicode white space trimmed")
        << QString(QChar(0x3000)) + "010-1234-5678" + QChar(0xA0) + "\x1f" << P({{"", "01012345678"}}) << 1
        << 1;
    // The pair holds ASCII digits, so a number typed in full-width form can be matched with the
    // same number in plain form.
    QTest::newRow("full-width digits")
        << "０１０-１２３４-５６７８\t전각" << P({{"전각", "01012345678"}}) << 1 << 1;
    // The country code is not translated into a leading 0: 821012345678 has too many digits, and
    // the line counts as an entry without a number.
    QTest::newRow("twelve digits") << "+82 10-1234-5678" << P({}) << 0 << 1;
}

void TestSheetImport::paste()
{
    QFETCH(QString, text);
    QFETCH(QVector<RecipientPair>, pairs);
    QFETCH(int, valid);
    QFETCH(int, total);
    const RecipientBatch b = parsePaste(text);
    QCOMPARE(b.pairs, pairs);
    QCOMPARE(b.valid, valid);
    QCOMPARE(b.total, total);
}

// There are no expected results here, because the reference decides. The cells lie on the edges of
// the rule: from 0 to 12 digits, other area codes, letters behind the number, and digits outside
// ASCII, among them mathematical ones that take two UTF-16 units each.
void TestSheetImport::pasteFastPathAgreesWithIsMobile_data()
{
    QTest::addColumn<QString>("cell");
    for (const char *c : {"010-1234-5678",
                          "1012345678",
                          "0111234567",
                          "01012345",
                          "12345678",
                          "02-1234-5678",
                          "031-1234-5678",
                          "(010) 1234 5678",
                          "10-1234-567",
                          "010123456789",
                          "",
                          "abc",
                          "0",
                          "010-0000-0000",
                          "99999999999",
                          "1099999999",
                          "010 1234 5678 ext",
                          "٠١٠١٢٣٤٥٦٧٨",
                          "𝟎𝟏𝟎𝟏𝟐𝟑𝟒𝟓𝟔𝟕𝟖",
                          "010-1234-5678\u00e9"})
        QTest::newRow(c) << QString::fromUtf8(c);
}

void TestSheetImport::pasteFastPathAgreesWithIsMobile()
{
    QFETCH(QString, cell);
    // The cell is tried alone, as the second cell and in both cells, since the cell that is asked
    // first decides which text is the number and which the name.
    for (const QString &text : {cell, QStringLiteral("이름\t") + cell, cell + QStringLiteral("\t") + cell}) {
        const RecipientBatch got = parsePaste(text);
        const RecipientBatch want = referencePaste(text);
        QCOMPARE(got.pairs, want.pairs);
        QCOMPARE(got.valid, want.valid);
        QCOMPARE(got.total, want.total);
    }
}

void TestSheetImport::pasteDialogFile()
{
    // The text takes the way of the paste dialog, pasteDialogText and then parsePaste. The first
    // step has to leave no carriage return behind.
    const QString text = pasteDialogText(QString::fromUtf8(readAll("paste.txt")));
    QVERIFY(!text.contains(QLatin1Char('\r')));
    const RecipientBatch b = parsePaste(text);
    QCOMPARE(b.pairs, P({{"홍길동", "01012345678"},
                         {"이순신", "01022223333"},
                         {"01066667777", "01044445555"},
                         {"", "01088889999"},
                         {"", "01077778888"},
                         {"세 칸", "01055556666"},
                         {"", "01033334444"}}));
    // 13 non-blank lines; "1012345678" and "01012345678" repeat the first number.
    QCOMPARE(b.total, 13);
    // The 9 valid lines less the 2 repeats give the 7 pairs above; the other 4 lines hold no
    // mobile number.
    QCOMPARE(b.valid, 9);
}

void TestSheetImport::longPasteReadInPiecesAgrees()
{
    // Long enough to be read in pieces on several threads and to make its pairs in pieces too;
    // repeats reach back across pieces, and odd lines take the slow path.
    QString text;
    // Reserves room for about six million characters, so the text is not copied again and again
    // while it grows.
    text.reserve(6 << 20);
    for (int i = 0; i < 300000; ++i) {
        const int n = (i % 7 == 3) ? int((qint64(i) * 7919) % 1000) : i; // some come back much later
        if (i % 50 == 0)
            text += QStringLiteral("전각\t０１０") +
                    QString::number(20000000 + n % 300).replace(QLatin1Char('0'), QChar(0xFF10));
        else if (i % 13 == 0)
            text += QStringLiteral("틀림\t02-%1").arg(1000000 + i);
        else if (i % 2)
            text += QStringLiteral("이름%1\t010-%2").arg(i).arg(10000000 + n);
        else
            text += QStringLiteral("010%1\t이름%2").arg(10000000 + n).arg(i);
        // A CR LF now and then must neither count as an extra entry nor leave a CR in a cell.
        text += i % 11 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }
    // Guards the premise of the test: a shorter text might be read in one piece, and then nothing
    // would be learnt about joining pieces.
    QVERIFY(text.size() > (1 << 20));
    const RecipientBatch got = parsePaste(text);
    const RecipientBatch want = referencePaste(text);
    QCOMPARE(got.total, want.total);
    QCOMPARE(got.valid, want.valid);
    // The sizes come first, so a lost or doubled entry shows as two numbers before the long lists
    // are compared.
    QCOMPARE(got.pairs.size(), want.pairs.size());
    // Guards the other premise, that enough pairs remain after the repeats for making them in
    // pieces.
    QVERIFY(got.pairs.size() > 200000);
    QCOMPARE(got.pairs, want.pairs);
}

void TestSheetImport::workbookImport_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QVector<RecipientPair>>("pairs");
    QTest::addColumn<int>("valid");
    QTest::addColumn<int>("total");
    // Six valid rows give five pairs, so one of them repeats a number; the remaining two of the
    // eight have none.
    QTest::newRow("xlsx") << "recipients.xlsx"
                          << P({{"홍길동", "01012345678"},
                                {"이순신", "01022223333"},
                                {"01066667777", "01044445555"},
                                {"강감찬", "01012345679"},
                                {"", "01088889999"}})
                          << 6 << 8;
    // Three of the 304 entries are valid; the other 301 still count in total.
    QTest::newRow("xls")
        << "recipients.xls"
        << P({{"홍길동", "01012345678"}, {"이순신", "01022223333"}, {"강감찬", "01012345679"}}) << 3 << 304;
    // A date (1989-05-12), an amount (1234.5678, plain and grouped) and a truth value are never
    // numbers, whatever their digits; beside them the text or whole number is the recipient, and
    // a whole number alone still is one.
    QTest::newRow("xlsx dates, amounts, truth values") << "import_values.xlsx"
                                                       << P({{"1989-05-12 00:00:00", "01012345678"},
                                                             {"True", "01022223333"},
                                                             {"1989-05-12 00:00:00", "01033334444"},
                                                             {"이름", "01087654321"}})
                                                       << 4 << 7;
    // Numbers and counts match the .xlsx before it. The names differ because they are the display
    // texts of the cells: a date without a time of day, and 1 instead of True.
    QTest::newRow("xls dates, amounts, truth values") << "import_values.xls"
                                                      << P({{"1989-05-12", "01012345678"},
                                                            {"1", "01022223333"},
                                                            {"1989-05-12", "01033334444"},
                                                            {"이름", "01087654321"}})
                                                      << 4 << 7;
    // The total of 4 is the heading row and the three rows below it. One row has numbers in both
    // cells: 010-1234-5678 comes first and gives the number, and 1012345678 stays as the name,
    // just as it is displayed.
    QTest::newRow("Excel 5/95") << "biff5.xls" << P({{"1012345678", "01012345678"}}) << 1 << 4;
    // Rows with nothing in them (a formatted empty cell, empty text) are no entries; a row with a
    // value only past the first two columns is one, without a number.
    for (const char *file : {"sparse_rows.xlsx", "sparse_rows.xls"})
        QTest::newRow(file) << file << P({{"홍길동", "01012345678"}, {"이순신", "01022223333"}}) << 2 << 3;
}

void TestSheetImport::workbookImport()
{
    QFETCH(QString, file);
    QFETCH(QVector<RecipientPair>, pairs);
    QFETCH(int, valid);
    QFETCH(int, total);
    RecipientBatch b;
    // QtTest would report an escaping SheetError without its reason; caught here, its description
    // becomes the failure message.
    try {
        b = importRecipients(fixture(file.toUtf8().constData()));
    } catch (const SheetError &e) {
        QFAIL(qPrintable(e.description()));
    }
    QCOMPARE(b.pairs, pairs);
    QCOMPARE(b.valid, valid);
    QCOMPARE(b.total, total);
}

void TestSheetImport::oneColumnHeadingCountsAsWrongNumber()
{
    const RecipientBatch b = importRecipients(fixture("one_column.xlsx"));
    // The heading row is read like the others. Having no number, it adds no pair and raises only
    // total, to 4 for 3 valid rows.
    QCOMPARE(b.pairs, P({{"", "01011112222"}, {"", "01033334444"}, {"", "01012345678"}}));
    QCOMPARE(b.valid, 3);
    QCOMPARE(b.total, 4);
}

void TestSheetImport::emptyAndNumberlessFiles()
{
    // A workbook and a CSV without data have to fail alike, with the same kind and the same
    // message.
    for (const char *name : {"empty.xlsx", "empty.csv"}) {
        try {
            importRecipients(fixture(name));
            QFAIL(name);
        } catch (const SheetError &e) {
            QCOMPARE(e.kind(), ErrorKind::Empty);
            QCOMPARE(e.description(), QStringLiteral("파일에 데이터가 없습니다."));
        }
    }
    // Rows without a mobile number are no error: the list is empty, and total still tells that 2
    // entries were read.
    const RecipientBatch b = importRecipients(fixture("no_mobile.xlsx"));
    QVERIFY(b.pairs.isEmpty());
    QCOMPARE(b.total, 2);
}

void TestSheetImport::csvDetectionAndLog()
{
    QStringList lines;
    // The level goes in front of the line, so one comparison checks both. The sink holds lines by
    // reference, so lines has to outlive the imports that use it.
    const LogSink log = [&](LogLevel level, const QString &line) {
        lines << (level == LogLevel::Info ? QStringLiteral("I ") : QStringLiteral("E ")) + line;
    };
    // The Korean line comes after 3,000 ASCII lines: detection must still see it.
    const RecipientBatch b = importRecipients(fixture("recipients_cp949.csv"), log);
    // Comparing the whole list also shows that the import logs this one line and nothing else.
    QCOMPARE(lines, QStringList{QStringLiteral("I [인코딩 감지] cp949 (신뢰도: 1.00)")});
    QCOMPARE(b.total, 3002);
    QCOMPARE(b.pairs.size(), 3002);
    // Indexes 3000 and 3001 are the entries after the ASCII lines. There are as many pairs as
    // entries, so no repeat has shifted the positions.
    QCOMPARE(b.pairs[3000], (RecipientPair{QStringLiteral("홍길동"), QStringLiteral("01099998888")}));
    QCOMPARE(b.pairs[3001], (RecipientPair{QStringLiteral("김영희"), QStringLiteral("01077776666")}));

    // Without this, the next comparison would also see the line of the first import.
    lines.clear();
    importRecipients(fixture("utf8.csv"), log);
    QCOMPARE(lines, QStringList{QStringLiteral("I [인코딩 감지] utf-8 (신뢰도: 1.00)")});

    // Here the guess is checked by itself, with no import or log line in between.
    const EncodingGuess g = detectEncoding(readAll("cp949.csv"));
    QVERIFY(g.found);
    QCOMPARE(g.name, QStringLiteral("cp949"));
    QCOMPARE(g.confidence(), 1.0);
}

void TestSheetImport::shortCsvDetection_data()
{
    // A few short lines are too little for the detector's statistics; the encoding must still
    // come out right, or the names are garbled.
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("firstName");
    // The bytes are given in hex so that neither the encoding of this source nor an editor can
    // change them.
    QTest::newRow("cp949: one one-syllable name") << QByteArray("b1e82c30313031313131323232320a") << "cp949"
                                                  << "김";
    QTest::newRow("cp949: two short lines")
        << QByteArray("c3d62c30313039393939383838380ac1a42c30313038383838373737370a") << "cp949"
        << "최";
    QTest::newRow("cp949: one line") << QByteArray("c0ceb4d9c8a32c30313032343332363839360a") << "cp949"
                                     << "인다호";
    QTest::newRow("cp949: with a memo")
        << QByteArray("bcd22c30313033373539363138362cb1b3c8b80ac1d6b5bf2c30313033313635353435320a") << "cp949"
        << "소";
    QTest::newRow("cp949: a syllable beyond KS X 1001")
        << QByteArray("8c63b9e6b0a2c7cf2c30313031323334353637380a") << "cp949"
        << "똠방각하";
    // Bytes that CP949 would also read, as syllables mixed with Hanja, or (Shift_JIS) as syllables.
    QTest::newRow("gb2312 stays Chinese")
        << QByteArray(
               "cdf5d0a1c3f72c30313031323334353637380ac0eebbaa2c30313032323232333333332cc5f3d3d10ad5c5ce"
               "b02c30313033333333343434340a")
        << "gb18030"
        << "王小明";
    // Such rows are the counterweight to the Korean ones: a preference for CP949 that went too far
    // would fail here and in the Greek row at the end.
    QTest::newRow("shift_jis stays Japanese")
        << QByteArray("8e52936391be98592c30313031323334353637380a9363928689d48e712c30313032323232333333330a")
        << "shift_jis"
        << "山田太郎";
    // Hanja beside Hangul: CP949 reads both, each word in one script, where the detector's
    // Greek or Chinese reading would garble every name.
    QTest::newRow("cp949: Hanja names beside Hangul names")
        << QByteArray(
               "c0ccb8a72cc0fcc8ad2cc7d1c0da0ab1e8c3b6bcf62c3031302d313233342d353637382cd1d1f4c9e2aa0ac0cc"
               "bfb5c8f12c3031302d323232322d333333332cd7dde7c8fdef0a")
        << "cp949"
        << "김철수";
    QTest::newRow("cp949: a Hanja name first")
        << QByteArray("d1d1f4c9e2aa2c30313031323334353637382cb1e8c3b6bcf60a") << "cp949"
        << "金哲洙";
    // The first name is in Hangul here and is the one compared; the Hanja after it bear on the
    // result through the choice of encoding.
    QTest::newRow("cp949: Hanja before a particle")
        << QByteArray("b1e8c3b6bcf62c30313031323334353637382cf9dbcfd0c0c720d3def9cadfe60a") << "cp949"
        << "김철수";
    QTest::newRow("cp949: Hanja names with a title")
        << QByteArray(
               "c0ccb8a72cc0fcc8ad0ad1d1f4c9e2aabebe2c30313031323334353637380ad7dde7c8fdefb4d42c3031303232"
               "3232333333330a")
        << "cp949"
        << "金哲洙씨";
    QTest::newRow("iso-8859-7 stays Greek")
        << QByteArray("c1ebddeee1ede4f1eff22c30313031323334353637380a") << "iso-8859-7"
        << "Αλέξανδρος";
}

void TestSheetImport::shortCsvDetection()
{
    QFETCH(QByteArray, hex);
    QFETCH(QString, encoding);
    QFETCH(QString, firstName);
    QStringList lines;
    const LogSink log = [&](LogLevel, const QString &line) { lines << line; };
    const RecipientBatch b = importRecipientsData(QByteArray::fromHex(hex), FileKind::Csv, log);
    // Compared before the name, so a failure tells which encoding was picked instead of showing
    // just a garbled name. Full confidence is expected even for a few bytes.
    QCOMPARE(lines, QStringList{QStringLiteral("[인코딩 감지] %1 (신뢰도: 1.00)").arg(encoding)});
    // first() must not be called on an empty list, so this check has to come before it.
    QVERIFY(!b.pairs.isEmpty());
    QCOMPARE(b.pairs.first().name, firstName);
}

void TestSheetImport::csvUndecodableReportsError()
{
    QStringList lines;
    const LogSink log = [&](LogLevel, const QString &line) { lines << line; };
    try {
        importRecipients(fixture("undecodable.csv"), log);
        QFAIL("imported undecodable bytes");
    } catch (const SheetError &e) {
        QCOMPARE(e.kind(), ErrorKind::Encoding);
    }
    // The guess has to be logged even though the import then throws. Which encoding it names is
    // left open; just the start of the line is fixed.
    QVERIFY(!lines.isEmpty());
    QVERIFY(lines.first().startsWith(QStringLiteral("[인코딩 감지] ")));
    // The confidence has to stay below 1, which sets this guess apart from the 1.00 of the files
    // that import.
    const double confidence = detectEncoding(readAll("undecodable.csv")).confidence();
    QVERIFY(confidence >= 0.0 && confidence < 1.0);
}

void TestSheetImport::hanjaAndChineseLists_data()
{
    // Korean lists with Hanja read as Korean, whatever the detector says of them; Chinese lists
    // stay Chinese. lastCell is the last cell of the file as the merge tab reads it ("" when the
    // merge tab's own order of encodings does not read that file as its language).
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("lastCell");
    QTest::newRow("Hanja company names and surnames")
        << "hanja_names_cp949.csv"
        << "cp949" << QStringList{"金星電子 고객", "(주)金星 고객", "崔 고객"} << "010-3456-7890";
    QTest::newRow("the same, longer (detected as GB18030)")
        << "hanja_names_long_cp949.csv"
        << "cp949" << QStringList{"大韓物産 고객", "(주)韓國 고객", "鄭 고객",       "東亞製藥 고객",
                                  "(주)三星 고객", "姜 고객",       "現代建設 고객", "(주)光明 고객",
                                  "趙 고객",       "國民銀行 고객", "(주)東洋 고객", "尹 고객"}
        << "010-4555-6666";
    // The names are in Hangul and the Hanja stand in other columns, so looking at the names alone
    // would not test the choice.
    QTest::newRow("addresses and memos mostly in Hanja")
        << "hanja_address_cp949.csv"
        << "cp949" << QStringList{"대표", "사장님", "고객", "과장"} << "謹弔";
    QTest::newRow("a memo column mixing Hanja and Hangul")
        << "hanja_memo_cp949.csv"
        << "cp949" << QStringList{"김", "이", "박", "최"} << "年末 膳物 發送";
    QTest::newRow("simplified Chinese in GB18030")
        << "chinese_gb18030.csv"
        << "gb18030" << QStringList{"王小明", "李华", "张伟", "刘洋"} << "";
    // Both Chinese lists leave lastCell empty, which skips the second reading in the test, so they
    // check the import alone.
    QTest::newRow("traditional Chinese in Big5")
        << "chinese_big5.csv"
        << "big5" << QStringList{"王小明", "李華", "張偉", "劉洋"} << "";
}

void TestSheetImport::hanjaAndChineseLists()
{
    QFETCH(QString, file);
    QFETCH(QString, encoding);
    QFETCH(QStringList, names);
    QFETCH(QString, lastCell);
    QStringList lines;
    const LogSink log = [&](LogLevel, const QString &line) { lines << line; };
    const RecipientBatch b = importRecipients(fixture(file.toLatin1().constData()), log);
    QCOMPARE(lines, QStringList{QStringLiteral("[인코딩 감지] %1 (신뢰도: 1.00)").arg(encoding)});
    QStringList got;
    for (const RecipientPair &p : b.pairs)
        got << p.name;
    // This compares the order and the number of the names too, so a row lost on the way shows
    // here.
    QCOMPARE(got, names);
    // The merge tab's reader is run on the same file, because it chooses the encoding in its own
    // way. The last cell of the last row shows that the decoding held to the end.
    if (!lastCell.isEmpty()) {
        const Table t = readTable(fixture(file.toLatin1().constData()));
        QVERIFY(!t.rows.isEmpty());
        QCOMPARE(t.rows.last().last(), lastCell);
    }
}

void TestSheetImport::listsOfEveryLength_data()
{
    // Seeded lists of 1 to 30 rows in each shape, from pools of names, places and memos: every
    // one must come out in its own encoding with its names intact. Korean: 0 Hanja companies and
    // surnames beside Hangul, 1 titles with Hanja addresses and memos, 2 Hanja names, 3 Hangul
    // names with those addresses and memos. Chinese: 0 names and companies, 1 and 3 names with
    // addresses and memos, 2 names.
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("shape");
    // Three encodings by four shapes give 12 rows. A shape number means different lists in Korean
    // and in Chinese, so it has a meaning only together with the encoding.
    for (const char *encoding : {"cp949", "gb18030", "big5"})
        for (int shape = 0; shape < 4; ++shape)
            QTest::addRow("%s, shape %d", encoding, shape) << QString::fromLatin1(encoding) << shape;
}

void TestSheetImport::listsOfEveryLength()
{
    QFETCH(QString, encoding);
    QFETCH(int, shape);
    // The two strings are used as lists of single characters, so each character has to fit in one
    // UTF-16 unit. The other pools hold whole texts.
    struct Pools
    {
        QString surnames, given;
        QStringList companies, places, memos;
    };
    // The empty memo at the end of the last pool gives some lines an empty last field after their
    // final comma.
    const Pools korean{QStringLiteral("김이박최정강조윤장임한오서신권황"),
                       QStringLiteral("민서준지현우진호영수정은희경미숙철훈석재동규상태윤주원혁빈"),
                       {QStringLiteral("金星電子"), QStringLiteral("大韓物産"), QStringLiteral("東亞製藥"),
                        QStringLiteral("現代建設"), QStringLiteral("光明産業"), QStringLiteral("國民銀行")},
                       {QStringLiteral("大韓民國 서울特別市 中區"), QStringLiteral("釜山廣域市 海雲臺區"),
                        QStringLiteral("京畿道 水原市"), QStringLiteral("서울시 강남구 역삼동")},
                       {QStringLiteral("祝 開業"), QStringLiteral("祝 發展"),
                        QStringLiteral("本社 營業部 담당"), QStringLiteral("新規 顧客"),
                        QStringLiteral("연락 요망"), QString()}};
    // The three empty pools are never picked from: shape 2 takes names from this set and nothing
    // else, and shape 0 takes just its surnames. A pick from an empty list would be a division by
    // zero.
    const Pools hanjaNames{QStringLiteral("金李朴崔鄭姜趙尹張林韓吳徐申權"),
                           QStringLiteral("哲洙英姬敏秀智友永浩鎭賢俊瑞宇熙恩貞成慧京美淑"),
                           {},
                           {},
                           {}};
    const Pools simplified{
        QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑"),
        QStringLiteral("伟芳娜秀敏静丽强磊军洋勇艳杰娟涛明超霞平刚英华玉兰萍红"),
        {QStringLiteral("科技公司"), QStringLiteral("贸易公司")},
        {QStringLiteral("北京市朝阳区"), QStringLiteral("上海市浦东新区"), QStringLiteral("广州市天河区")},
        {QStringLiteral("老客户"), QStringLiteral("已联系"), QStringLiteral("需要回访"), QString()}};
    const Pools traditional{
        QStringLiteral("王李張劉陳楊黃趙吳周徐孫馬朱胡郭何高林羅鄭"),
        QStringLiteral("偉芳娜秀敏靜麗強磊軍洋勇艷傑娟濤明超霞平剛英華玉蘭萍紅"),
        {QStringLiteral("科技公司"), QStringLiteral("貿易公司")},
        {QStringLiteral("台北市大安區"), QStringLiteral("新北市板橋區"), QStringLiteral("高雄市前鎮區")},
        {QStringLiteral("老客戶"), QStringLiteral("已聯繫"), QStringLiteral("需要回訪"), QString()}};
    const bool isKorean = encoding == QLatin1String("cp949");
    // Only Korean changes its pools with the shape; the Chinese ones follow from the encoding
    // alone.
    const Pools &pools = isKorean                            ? (shape == 2 ? hanjaNames : korean)
                         : encoding == QLatin1String("big5") ? traditional
                                                             : simplified;
    QTextCodec *codec =
        QTextCodec::codecForName(encoding == QLatin1String("cp949") ? "CP949" : encoding.toLatin1());
    // codecForName gives null for an encoding that Qt does not support, so the test has to stop
    // before the pointer is used.
    QVERIFY(codec);
    // The seed differs for each of the 12 test rows, because the encoding names have 5, 7 and 4
    // letters: cp949 with shape 1 gives 1000 + 7 + 5 = 1012.
    std::mt19937 random(uint32_t(1000 + shape * 7 + encoding.size()));
    // Takes the remainder of the raw generator instead of using a standard distribution, whose
    // results may differ between libraries; the sequence of mt19937 itself is fixed by the
    // standard.
    auto pick = [&](const auto &list) { return list[int(random() % uint32_t(list.size()))]; };
    // One generator runs through the six sizes, so a change in the number of picks for one list
    // changes the lists after it.
    for (const int rows : {1, 2, 3, 5, 10, 30}) {
        QStringList names, lines;
        for (int r = 0; r < rows; ++r) {
            QString name = QString(pick(pools.surnames)) + pick(pools.given);
            // About half of the names get a second given-name character.
            if (random() % 2)
                name += pick(pools.given);
            // This replaces the name built above, but the picks made for it have already moved the
            // generator on.
            if (isKorean && shape == 0) // Hanja companies and surnames beside Hangul
                name = random() % 2 ? pick(korean.companies) + QStringLiteral(" 고객")
                                    : QString(pick(hanjaNames.surnames)) + QStringLiteral(" 고객");
            if (!isKorean && shape == 0 && random() % 2)
                name = pick(pools.companies);
            // With the same name on each row, the encoding has to be told from the other columns,
            // and the rows differ by their numbers.
            if (isKorean && shape == 1) // titles for names: the Hanja are in the address and memo
                name = QStringLiteral("고객");
            // Using r makes each number distinct, from 010-1000-2000 for row 0 to 010-1029-2203
            // for row 29. A repeated number would be merged into one pair, and the names would no
            // longer match.
            QString line = name + QStringLiteral(",010-%1-%2").arg(1000 + r).arg(2000 + r * 7);
            if (shape == 1 || shape == 3)
                line += QLatin1Char(',') + pick(pools.places) + QLatin1Char(',') + pick(pools.memos);
            names << name;
            lines << line;
        }
        // A character that the encoding lacks would be replaced here, and a name with it would
        // fail the comparison below, so the pools have to stay within what their encoding can
        // write.
        const QByteArray bytes =
            codec->fromUnicode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        // The log is new for each size, so one line is expected each time.
        QStringList log;
        RecipientBatch b;
        // The message carries the number of rows, because the name of the test row tells just the
        // encoding and the shape.
        try {
            b = importRecipientsData(bytes, FileKind::Csv,
                                     [&](LogLevel, const QString &line) { log << line; });
        } catch (const SheetError &e) {
            QFAIL(qPrintable(QStringLiteral("%1 rows: %2").arg(rows).arg(e.description())));
        }
        QCOMPARE(log, QStringList{QStringLiteral("[인코딩 감지] %1 (신뢰도: 1.00)").arg(encoding)});
        QStringList got;
        for (const RecipientPair &p : b.pairs)
            got << p.name;
        QCOMPARE(got, names);
    }
}

// Needs no display, since it runs the slots under a QCoreApplication. The .moc include has to
// follow the class, as the generated code uses its full definition.
QTEST_GUILESS_MAIN(TestSheetImport)
#include "test_sheet_import.moc"
