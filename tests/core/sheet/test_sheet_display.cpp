// The merge tab's reading of files: display texts of every kind of cell, headings, date systems,
// the first worksheet, CSV quoting and encodings.
#include "core/sheet/detail.h"
#include "core/sheet/sheet.h"

#include <QtTest>

using namespace core::sheet;

// Lets QFETCH and the test columns carry a table's rows as one value. The macro specializes a Qt
// template, so it has to stay at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QVector<QStringList>)

namespace {

// The macro has to expand to a string literal, since it is joined with the slash at compile time.
// Names are taken as Latin-1, so a fixture name with Korean letters would come out wrong.
QString fixture(const char *name)
{
    return QStringLiteral(PLUMORA_SHEET_FIXTURES "/") + QLatin1String(name);
}

// The value column of the row whose first cell is label.
QString valueOf(const Table &t, const QString &label, int col = 1)
{
    // The first row with the label wins, so a label looked up here has to be unique in its
    // fixture. Both lookups go through value(), which gives an empty text where a row is too
    // short.
    for (const QStringList &r : t.rows)
        if (r.value(0) == label)
            return r.value(col);
    // A missing row gives a visible marker instead of an empty text; otherwise rows that expect
    // "", such as "formula uncached", would pass even if the reader had dropped them.
    return QStringLiteral("<no row %1>").arg(label);
}

} // namespace

// The tests read a fixture, or bytes in memory, into a Table and compare its texts, headings or
// source row numbers; numberTexts and dateFormats call the helpers in detail directly instead.
// QtTest runs a slot once for each row that its _data partner adds. No test depends on another:
// the tables are local, and the two static ones are const.
class TestSheetDisplay : public QObject
{
    Q_OBJECT

private slots:
    void xlsxCells_data();
    void xlsxCells();
    void xlsxShape();
    void xlsCells_data();
    void xlsCells();
    void xlsShape();
    void dateSystem1904();
    void firstWorksheetInWorkbookOrder();
    void prefixedXml();
    void numberTexts_data();
    void numberTexts();
    void dateFormats_data();
    void dateFormats();
    void csvQuotingInEachEncoding_data();
    void csvQuotingInEachEncoding();
    void csvHeadings();
    void csvRowNumbers_data();
    void csvRowNumbers();
    void csvUndecodable();
    void contentDecidesOverName();
    void workbooksOfOtherPrograms_data();
    void workbooksOfOtherPrograms();
    void strayValueFarRight();
};

// The label is both the name of the test row and the key that valueOf looks up in the first
// column. The expected texts show how the number format steers the display: 1234 stays plain under
// a general format but turns into 1,234 under one with a comma, and a day number turns into a date
// with its time of day.
void TestSheetDisplay::xlsxCells_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    const char *rows[][2] = {
        {"comma whole", "1,234"},
        {"comma whole float", "1,234"},
        {"comma fraction", "1,234.50"},
        {"comma two decimals", "1,234,567.12"},
        {"comma custom", "-9,876,543"},
        {"general whole", "1234"},
        {"general fraction", "1234.5"},
        {"general phone", "1012345678"},
        {"general exponent whole", "1012345678"},
        {"general tenth", "0.1"},
        {"general tiny", "1e-05"},
        {"general small", "0.0001"},
        {"general big", "100000000000000000000"},
        {"general negative", "-0.5"},
        {"date", "2024-01-15 00:00:00"},
        {"datetime", "2024-01-15 09:30:00"},
        {"time", "09:30:00"},
        {"time midnight", "00:00:00"},
        {"quoted d is no date", "5"},
        {"escaped d is no date", "5"},
        {"bracket is no date", "2.5"},
        {"elapsed", "36:00:00"},
        {"korean date", "2024-01-15 00:00:00"},
        {"locale date", "2024-01-15 00:00:00"},
        {"early 1900 date", "1900-02-28 00:00:00"},
        {"after the leap day", "1900-03-01 00:00:00"},
        {"text format number", "42"},
        {"percent", "0.25"},
        {"bool true", "True"},
        {"bool false", "False"},
        {"bool comma", "1"},
        {"error", "#N/A"},
        {"formula number", "2"},
        {"formula comma", "2,469"},
        {"formula text", "ab"},
        {"formula bool", "True"},
        {"formula error", "#DIV/0!"},
        {"formula date", "2024-01-15 00:00:00"},
        {"formula uncached", ""},
        {"inline", "인라인"},
        {"inline rich", "굵게"},
        {"inline empty", ""}, // not the inline text of the cell before it
        {"entities", "<a> & 한글"},
        {"escape", "줄\r바꿈_x0041_"},
        {"cdata", "<&>"},
        {"rich shared", "홍길동 "},
        {"empty shared", ""},
        {"styled empty", ""},
        {"cells without r", "7"},
    };
    // The literals are UTF-8 bytes, so both go through fromUtf8; taken as Latin-1, the Korean
    // texts would be garbled.
    for (const auto &r : rows)
        QTest::newRow(r[0]) << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]);
}

