// The rows the recipient import reads from an .xlsx sheet are those of the grid with two columns
// kept: the same texts, marks, width and height, and the same failure where the grid fails.
#include "core/sheet/xlsx_rows.h"

#include <string>
#include <zlib.h>

#include <QtTest>

using namespace core::sheet;
using detail::TextMode;

namespace {

// Runs the same sheets through two readers, the grid reader held to two columns and the reader
// that returns rows in segments, and requires equal errors, widths, texts and marks. viaGrid and
// viaRows reduce each result to an Outcome, and compareOutcomes sets the two side by side, so
// expected texts are nowhere written out. Small sheets cover cell types, limits and damage;
// generated ones of many MiB make the readers cut their input into pieces. Counters kept by the
// readers tell whether that happened, so a test notes a counter first and checks its growth. The
// last test packs such sheets into a zip and compares the recipient batches the import makes of
// them.
const char kStyles[] = "<styleSheet><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
                       "</numFmts><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>"
                       "</styleSheet>";

// The common form of both results. A default one stands for a reading that failed, with only the
// error filled in.
struct Outcome
{
    QString error; // the failure's kind and description, empty without one
    int width = 0;
    QVector<QStringList> rows; // the first two cells of each row
    // One mark for each entry of rows, at the same index.
    std::vector<uint8_t> marks;
};

// The grid's null cells and empty texts are alike to the import: both are texts of no characters.
Outcome viaGrid(const detail::XlsxParts &parts, const ReadLimits &limits)
{
    Outcome o;
    try {
        // The 2 is the number of columns kept. Width and marks are written straight into o through
        // the pointers, so they may be partly set when the reader throws.
        const QVector<QStringList> grid =
            detail::readXlsxParts(parts, TextMode::Plain, limits, 2, &o.width, &o.marks);
        // value() gives an empty text for an index past the end, so a row shorter than two cells
        // needs no check of its own.
        for (const QStringList &row : grid)
            o.rows.append({row.value(0), row.value(1)});
    } catch (const SheetError &e) {
        // Dropping whatever was filled in before the throw leaves two failures to be compared by
        // their error alone, however far each reader had come.
        o = Outcome();
        o.error = QStringLiteral("%1: %2").arg(int(e.kind())).arg(e.description());
    }
    return o;
}

Outcome viaRows(const detail::XlsxParts &parts, const ReadLimits &limits)
{
    Outcome o;
    try {
        // The rows hold no texts themselves: r.text() finds the characters of a cell through its
        // segment, so r has to live until they are copied.
        const detail::XlsxRows r = detail::readXlsxPartsRows(parts, limits);
        o.width = r.width;
        // The segments laid end to end, the rows between them empty.
        for (const detail::XlsxRows::Segment &segment : r.segments) {
            // A segment without rows is passed over before the padding, so its base cannot add
            // empty rows.
            if (segment.rows.empty())
                continue;
            // base is the index of the segment's first row in the sheet. With 3 rows laid and a
            // base of 5, two empty rows marked 0 are added and the segment starts at index 5.
            while (o.rows.size() < segment.base) {
                o.rows.append({QString(), QString()});
                o.marks.push_back(0);
            }
            for (const detail::XlsxRows::Row &row : segment.rows) {
                const detail::XlsxRows::Span a = r.text(segment, row.cell[0]),
                                             b = r.text(segment, row.cell[1]);
                // QString copies the n characters at p, so the Outcome stays valid after r is
                // gone.
                o.rows.append({QString(a.p, a.n), QString(b.p, b.n)});
                o.marks.push_back(row.marks);
            }
        }
        // A wrong height is turned into an error text. Errors from the grid start with a number,
        // so this one cannot equal any of them and the comparison fails showing it.
        if (o.rows.size() != r.height())
            o.error = QStringLiteral("the segments' rows are not the sheet's height");
    } catch (const SheetError &e) {
        o = Outcome();
        o.error = QStringLiteral("%1: %2").arg(int(e.kind())).arg(e.description());
    }
    return o;
}

// gridOut, when given, gets the grid's outcome.
void compareOutcomes(const std::string &strings, const std::string &sheet, const ReadLimits &limits,
                     Outcome *gridOut = nullptr)
{
    // Both readers get the very same parts, so a difference can come only from the reading.
    const detail::XlsxParts parts{"<workbook/>", "", kStyles, strings, sheet};
    const Outcome grid = viaGrid(parts, limits), rows = viaRows(parts, limits);
    // Set ahead of the checks because a failed QCOMPARE or QFAIL returns from this function only:
    // the calling test runs on and may look at the grid's outcome.
    if (gridOut)
        *gridOut = grid;
    // The error comes first: when one reader fails and the other does not, its text explains more
    // than the differing width or row count that follows from it.
    QCOMPARE(rows.error, grid.error);
    QCOMPARE(rows.width, grid.width);
    // The loop below indexes both lists by the grid's size, so the sizes have to agree before it.
    QCOMPARE(rows.rows.size(), grid.rows.size());
    for (int i = 0; i < grid.rows.size(); ++i) {
        // Compared row by row, so that the message names the first row that differs. Index 0 is
        // the sheet's row 1, hence i + 1.
        if (rows.rows[i] != grid.rows[i])
            QFAIL(qPrintable(
                QStringLiteral("row %1: %2 instead of %3")
                    .arg(i + 1)
                    .arg(rows.rows[i].join(QLatin1Char('|')), grid.rows[i].join(QLatin1Char('|')))));
        // This needs a mark for every row on both sides. viaRows pushes a row and its mark
        // together; the grid reader has to fill its vector to the same length.
        if (rows.marks[size_t(i)] != grid.marks[size_t(i)])
            QFAIL(qPrintable(QStringLiteral("row %1: marks %2 instead of %3")
                                 .arg(i + 1)
                                 .arg(rows.marks[size_t(i)])
                                 .arg(grid.marks[size_t(i)])));
    }
}

// attrs brings its own leading space and inside is pasted as it is, so both must already be valid
// XML. For example cell("A3", " t=\"b\"", "<v>1</v>") gives <c r="A3" t="b"><v>1</v></c>.
std::string cell(const std::string &ref, const std::string &attrs, const std::string &inside)
{
    return "<c r=\"" + ref + "\"" + attrs + ">" + inside + "</c>";
}

// Every shared string kind once in column A, its index in a row of its own.
std::string sheetOfStrings(int count)
{
    std::string xml = "<worksheet><sheetData>";
    for (int i = 0; i < count; ++i) {
        const std::string r = std::to_string(i + 1);
        // String i goes to row i + 1: for i = 0, A1 points at shared string 0 and B1 holds
        // 01012341000. As the number grows with i, a shifted row shows in column B too.
        xml += "<row r=\"" + r + "\">" + cell("A" + r, " t=\"s\"", "<v>" + std::to_string(i) + "</v>") +
               cell("B" + r, "", "<v>0101234" + std::to_string(1000 + i) + "</v>") + "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

// Twenty items, a count that sheetOfStrings(20) and the count in sharedStringsInPieces rely on;
// adding an item means changing both. Several hold bytes that are not valid UTF-8, where the test
// only asks that both readers make the same of them. The literals are split after \xBF because the
// b of "bom" is a hex digit and would be taken into the escape.
const char kEveryString[] = "<sst count=\"20\" uniqueCount=\"20\">"
                            "<si><t>김재정</t></si>"
                            "<si><t>a &amp; b &lt;c&gt; &#xAC00;&#44032;&#0;&bogus;</t></si>"
                            "<si><t>line\r\nbreak\rend</t></si>"
                            "<si><t>tab_x0009_here _x00zz_</t></si>"
                            "<si><r><t>rich </t></r><r><rPr><b/></rPr><t>text</t></r></si>"
                            "<si><t>읽기</t><rPh sb=\"0\" eb=\"1\"><t>ignored</t></rPh></si>"
                            "<si/>"
                            "<si><t/></si>"
                            "<si><t>\xEF\xBB\xBF"
                            "bom</t></si>"
                            "<si><t>mid\xEF\xBB\xBF"
                            "bom</t></si>"
                            "<si><t>bad \xC3( utf8</t></si>"
                            "<si><t>overlong \xC0\xAF</t></si>"
                            "<si><t>surrogate \xED\xA0\x80</t></si>"
                            "<si><t>beyond \xF0\x9F\x98\x80</t></si>"
                            "<si><t>nonchar \xEF\xBF\xBE \xEF\xB7\x90</t></si>"
                            "<si><t><![CDATA[a & <b>]]></t></si>"
                            "<si>\n  <r><t>pretty</t></r>\n  <r><t> printed</t></r>\n</si>"
                            "<si><t>cut \xEA\xB0</t></si>"
                            "<si><t>010-1234-5678</t></si>"
                            "<si><t xml:space=\"preserve\">  spaced  </t></si>"
                            "</sst>";

} // namespace

// Qt Test runs the private slots. A slot whose name ends in _data is not a test but fills the
// table for its namesake, which then runs once per row.
class TestXlsxRows : public QObject
{
    Q_OBJECT

private slots:
    void sameAsTheGrid_data();
    void sameAsTheGrid();
    void longSheetInPieces_data();
    void longSheetInPieces();
    void sharedStringsInPieces_data();
    void sharedStringsInPieces();
    void importInPieces_data();
    void importInPieces();
};

void TestXlsxRows::sameAsTheGrid_data()
{
    QTest::addColumn<QByteArray>("strings");
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<int>("maxTableCells");
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<int>("maxCellChars");
    // Taken from a default ReadLimits, so that a row of the table changes just the limit it is
    // about. The cell limit is cast because the column is an int.
    const int cells = int(ReadLimits().maxTableCells), rowsMax = ReadLimits().maxRows,
              chars = ReadLimits().maxCellChars;
    const QByteArray every(kEveryString);
    const QByteArray ofStrings = QByteArray::fromStdString(sheetOfStrings(20));
    QTest::newRow("shared strings of every kind") << every << ofStrings << cells << rowsMax << chars;
    // The phone number 010-1234-5678 among the strings has 13 characters, one more than the 12
    // allowed here.
    QTest::newRow("a shared string over the cell's length") << every << ofStrings << cells << rowsMax << 12;

    std::string types = "<worksheet><sheetData>";
    types += "<row r=\"1\">" + cell("A1", " t=\"inlineStr\"", "<is><t>인라인 &amp; 글</t></is>") +
             cell("B1", "", "<v>01012345678</v>") + "</row>";
    types += "<row r=\"2\">" + cell("A2", " t=\"inlineStr\"", "<is/>") +
             cell("B2", " t=\"str\"", "<v>식 &lt;</v>") + "</row>"; // an empty inline string after another
    types += "<row r=\"3\">" + cell("A3", " t=\"b\"", "<v>1</v>") + cell("B3", " t=\"e\"", "<v>#N/A</v>") +
             "</row>";
    // s="1" selects the second xf of kStyles, whose format is yyyy-mm-dd. 45306.5 is therefore a
    // date serial, noon on 2024-01-15, while B4 has no style and stays a plain number written with
    // extra zeros.
    types += "<row r=\"4\">" + cell("A4", " s=\"1\"", "<v>45306.5</v>") + cell("B4", "", "<v>-0012.50</v>") +
             "</row>";
    types += "<row r=\"5\">" + cell("A5", "", "<v>1.5e3</v>") +
             cell("B5", " t=\"d\"", "<v>2024-01-15T10:20:30</v>") + "</row>";
    // A cell without a value, one with an empty value, and a value in a column that is not kept.
    // No row 7 follows, so both readers have to account for a gap.
    types += "<row r=\"6\">" + cell("A6", "", "") + cell("B6", "", "<v/>") + "<c r=\"C6\"><v>7</v></c></row>";
    types +=
        "<row r=\"8\"><c r=\"D8\" t=\"inlineStr\"><is><t>far</t></is></c></row>"; // only a value not kept
    // Without references the place comes from counting: after row 8 this is row 9, and its cells
    // are A9 and B9. B9 also has a formula beside its value.
    types +=
        "<row>" + std::string("<c t=\"s\"><v>0</v></c><c><f>A1</f><v>3</v></c>") + "</row>"; // no references
    // The texts put into A11 have 15, 5 and 25 characters, so a later one is once shorter and once
    // longer than what it replaces. B11 changes its type as well.
    types += "<row r=\"11\"><c r=\"A11\" t=\"inlineStr\"><is><t>long text first</t></is></c>"
             "<c r=\"A11\" t=\"inlineStr\"><is><t>short</t></is></c>"
             "<c r=\"B11\"><v>1</v></c>"
             "<c r=\"A11\" t=\"inlineStr\"><is><t>longer than it was before</t></is></c>"
             "<c r=\"B11\" t=\"b\"><v>0</v></c></row>"; // cells written again
    // The cells come in the wrong column order, one number has spaces around it, and the untyped
    // A12 holds something that is no number.
    types += "<row r=\"12\"><c r=\"B12\"><v>  42 </v></c><c r=\"A12\"><v>not a number</v></c></row>";
    // Rows without cells, written in both XML forms.
    types += "<row r=\"13\"></row><row r=\"14\"/>";
    // Here an inline string is replaced by a shorter text of another type.
    types += "<row r=\"15\"><c r=\"A15\" t=\"inlineStr\"><is><t>a long text first</t></is></c>"
             "<c r=\"A15\" t=\"str\"><v>short</v></c></row>";
    types += "</sheetData></worksheet>";
    const QByteArray typed = QByteArray::fromStdString(types);
    QTest::newRow("cells of every type") << every << typed << cells << rowsMax << chars;
    // Fifteen rows of two kept columns make 30 cells, far over 9.
    QTest::newRow("past the table's cells") << every << typed << 9 << rowsMax << chars;
    // Rows 11 to 15 lie beyond a limit of 10.
    QTest::newRow("past the rows") << every << typed << cells << 10 << chars;
    // The last text written to A11 has 25 characters, over the limit of 20.
    QTest::newRow("an inline string over the cell's length") << every << typed << cells << rowsMax << 20;

    // Nothing is in column B and row 2 is missing. This checks the width, and that the rows reader
    // still gives an empty second cell.
    const QByteArray oneColumn("<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>01012345678</v></c></row>"
                               "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c></row></sheetData></worksheet>");
    QTest::newRow("one column") << every << oneColumn << cells << rowsMax << chars;
    // The same sheet without a string table: the index in A3 then points at nothing.
    QTest::newRow("no strings") << QByteArray() << oneColumn << cells << rowsMax << chars;
    QTest::newRow("empty sheet") << every << QByteArray("<worksheet><sheetData/></worksheet>") << cells
                                 << rowsMax << chars;

    // The table holds a single string, whose index is 0, so index 1 is the first one past it.
    QTest::newRow("a shared string past the table")
        << QByteArray("<sst><si><t>a</t></si></sst>")
        << QByteArray("<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row></sheetData>"
                      "</worksheet>")
        << cells << rowsMax << chars;
    QTest::newRow("a damaged reference")
        << every
        << QByteArray("<worksheet><sheetData><row r=\"1\"><c r=\"1A\"><v>1</v></c></row></sheetData>")
        << cells << rowsMax << chars;
    // Row numbers start at 1, so there is no place for this row.
    QTest::newRow("row zero") << every
                              << QByteArray(
                                     "<worksheet><sheetData><row r=\"0\"><c><v>1</v></c></row></sheetData>")
                              << cells << rowsMax << chars;
    QTest::newRow("cut in a cell") << every
                                   << QByteArray("<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>12")
                                   << cells << rowsMax << chars;
    // The sheet asks for twenty strings while the table breaks off inside its second.
    QTest::newRow("strings cut short")
        << QByteArray("<sst><si><t>a</t></si><si><t>b") << ofStrings << cells << rowsMax << chars;
}

void TestXlsxRows::sameAsTheGrid()
{
    QFETCH(QByteArray, strings);
    QFETCH(QByteArray, sheet);
    QFETCH(int, maxTableCells);
    QFETCH(int, maxRows);
    QFETCH(int, maxCellChars);
    ReadLimits limits;
    limits.maxTableCells = maxTableCells;
    limits.maxRows = maxRows;
    limits.maxCellChars = maxCellChars;
    // The same check serves rows that read well and rows that fail: a failure counts as right when
    // both readers report the same kind and description.
    compareOutcomes(strings.toStdString(), sheet.toStdString(), limits);
}

namespace {

// A sheet long enough to be cut into pieces: shared and inline strings, numbers, dates, rows left
// out in runs (so that pieces begin after gaps), rows with a value only beyond the kept columns.
// oneColumnUpTo: rows before it hold column A only (the first pieces then have one column).
std::string longSheet(int rows, const std::string &insideData, int oneColumnUpTo = 0)
{
    // insideData goes in front of the first row. The callers pass either nothing or a comment that
    // keeps the sheet in one piece without changing its content.
    std::string xml = "<worksheet><sheetData>" + insideData;
    for (int r = 1; r <= rows; ++r) {
        // Leaves out single rows such as 97 and 194, and whole runs of a thousand: 5000 to 5999,
        // then 18000 to 18999, and so on every 13000 rows.
        if (r % 97 == 0 || (r / 1000) % 13 == 5)
            continue;
        const std::string ref = std::to_string(r);
        xml += "<row r=\"" + ref + "\" spans=\"1:3\">";
        // The numbers repeat after 50000 rows: rows 1 and 50001 both hold 1020000001. Equal
        // numbers thus stand far apart, and the first row of a repeated one has to be found across
        // that distance.
        if (r < oneColumnUpTo) {
            xml += cell("A" + ref, "", "<v>" + std::to_string(1020000000 + r % 50000) + "</v>") + "</row>";
            continue;
        }
        // Rows divisible by 3 take a shared string with an index from 0 to 18, those leaving 1 an
        // inline string, and those leaving 2 have no cell in column A.
        if (r % 3 == 0)
            xml += cell("A" + ref, " t=\"s\"", "<v>" + std::to_string(r % 19) + "</v>");
        else if (r % 3 == 1)
            xml += cell("A" + ref, " t=\"inlineStr\"", "<is><t>이름 " + ref + "</t></is>");
        // Every eleventh row has a date in B. Of the others, those divisible by 17 get no B at
        // all: row 17, which has no A either, holds nothing but C17.
        if (r % 11 == 0)
            xml += cell("B" + ref, " s=\"1\"", "<v>45306</v>");
        else if (r % 17 != 0)
            xml += cell("B" + ref, "", "<v>" + std::to_string(1010000000 + r) + "</v>");
        if (r % 17 == 0)
            xml += cell("C" + ref, " t=\"b\"", "<v>1</v>");
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

} // namespace

void TestXlsxRows::longSheetInPieces_data()
{
    QTest::addColumn<bool>("inPieces");
    QTest::newRow("cut into pieces") << true;
    QTest::newRow("in one piece") << false;
}

void TestXlsxRows::longSheetInPieces()
{
    QFETCH(bool, inPieces);
    // A comment inside the data keeps the sheet in one piece.
    const std::string xml = longSheet(150000, inPieces ? std::string() : std::string("<!-- one piece -->"));
    // The counts of readings in pieces below rest on a sheet of this size, so a change to
    // longSheet that makes it smaller should stop here.
    QVERIFY(xml.size() > (size_t(8) << 20));
    const int before = detail::sheetsReadInPieces();
    compareOutcomes(kEveryString, xml, ReadLimits());
    // compareOutcomes reads the sheet twice, once with each reader, so both readings count when it
    // is cut.
    QCOMPARE(detail::sheetsReadInPieces(), before + (inPieces ? 2 : 0));

    // The pieces' rows laid end to end are those of one reading, texts and marks alike.
    const detail::XlsxParts parts{"<workbook/>", "", kStyles, kEveryString, xml};
    const std::string oneXml = longSheet(150000, "<!-- one piece -->");
    const detail::XlsxParts whole{"<workbook/>", "", kStyles, kEveryString, oneXml};
    const Outcome a = viaRows(parts, ReadLimits()), b = viaRows(whole, ReadLimits());
    QVERIFY(a.error.isEmpty());
    QCOMPARE(a.width, b.width);
    QVERIFY(a.rows == b.rows);
    QVERIFY(a.marks == b.marks);

    // A piece's share of the cell limit passed makes the sheet read in one, which decides: here
    // just enough for the whole table, and then too little.
    ReadLimits tight;
    // Row 150000 is not left out, so the table has 150000 rows and two columns. 300000 cells just
    // hold it.
    tight.maxTableCells = 2 * b.rows.size();
    compareOutcomes(kEveryString, xml, tight);
    // compareOutcomes is also content when both readers fail alike, so success is asked for
    // separately here, and failure further down.
    QVERIFY(viaRows(parts, tight).error.isEmpty());
    // 150000 cells hold only half of the table, so now the reading in one must fail as well.
    tight.maxTableCells = b.rows.size();
    compareOutcomes(kEveryString, xml, tight);
    QVERIFY(!viaRows(parts, tight).error.isEmpty());
}

void TestXlsxRows::sharedStringsInPieces_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<int>("strings"); // how many strings one reading finds in the item
    QTest::addColumn<bool>("inPieces");
    // Each item holds the same text once among strings of every kind; where a cut falls inside a
    // comment or an item, that piece fails and the strings are read in one.
    QTest::newRow("items of every kind") << QByteArray("<si><t>이름 &amp; 번호</t></si>") << 1 << true;
    // Two strings, not three: the item inside the comment is text of the comment.
    QTest::newRow("comments holding items")
        << QByteArray("<si><t>앞</t></si><!-- <si><t>not an item</t></si> --><si><t>뒤</t></si>") << 2
        << false;
    // The inner item does not make a string of its own, so the whole counts as one.
    QTest::newRow("items inside items") << QByteArray("<si><t>바깥</t><si><t>안</t></si></si>") << 1 << false;
    // The runs are joined into one string, and the phonetic text adds none.
    QTest::newRow("runs and phonetics")
        << QByteArray("<si><r><t>가</t></r><rPh><t>x</t></rPh><r><rPr><b/></rPr><t>나</t></r></si>") << 1
        << true;
    // The <si> inside CDATA is plain characters, though it looks like the start of an item to a
    // search for the tag.
    QTest::newRow("CDATA holding an item") << QByteArray("<si><t><![CDATA[<si>나]]></t></si>") << 1 << false;
}

void TestXlsxRows::sharedStringsInPieces()
{
    QFETCH(QByteArray, item);
    QFETCH(int, strings);
    QFETCH(bool, inPieces);
    std::string sst = "<sst>";
    int count = 0;
    // Every kind of string among the items, now and then.
    const std::string every(kEveryString);
    // Cuts off the <sst> element around the items, which can then be put among others. The second
    // argument of substr is a length, hence the difference of the two positions.
    const std::string everyItems =
        every.substr(every.find("<si>"), every.rfind("</sst>") - every.find("<si>"));
    // The loop ends by size, not by number, so count has to follow every item added. The special
    // strings come in at i = 0, 1000, 2000 and so on, which spreads them over the pieces.
    for (int i = 0; sst.size() < (size_t(6) << 20); ++i) {
        if (i % 1000 == 0) {
            sst += everyItems;
            count += 20;
        }
        sst += item.toStdString();
        count += strings;
    }
    sst += "</sst>";
    const int before = detail::stringsReadInPieces();
    // Every string that can be there, in a sheet of its own: the grid reads them in one piece.
    Outcome grid;
    // The sheet points at each index once, so a string lost or doubled at a cut shifts all the
    // later ones and shows as a differing row.
    compareOutcomes(sst, sheetOfStrings(count), ReadLimits(), &grid);
    // Two equal failures would have passed the comparison above, so the reading must also have
    // succeeded.
    QVERIFY2(grid.error.isEmpty(), qPrintable(grid.error));
    QCOMPARE(grid.rows.size(), count);
    // One more at most, since only the rows reader cuts the strings.
    QCOMPARE(detail::stringsReadInPieces(), before + (inPieces ? 1 : 0));
}

namespace {

// The checksum zip entries carry, worked out bit by bit. An empty text gives 0, the start value
// inverted.
quint32 crc32(const std::string &s)
{
    quint32 c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        // 0 - (c & 1) is all ones when the lowest bit is set and 0 otherwise, so the polynomial is
        // mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Negative window bits ask zlib for a raw deflate stream. A zip entry needs that form, without
// zlib's header and checksum around it.
std::string deflated(const std::string &s)
{
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the output can take, which lets one call with Z_FINISH
    // do the whole work.
    std::string out(deflateBound(&zs, uLong(s.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(s.data()));
    zs.avail_in = uInt(s.size());
    zs.next_out = reinterpret_cast<Bytef *>(&out[0]);
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // Cuts the buffer from the bound down to the bytes really written.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A workbook of stored (uncompressed) or deflated parts around the sheet and the shared strings.
QByteArray workbook(const std::string &strings, const std::string &sheet, bool deflate = false)
{
    const std::pair<std::string, std::string> parts[] = {
        {"[Content_Types].xml", "<Types/>"},
        {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
                        "</Relationships>"},
        {"xl/workbook.xml", "<workbook><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                            "</workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/"
         "officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/styles.xml", kStyles},
        {"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    // out collects the local entries and central the directory that lists them. The directory is
    // built alongside because it repeats each entry's values, and goes behind the last entry.
    QByteArray out, central;
    // Zip fields are little-endian: the low byte goes first. 0x04034b50 thus comes out as 50 4b 03
    // 04, beginning with the letters PK.
    auto u16 = [](QByteArray &b, quint32 v) {
        b.append(char(v & 0xFF));
        b.append(char((v >> 8) & 0xFF));
    };
    auto u32 = [&](QByteArray &b, quint32 v) {
        u16(b, v & 0xFFFF);
        u16(b, v >> 16);
    };
    int count = 0;
    for (const auto &part : parts) {
        // offset is taken before anything of the entry is written, since the directory must point
        // at the start of its local header. crc and size belong to the text before compression.
        const quint32 offset = quint32(out.size()), crc = crc32(part.second),
                      size = quint32(part.second.size());
        const std::string data = deflate ? deflated(part.second) : part.second;
        const quint32 method = deflate ? 8 : 0;
        u32(out, 0x04034b50);
        // Version needed, flags, method, time and date. Flags of 0 mean that the sizes stand in
        // this header and not behind the data.
        for (quint32 v : {20u, 0u, method, 0u, 0u})
            u16(out, v);
        u32(out, crc);
        // The size as stored comes before the original size. Without deflate the two are equal.
        u32(out, quint32(data.size()));
        u32(out, size);
        u16(out, quint32(part.first.size()));
        u16(out, 0);
        out.append(part.first.data(), int(part.first.size()));
        out.append(data.data(), int(data.size()));
        u32(central, 0x02014b50);
        // One value more than in the local header: the version that made the entry precedes the
        // version needed.
        for (quint32 v : {20u, 20u, 0u, method, 0u, 0u})
            u16(central, v);
        u32(central, crc);
        u32(central, quint32(data.size()));
        u32(central, size);
        u16(central, quint32(part.first.size()));
        // Lengths of the extra field and the comment, the disk number and the internal attributes;
        // the 32 bits of external attributes follow.
        for (quint32 v : {0u, 0u, 0u, 0u})
            u16(central, v);
        u32(central, 0);
        u32(central, offset);
        central.append(part.first.data(), int(part.first.size()));
        ++count;
    }
    // Where the directory begins, which the closing record has to state.
    const quint32 at = quint32(out.size());
    out.append(central);
    u32(out, 0x06054b50);
    // Two disk numbers, then the entries on this disk and in all. Both are count, as there is only
    // one disk.
    for (quint32 v : {0u, 0u, quint32(count), quint32(count)})
        u16(out, v);
    u32(out, quint32(central.size()));
    u32(out, at);
    u16(out, 0);
    return out;
}

} // namespace

void TestXlsxRows::importInPieces_data()
{
    QTest::addColumn<int>("oneColumnUpTo");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("deflate");
    // With 0 no row is held to column A.
    QTest::newRow("two columns throughout") << 0 << 150000 << false;
    QTest::newRow("the first pieces of one column") << 60000 << 150000 << false;
    // 200000 lies past the last row, so every row has column A only.
    QTest::newRow("one column throughout") << 200000 << 150000 << false;
    // Inflated into a buffer made ready beside the shared strings.
    QTest::newRow("deflated, over 16 MiB") << 0 << 280000 << true;
}

void TestXlsxRows::importInPieces()
{
    QFETCH(int, oneColumnUpTo);
    QFETCH(int, rows);
    QFETCH(bool, deflate);
    // The batch of a sheet looked at piece by piece while it is read is that of one reading:
    // pairs and their rows, counts, and the rejected rows with their reasons and first rows.
    const std::string sheet = longSheet(rows, std::string(), oneColumnUpTo);
    // The deflated case is about a sheet over 16 MiB, so it must not quietly fall below that.
    QVERIFY(!deflate || sheet.size() > (size_t(16) << 20));
    const QByteArray inPieces = workbook(kEveryString, sheet, deflate);
    // Always stored, even when the other workbook is deflated, so that case also compares inflated
    // data with plain data.
    const QByteArray inOne = workbook(kEveryString, longSheet(rows, "<!-- one piece -->", oneColumnUpTo));
    const int before = detail::sheetsReadInPieces();
    const RecipientBatch a = importRecipientsData(inPieces, FileKind::Xlsx);
    // The import reads the sheet once, hence one more, and the sheet with the comment must leave
    // the counter as it is.
    QCOMPARE(detail::sheetsReadInPieces(), before + 1);
    const RecipientBatch b = importRecipientsData(inOne, FileKind::Xlsx);
    QCOMPARE(detail::sheetsReadInPieces(), before + 1);
    // Guards against a comparison of two nearly empty batches, which would pass and prove little.
    QVERIFY(a.pairs.size() > 1000);
    QVERIFY(a.rejected.size() > 1000);
    QCOMPARE(a.total, b.total);
    QCOMPARE(a.valid, b.valid);
    QVERIFY(a.pairs == b.pairs);
    QVERIFY(a.pairRows == b.pairRows);
    QCOMPARE(a.rejected.size(), b.rejected.size());
    // Field by field, so that a failure names the field that differs. The sizes compared above
    // make the index valid for both lists.
    for (qint64 i = 0; i < a.rejected.size(); ++i) {
        const RejectedRow x = a.rejected.at(i), y = b.rejected.at(i);
        QCOMPARE(x.row, y.row);
        QCOMPARE(x.name, y.name);
        QCOMPARE(x.number, y.number);
        QCOMPARE(int(x.reason), int(y.reason));
        QCOMPARE(x.firstRow, y.firstRow);
    }
}

QTEST_APPLESS_MAIN(TestXlsxRows)
#include "test_xlsx_rows.moc"
