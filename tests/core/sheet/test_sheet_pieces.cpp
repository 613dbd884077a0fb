// A long sheet is read in pieces side by side: the grid, the widths and the marks of cells that can
// never be numbers are those of one reading, and a sheet the pieces cannot take is read in one.
#include "core/sheet/detail.h"

#include <string>

#include <QtTest>

using namespace core::sheet;
using detail::TextMode;

namespace {

const char kStyles[] = "<styleSheet><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
                       "</numFmts><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>"
                       "</styleSheet>";
const char kStrings[] = "<sst><si><t>공유</t></si><si><t>01012345678</t></si></sst>";

// Rows of several kinds: shared and inline strings, numbers, dates, rows left out, rows of other
// widths; `broken` puts one row number out of order.
std::string sheet(int rows, const std::string &insideData = std::string(), int outOfOrder = -1)
{
    std::string xml = "<worksheet><sheetData>" + insideData;
    for (int r = 1; r <= rows; ++r) {
        if (r % 97 == 0)
            continue; // a row without cells
        const int n = r == outOfOrder ? 2 : r;
        const std::string ref = std::to_string(n);
        xml += "<row r=\"" + ref + "\">";
        xml += "<c r=\"A" + ref + "\" t=\"inlineStr\"><is><t>이름 " + ref + "</t></is></c>";
        xml += "<c r=\"B" + ref + "\"><v>" + std::to_string(1000000000 + r) + "</v></c>";
        if (r % 5 == 0)
            xml += "<c r=\"C" + ref + "\" s=\"1\"><v>45306</v></c>";
        if (r % 7 == 0)
            xml += "<c r=\"D" + ref + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c>";
        if (r == rows / 3)
            xml += "<c r=\"H" + ref + "\" t=\"b\"><v>1</v></c>"; // one wide row in the middle
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

QVector<QStringList> read(const std::string &sheetXml, TextMode mode, int keep, int *width,
                          std::vector<uint8_t> *marks)
{
    const detail::XlsxParts parts{"<workbook/>", "", kStyles, kStrings, sheetXml};
    return detail::readXlsxParts(parts, mode, ReadLimits(), keep, width, marks);
}

} // namespace

class TestSheetPieces : public QObject
{
    Q_OBJECT

private slots:
    void sameAsOneReading_data();
    void sameAsOneReading();
    void rowsOutOfOrder();
};

void TestSheetPieces::sameAsOneReading_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("keep");
    QTest::newRow("as the merge tab shows it") << int(TextMode::Display) << -1;
    QTest::newRow("as the import takes it") << int(TextMode::Plain) << 2;
}

void TestSheetPieces::sameAsOneReading()
{
    QFETCH(int, mode);
    QFETCH(int, keep);
    // Long enough to be read in pieces; a comment inside the data keeps the same sheet in one piece.
    const std::string long_ = sheet(120000);
    QVERIFY(long_.size() > (size_t(8) << 20));
    const std::string whole = sheet(120000, "<!-- one piece -->");
    int w1 = 0, w2 = 0;
    std::vector<uint8_t> m1, m2;
    const int before = detail::sheetsReadInPieces();
    const QVector<QStringList> pieces = read(long_, TextMode(mode), keep, &w1, &m1);
    QCOMPARE(detail::sheetsReadInPieces(), before + 1);
    const QVector<QStringList> one = read(whole, TextMode(mode), keep, &w2, &m2);
    QCOMPARE(detail::sheetsReadInPieces(), before + 1);
    QCOMPARE(pieces.size(), 120000);
    QCOMPARE(w1, w2);
    QVERIFY(m1 == m2);
    QVERIFY(pieces == one);
}

void TestSheetPieces::rowsOutOfOrder()
{
    // A row number going back is left to the one reading, which decides what the sheet holds.
    const std::string xml = sheet(120000, std::string(), 90000);
    const std::string whole = sheet(120000, "<!-- one piece -->", 90000);
    int w1 = 0, w2 = 0;
    std::vector<uint8_t> m1, m2;
    const int before = detail::sheetsReadInPieces();
    QVERIFY(read(xml, TextMode::Plain, -1, &w1, &m1) == read(whole, TextMode::Plain, -1, &w2, &m2));
    QCOMPARE(detail::sheetsReadInPieces(), before);
    QCOMPARE(w1, w2);
    QVERIFY(m1 == m2);
}

QTEST_APPLESS_MAIN(TestSheetPieces)
#include "test_sheet_pieces.moc"