void TestSheetDisplay::xlsxCells()
{
    // Static, because this function runs once for each label and would otherwise parse the
    // workbook each time. If readTable throws, the variable stays uninitialized and the next label
    // tries again.
    static const Table t = readTable(fixture("display.xlsx"));
    QFETCH(QString, label);
    QFETCH(QString, expected);
    QCOMPARE(valueOf(t, label), expected);
}

void TestSheetDisplay::xlsxShape()
{
    const Table t = readTable(fixture("display.xlsx"));
    // Third heading has no cell: unnamed; repeated headings stay as they are in workbooks.
    QCOMPARE(t.headings, (QStringList{"종류", "값", "제목없음: 2", "비고", "비고"}));
    // Short rows are filled up to the width of the headings, so a column number that is valid for
    // the headings is valid in each row.
    for (const QStringList &r : t.rows)
        QCOMPARE(r.size(), t.headings.size());
    // xlsxCells checks column 1 of this row; here the cell after it has to land in column 2, so
    // cells that carry no position of their own are placed one after another.
    QCOMPARE(valueOf(t, "cells without r", 2), QStringLiteral("다음"));
    // The row without cells in the middle is kept, empty; the last row follows it.
    QCOMPARE(t.rows.last().first(), QStringLiteral("after a gap"));
    // Joining the cells tests the whole row at once: the result is empty only if each cell is.
    QVERIFY(t.rows[t.rows.size() - 2].join(QString()).isEmpty());
}

// The same kinds of cells show differently here than in .xlsx: a date has no time of day, truth
// values are 1 and 0, and errors are bare numbers. A date-formatted value outside the range of
// dates falls back to a float text, as in -5.0 and 3000000.0.
void TestSheetDisplay::xlsCells_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    const char *rows[][2] = {
        {"comma whole", "1,234"},
        {"comma fraction", "1,234.50"},
        {"comma custom", "-9,876,543"},
        {"general whole", "1012345678"},
        {"general fraction", "0.1"},
        {"general tiny", "1e-05"},
        {"rk integer", "126543209"},
        {"date", "2024-01-15"},
        {"date custom", "2024-01-15"},
        {"date locale id", "2024-01-15"},
        {"date negative", "-5.0"},
        {"date too large", "3000000.0"},
        {"time", "09:30:00"},
        {"quoted d is no date", "5"},
        {"bool true", "1"},
        {"bool false", "0"},
        {"error", "42"},
        {"formula number", "2,469"},
        {"formula string", "계산된 글"},
        {"formula bool", "1"},
        {"formula error", "7"},
        {"formula empty", ""},
        {"label", "레이블"},
        {"rstring", "rich"},
        {"blank", ""},
        {"mulblank", ""},
        {"mulrk", "7"},
        {"after rich", "끝"},
    };
    for (const auto &r : rows)
        QTest::newRow(r[0]) << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]);
}

void TestSheetDisplay::xlsCells()
{
    // Read once and shared by the labels, as in xlsxCells.
    static const Table t = readTable(fixture("display.xls"));
    QFETCH(QString, label);
    QFETCH(QString, expected);
    QCOMPARE(valueOf(t, label), expected);
}

void TestSheetDisplay::xlsShape()
{
    const Table t = readTable(fixture("display.xls"));
    // Empty text and no cell alike are unnamed in .xls headings.
    QCOMPARE(t.headings, (QStringList{"종류", "값", "제목없음: 2", "제목없음: 3", "비고"}));
    // xlsCells finds 7 in column 1 of this row; the 9 two columns further on shows that the values
    // of one multi-cell record are spread over their own columns.
    QCOMPARE(valueOf(t, "mulrk", 3), QStringLiteral("9"));
    // Strings continued over CONTINUE records, one switching to two-byte characters, rich runs.
    QCOMPARE(valueOf(t, "long latin"), QString(500, QLatin1Char('L')));
    // Four syllables a hundred times make 400 characters. A join in the wrong place, or a part
    // read in the wrong character width, would shift or garble the text after it.
    QCOMPARE(valueOf(t, "long korean"), QStringLiteral("가나다라").repeated(100));
    // The formatting runs stored with a rich string are not text: the 2 syllables and 280 letters
    // have to come out with nothing added.
    QCOMPARE(valueOf(t, "rich sst"), QStringLiteral("리치") + QString(280, QLatin1Char('R')));
    // Rows of a later sheet must not be appended to those of the first.
    for (const QStringList &r : t.rows)
        QVERIFY(r.value(0) != QLatin1String("second sheet"));
}

// Both fixtures count days from 1904. By that count 2024-01-15 is day 43844, which is 1,462 less
// than the 45306 of the 1900 count, so a reader that missed the workbook's setting would show
// 2020-01-14.
void TestSheetDisplay::dateSystem1904()
{
    const Table x = readTable(fixture("date1904.xlsx"));
    QCOMPARE(x.rows.value(0).value(0), QStringLiteral("2024-01-15 00:00:00"));
    // Half a day in the fraction becomes noon, untouched by the shift of the day count.
    QCOMPARE(x.rows.value(1).value(0), QStringLiteral("2024-01-15 12:00:00"));
    // The small .xls keeps its stream in the compound file's mini stream.
    const Table b = readTable(fixture("date1904.xls"));
    QCOMPARE(b.headings, QStringList{"날짜"});
    QCOMPARE(b.rows.value(0).value(0), QStringLiteral("2024-01-15"));
}

void TestSheetDisplay::firstWorksheetInWorkbookOrder()
{
    const Table t = readTable(fixture("order.xlsx"));
    // The cell's text names a sheet part, so it tells which sheet was read: sheet2.xml has to come
    // first although its number does not suggest it.
    QCOMPARE(t.rows.value(0).value(0), QStringLiteral("sheet2.xml"));
}

void TestSheetDisplay::prefixedXml()
{
    const Table t = readTable(fixture("prefixed.xlsx"));
    // Headings, a text and a number are checked together, because each depends on element names
    // being matched whatever their namespace prefix.
    QCOMPARE(t.headings, (QStringList{"이름", "번호"}));
    QCOMPARE(t.rows.value(0), (QStringList{"김", "1012345678"}));
}

// The three text columns are the expected results of three functions for one value: whole digits
// or the shortest text, grouped digits with two decimals for fractions, and the form that Python
// prints for a float.
void TestSheetDisplay::numberTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("grouped");
    QTest::addColumn<QString>("python");
    QTest::newRow("whole") << 1234.0 << "1234"
                           << "1,234"
                           << "1234.0";
    QTest::newRow("fraction") << 1234.5 << "1234.5"
                              << "1,234.50"
                              << "1234.5";
    // 0.125 is exact in binary, so cutting it to two decimals is a true tie. The expected 0.12
    // goes to the even digit; rounding halves up would give 0.13.
    QTest::newRow("rounding up") << 0.125 << "0.125"
                                 << "0.12"
                                 << "0.125";
    // The shortest text still needs 17 digits here, since fewer would read back as a different
    // double. The two decimals of the grouped form hide the noise.
    QTest::newRow("float noise") << 0.30000000000000004 << "0.30000000000000004"
                                 << "0.30"
                                 << "0.30000000000000004";
    // The plain and grouped texts drop the sign of a negative zero, while the Python form keeps
    // it.
    QTest::newRow("negative zero") << -0.0 << "0"
                                   << "0"
                                   << "-0.0";
    QTest::newRow("million fraction") << -1234567.891 << "-1234567.891"
                                      << "-1,234,567.89"
                                      << "-1234567.891";
    QTest::newRow("below 1e-4") << 0.00012 << "0.00012"
                                << "0.00"
                                << "0.00012";
    // Below 0.0001 Python changes to an exponent of at least two digits, and the plain text
    // follows it; the 0.00012 above is still written out. Two decimals leave nothing of either
    // value.
    QTest::newRow("exponent") << 2.5e-07 << "2.5e-07"
                              << "0.00"
                              << "2.5e-07";
    // The plain and grouped texts write a whole number out in full, while the Python form turns to
    // an exponent from 1e16 on. A double holds 1e22 exactly, so the zeros are true digits.
    QTest::newRow("huge whole") << 1e22 << "10000000000000000000000"
                                << "10,000,000,000,000,000,000,000"
                                << "1e+22";
    // The literal is 2^53 + 1, which a double cannot hold, so it is already rounded to
    // 9007199254740992 when the functions get it. It lies below 1e16, so the Python form has no
    // exponent yet.
    QTest::newRow("under 1e16") << 9007199254740993.0 << "9007199254740992"
                                << "9,007,199,254,740,992"
                                << "9007199254740992.0";
}

void TestSheetDisplay::numberTexts()
{
    QFETCH(double, value);
    QFETCH(QString, plain);
    QFETCH(QString, grouped);
    QFETCH(QString, python);
    QCOMPARE(detail::wholeOrShortest(value), plain);
    QCOMPARE(detail::groupedNumber(value), grouped);
    QCOMPARE(detail::pythonFloatText(value), python);
}

// The two flags are independent, as the last row shows with both set. Date letters do not count in
// quotes, after a backslash, underscore or asterisk, or in a colour or locale tag.
void TestSheetDisplay::dateFormats_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("date");
    QTest::addColumn<bool>("comma");
    QTest::newRow("general") << "General" << false << false;
    QTest::newRow("grouped") << "#,##0.00" << false << true;
    QTest::newRow("iso date") << "yyyy-mm-dd" << true << false;
    QTest::newRow("time") << "h:mm:ss AM/PM" << true << false;
    QTest::newRow("quoted letters") << "0\" dms\"" << false << false;
    QTest::newRow("escaped letter") << "0\\h" << false << false;
    QTest::newRow("padding") << "0_m" << false << false;
    QTest::newRow("fill") << "0*s" << false << false;
    // The d in [Red] would make this a date if the tag were read like the rest of the code.
    QTest::newRow("colour") << "[Red]0" << false << false;
    QTest::newRow("locale tag") << "[$-412]yyyy\"년\"" << true << false;
    QTest::newRow("currency tag") << "[$₩-412]#,##0" << false << true;
    // Brackets around hours mean elapsed time; such a format counts as a date here although it
    // measures a duration.
    QTest::newRow("elapsed hours") << "[hh]:mm" << true << false;
    // Semicolons part the sections and the first one decides, so the d in the second does not
    // count.
    QTest::newRow("second section only") << "0;[Red]d" << false << false;
    QTest::newRow("date with comma") << "mmmm d, yyyy" << true << true;
}

void TestSheetDisplay::dateFormats()
{
    QFETCH(QString, code);
    QFETCH(bool, date);
    QFETCH(bool, comma);
    // The classifier takes the code as UTF-8 bytes, so the won sign and the Korean letter in the
    // codes above arrive as several bytes each.
    const detail::NumberFormat f = detail::classifyFormat(code.toStdString());
    QCOMPARE(f.date, date);
    QCOMPARE(f.comma, comma);
}

// The three files hold the same table in different bytes, so one set of expectations serves them.
void TestSheetDisplay::csvQuotingInEachEncoding_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("utf-8") << "utf8.csv";
    QTest::newRow("utf-8 with BOM") << "utf8_bom.csv";
    // 똠 has no syllable code in KS X 1001 and needs the extension that CP949 adds, so a plain
    // EUC-KR decoder would fail on the second row.
    QTest::newRow("cp949 with UHC syllable") << "cp949.csv";
}

void TestSheetDisplay::csvQuotingInEachEncoding()
{
    QFETCH(QString, file);
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid while fixture uses it.
    const Table t = readTable(fixture(file.toUtf8().constData()));
    QCOMPARE(t.headings, (QStringList{"이름", "전화", "메모, 쉼표"}));
    // The blank line is skipped; quotes, commas and line breaks stay inside their field.
    QCOMPARE(t.rows.size(), 3);
    QCOMPARE(t.rows[0], (QStringList{"홍길동", "010-1234-5678", "따옴표 \"안\" 줄\n바꿈"}));
    // The number without its leading zero stays as the file has it, and the empty last field still
    // counts as a cell.
    QCOMPARE(t.rows[1], (QStringList{"똠방각하", "1012345678", ""}));
    // A line whose first fields are empty is not a blank line, so its row is kept at full width.
    QCOMPARE(t.rows[2], (QStringList{"", "", "빈 칸"}));

    const Table k = readTable(fixture("euckr.csv"));
    // This file has other contents, so it is checked apart from the data rows, once more with each
    // of them.
    QCOMPARE(k.rows.value(0), (QStringList{"김철수", "01011112222"}));
}

void TestSheetDisplay::csvHeadings()
{
    // Empty headings are unnamed by index, repeats get ".1", ".2" past names already taken, and a
    // row longer than the headings widens the table with unnamed columns.
    const Table t = readTable(fixture("headings.csv"));
    // 이름.1.1 shows a clash: the first repeat of 이름 has taken 이름.1, so a column that is headed 이름.1
    // itself has to move on in turn. The next repeat of 이름 gets 이름.2.
    QCOMPARE(t.headings, (QStringList{"제목없음: 0", "이름", "제목없음: 2", "이름.1", "이름.1.1", "이름.2",
                                      "제목없음: 6"}));
    QCOMPARE(t.rows.value(0).size(), 7);
}

// Row numbers start at 1 and the headings take one, so the first data row of a plain file is row
// 2.
void TestSheetDisplay::csvRowNumbers_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QVector<int>>("rows");
    QTest::newRow("no blank line") << QByteArray("a,b\n1,2\n3,4\n") << QVector<int>{2, 3};
    QTest::newRow("blank line") << QByteArray("a,b\n1,2\n\n3,4\n") << QVector<int>{2, 4};
    QTest::newRow("line break in quotes") << QByteArray("a,b\n\"x\ny\",2\n3,4\n") << QVector<int>{2, 3};
    // Headings are row 1, the quoted record with its three lines is row 2, the blank line is row
    // 3, and the last line, which has no line break at its end, is row 4.
    QTest::newRow("blank line in quotes, then one outside")
        << QByteArray("a,b\n\"x\n\ny\",2\n\n3,4") << QVector<int>{2, 4};
    // CR LF is one break, not two: headings 1, blank 2, first record 3, blanks 4 and 5, second
    // record 6. The blank line at the end adds no row.
    QTest::newRow("CR LF, blank lines around")
        << QByteArray("a,b\r\n\r\n1,2\r\n\r\n\r\n3,4\r\n\r\n") << QVector<int>{3, 6};
    QTest::newRow("blank line above the headings") << QByteArray("\na,b\n1,2\n") << QVector<int>{3};
    QTest::newRow("headings only") << QByteArray("a,b\n\n") << QVector<int>{};
}

void TestSheetDisplay::csvRowNumbers()
{
    // The rows' numbers as a spreadsheet program shows the file: blank lines are rows there.
    QFETCH(QByteArray, csv);
    QFETCH(QVector<int>, rows);
    const Table t = readTableData(csv, FileKind::Csv);
    // sourceRows runs parallel to rows, with one number for each.
    QCOMPARE(t.rows.size(), rows.size());
    QCOMPARE(t.sourceRows, rows);
}

void TestSheetDisplay::csvUndecodable()
{
    try {
        readTable(fixture("undecodable.csv"));
        // Reached only if no exception came: the file has to be refused, not read with replacement
        // characters.
        QFAIL("read an undecodable CSV");
    } catch (const SheetError &e) {
        QCOMPARE(e.kind(), ErrorKind::Encoding);
        QVERIFY(!e.description().isEmpty());
    }
}

void TestSheetDisplay::contentDecidesOverName()
{
    QFile in(fixture("display.xls"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // The bytes are .xls while the kind says .xlsx. The date without a time of day is the .xls
    // form, where display.xlsx gives 2024-01-15 00:00:00, so it also tells which reader did the
    // work.
    const Table asXlsx = readTableData(bytes, FileKind::Xlsx);
    QCOMPARE(valueOf(asXlsx, "date"), QStringLiteral("2024-01-15"));
}

void TestSheetDisplay::workbooksOfOtherPrograms_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<QVector<QStringList>>("rows");
    // Indentation around the runs of a string item is no part of the text; inside <t> it is.
    QTest::newRow("pretty-printed strings") << "pretty_strings.xlsx" << QStringList{"이름", "메모"}
                                            << QVector<QStringList>{{"홍길동 ", "인라인"}};
    // A cell without a style attribute has cellXfs[0], here a date format.
    QTest::newRow("default cell format") << "default_style.xlsx" << QStringList{"날짜", "숫자"}
                                         << QVector<QStringList>{{"2024-01-15 00:00:00", "45306"}};
    // Such a cell is an empty text: it must not take some other string, and its row must be kept.
    QTest::newRow("shared-string cell without value")
        << "empty_shared.xlsx" << QStringList{"이름", "메모"} << QVector<QStringList>{{"김", ""}, {"이", ""}};
    // The chart's series values are no cells, and the sheet goes on after the chart's EOF.
    QTest::newRow("embedded chart") << "chart_in_sheet.xls" << QStringList{"이름", "값"}
                                    << QVector<QStringList>{{"가", "1"}, {"나", "2"}};
    QTest::newRow("stream name in capitals")
        << "upper_workbook.xls" << QStringList{"대문자"} << QVector<QStringList>{{"WORKBOOK"}};
    // Texts in this older format are bytes in a code page, but numbers and dates show as in the
    // newer .xls: grouped by format, and dates without a time of day.
    QTest::newRow("Excel 5/95 in CP949")
        << "biff5.xls" << QStringList{"이름", "금액", "날짜", "메모"}
        << QVector<QStringList>{{"홍길동", "1,234.50", "2024-01-15", "굵은 글씨"},
                                {"똠방각하", "-9,876,543", "", "계산된 글"},
                                {"010-1234-5678", "1012345678", "1", ""}};
    // Without a CODEPAGE record the texts are taken in the code page of a Korean system.
    QTest::newRow("Excel 5/95 without a code page")
        << "biff5_no_codepage.xls" << QStringList{"이름"} << QVector<QStringList>{{"김철수"}};
    // Here the Korean default must not be applied, or the accented letters would be misread.
    QTest::newRow("Excel 5/95 in CP1252")
        << "biff5_cp1252.xls" << QStringList{"Name"} << QVector<QStringList>{{"Café Zoë"}};
    // A CONTINUE without data where a shared string or a formula's STRING crosses records.
    QTest::newRow("empty CONTINUE inside strings")
        << "continue_empty.xls" << QStringList{"가나다라마바사아자차카타파하가나다라마바사아자차카타파하"}
        << QVector<QStringList>{
               {"narrow text that crosses two records"}, {"끝"}, {"계산된 긴 글"}, {"narrow result"}};
}

void TestSheetDisplay::workbooksOfOtherPrograms()
{
    QFETCH(QString, file);
    QFETCH(QStringList, headings);
    QFETCH(QVector<QStringList>, rows);
    Table t;
    // Caught here, the error's own description becomes the failure message, which tells more than
    // an exception that escapes the test.
    try {
        t = readTable(fixture(file.toUtf8().constData()));
    } catch (const SheetError &e) {
        QFAIL(qPrintable(e.description()));
    }
    QCOMPARE(t.headings, headings);
    QCOMPARE(t.rows, rows);
}

void TestSheetDisplay::strayValueFarRight()
{
    // 1,999 rows and one value in XFD1: the table is 16,384 columns wide and still read.
    const Table t = readTable(fixture("sparse_far.xlsx"));
    // XFD is the last column Excel allows: X, F and D stand for 24, 6 and 4 in base 26, and 24 ×
    // 676 + 6 × 26 + 4 = 16384.
    QCOMPARE(t.headings.size(), 16384);
    QCOMPARE(t.headings.first(), QStringLiteral("이름"));
    QCOMPARE(t.headings[2], QStringLiteral("제목없음: 2"));
    QCOMPARE(t.headings.last(), QStringLiteral("끝"));
    // One of the 1,999 rows is the headings.
    QCOMPARE(t.rows.size(), 1998);
    // Each row is filled to the full width, about 32.7 million cells in all (1,998 × 16,384), so
    // what an empty cell costs matters here.
    for (const QStringList &r : t.rows)
        QCOMPARE(r.size(), 16384);
    QCOMPARE(t.rows.last().mid(0, 3), (QStringList{"이름1998", "1012341998", ""}));
    QVERIFY(t.rows.last().last().isEmpty());
    // The import has to give a pair for each row; ten digits such as 1012341998 pass as a number
    // without the leading zero.
    QCOMPARE(importRecipients(fixture("sparse_far.xlsx")).pairs.size(), 1998);
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSheetDisplay)
#include "test_sheet_display.moc"
