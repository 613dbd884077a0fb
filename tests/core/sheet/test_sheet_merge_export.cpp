// The per-row merge of message texts, and the address-book workbook read back with our reader.
#include "core/sheet/sheet.h"
#include "core/sheet/xml.h"
#include "core/sheet/zip.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace core::sheet;

// Checks mergeMessages against small tables, and writeAddressBook by reading its workbooks back.
// The merge cases come from a data function, with one more run on a fixture file. An export is
// judged at two levels: readTable gives the grid of texts, then ZipArchive and XmlScanner go into
// the package's XML parts for what the grid hides, such as cell types and the header's style.
// Exported files share one temporary directory under different names, so the tests do not depend
// on the order they run in.
class TestSheetMergeExport : public QObject
{
    Q_OBJECT

private slots:
    void merge_data();
    void merge();
    void mergeFromFile();
    void exportReadsBack();
    void exportHeaderLook();
    void exportFailureIsTyped();

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestSheetMergeExport::merge_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QVector<int>>("checked");
    // The most messages to make; -1 sets no limit.
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("expected");
    // Table: 이름 | 금액 | 이름 (a repeated heading) | 메모; row 2 is wholly empty.
    QTest::newRow("two placeholders") << "<<이름>>님 <<금액>>원" << QVector<int>{0, 1} << -1
                                      << QStringList{"김님 1,000원", "박님 2,000원", "3,000님 3,000원"};
    // With only column 0 checked, the last row's name cell puts "<<금액>>" into the text and it
    // stays there, since column 1 is not being filled in. Single brackets are plain text.
    QTest::newRow("unchecked placeholder stays")
        << "<<이름>> <<메모>> [이름]" << QVector<int>{0} << -1
        << QStringList{"김 <<메모>> [이름]", "박 <<메모>> [이름]", "<<금액>> <<메모>> [이름]"};
    // Columns 0 and 2 are both headed 이름. Listing 2 before 0 still yields column 2's "Kim", not
    // "김".
    QTest::newRow("repeated heading: later cell")
        << "<<이름>>" << QVector<int>{2, 0} << -1 << QStringList{"Kim", "Park", "Lee"};
    // Replacement works on the text as filled so far: the last row turns "<<이름>>" into "<<금액>>",
    // and column 1 then turns that into "3,000", though the template never names 금액.
    QTest::newRow("cell holding a later placeholder")
        << "<<이름>>" << QVector<int>{0, 1} << -1 << QStringList{"김", "박", "3,000"};
    // The empty row uses up none of the count: the second message comes from the third row,
    // "2,000".
    QTest::newRow("count stops early") << "<<금액>>" << QVector<int>{1} << 2 << QStringList{"1,000", "2,000"};
    QTest::newRow("nothing checked") << "<<이름>>" << QVector<int>{} << -1 << QStringList{};
    // An index past the last column yields no messages, just as an empty selection does.
    QTest::newRow("column out of range") << "<<이름>>" << QVector<int>{9} << -1 << QStringList{};
}

void TestSheetMergeExport::merge()
{
    QFETCH(QString, templ);
    QFETCH(QVector<int>, checked);
    QFETCH(int, count);
    QFETCH(QStringList, expected);
    Table t;
    t.headings = QStringList{"이름", "금액", "이름", "메모"};
    t.rows = {{"김", "1,000", "Kim", ""},
              {"", "", "", ""},
              {"박", "2,000", "Park", "x"},
              {"<<금액>>", "3,000", "Lee", ""}};
    QCOMPARE(mergeMessages(t, templ, checked, count), expected);
}

void TestSheetMergeExport::mergeFromFile()
{
    // Headings unnamed and renamed: the placeholder of an empty third heading is "<<제목없음: 2>>".
    const Table t = readTable(QStringLiteral(PLUMORA_SHEET_FIXTURES "/display.xlsx"));
    // The number in the placeholder is the zero-based column index, so the third column is 2. Its
    // cells are empty in these rows, which leaves nothing after the slash.
    const QStringList texts =
        mergeMessages(t, QStringLiteral("<<종류>>=<<값>>/<<제목없음: 2>>"), {0, 1, 2}, 3);
    QCOMPARE(texts,
             (QStringList{"comma whole=1,234/", "comma whole float=1,234/", "comma fraction=1,234.50/"}));
}

void TestSheetMergeExport::exportReadsBack()
{
    const QString path = m_dir.filePath(QStringLiteral("주소록.xlsx"));
    QVector<AddressRow> rows = {
        {"가족", "친척", "홍길동", "01012345678", "메모 <&>", QString()},
        {QString(), QString(), "이순신", "0212345678", QString(), "둘째\n줄"},
        {"회사", QString(), QString(), "15881234", QString(), QString()},
    };
    // Numbering starts at the given value and counts down, so three rows get 120, 119 and 118.
    // Phone numbers go in as bare digits and come back hyphenated, with the split depending on the
    // prefix: 010-1234-5678, 02-1234-5678, 1588-1234.
    writeAddressBook(path, rows, 120);
    const Table t = readTable(path);
    QCOMPARE(t.headings, (QStringList{"번호", "대분류", "중분류", "이름", "연락처", "메모1", "메모2"}));
    QCOMPARE(t.rows.size(), 3);
    QCOMPARE(t.rows[0], (QStringList{"120", "가족", "친척", "홍길동", "010-1234-5678", "메모 <&>", ""}));
    QCOMPARE(t.rows[1], (QStringList{"119", "", "", "이순신", "02-1234-5678", "", "둘째\n줄"}));
    QCOMPARE(t.rows[2], (QStringList{"118", "회사", "", "", "1588-1234", "", ""}));

    // What the read-back cannot tell: one sheet named "Sheet1", the number a number cell and
    // the rest text cells, widths left alone.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ReadLimits limits;
    detail::ZipArchive zip(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                           limits);
    QStringList sheets;
    {
        const detail::Bytes workbook = zip.read("xl/workbook.xml");
        detail::XmlScanner x(workbook.view());
        for (detail::XmlScanner::Token tok; (tok = x.next()) != detail::XmlScanner::Eof;) {
            std::string_view name;
            // A string_view has no terminating zero, so the length goes along with the pointer.
            if (tok == detail::XmlScanner::Start && x.name() == "sheet" && x.attribute("name", &name))
                sheets << QString::fromUtf8(name.data(), int(name.size()));
        }
    }
    QCOMPARE(sheets, QStringList{"Sheet1"});
    QMap<QString, QString> types; // cell reference → its t attribute ("" for a number)
    bool cols = false;
    {
        const detail::Bytes sheet = zip.read("xl/worksheets/sheet1.xml");
        detail::XmlScanner x(sheet.view());
        for (detail::XmlScanner::Token tok; (tok = x.next()) != detail::XmlScanner::Eof;) {
            if (tok != detail::XmlScanner::Start)
                continue;
            cols = cols || x.name() == "cols";
            std::string_view ref, type;
            if (x.name() == "c" && x.attribute("r", &ref)) {
                // A cell without a t attribute is still recorded, with an empty type, so that a
                // number cell can be told from a cell that is not there.
                if (!x.attribute("t", &type))
                    type = {};
                types.insert(QString::fromLatin1(ref.data(), int(ref.size())),
                             QString::fromLatin1(type.data(), int(type.size())));
            }
        }
    }
    QVERIFY(!cols);
    // The header takes sheet row 1, so rows[0] of the table read back is row 2 here.
    for (const char *header : {"A1", "D1", "G1"})
        QVERIFY2(!types.value(header).isEmpty(), header);
    QCOMPARE(types.value("A2"), QString());
    QCOMPARE(types.value("A4"), QString());
    for (const char *text : {"B2", "E2", "F2", "E3", "G3"})
        QVERIFY2(!types.value(text).isEmpty(), text);
    // Asked with contains, because value() would give an empty string for an absent cell as well
    // as for a number.
    QVERIFY(!types.contains("G2")); // a missing value leaves no cell

    // A big book streams through constant memory and reads back whole.
    QVector<AddressRow> many;
    // The last row has i = 19999, so its phone is 010 followed by 10019999, read back as
    // 010-1001-9999. Counting down from 20000 over 20000 rows brings its number to exactly 1.
    for (int i = 0; i < 20000; ++i)
        many.append(
            {"대", "중", QStringLiteral("이름%1").arg(i), QStringLiteral("010%1").arg(10000000 + i), {}, {}});
    const QString big = m_dir.filePath(QStringLiteral("big.xlsx"));
    writeAddressBook(big, many, 20000);
    const Table b = readTable(big);
    QCOMPARE(b.rows.size(), 20000);
    QCOMPARE(b.rows.last(), (QStringList{"1", "대", "중", "이름19999", "010-1001-9999", "", ""}));
}

void TestSheetMergeExport::exportHeaderLook()
{
    const QString path = m_dir.filePath(QStringLiteral("look.xlsx"));
    // With no rows, the header is all there is to write, so the styles found below are not mixed
    // with those of data rows.
    writeAddressBook(path, {}, 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ReadLimits limits;
    detail::ZipArchive zip(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                           limits);
    QVERIFY(zip.contains("xl/worksheets/sheet1.xml"));
    const detail::Bytes styles = zip.read("xl/styles.xml");
    // The header's cell format: bold font, thin border on four sides, centred, top-aligned.
    detail::XmlScanner x(styles.view());
    bool bold = false, inCellXfs = false, headerXf = false;
    int thinSides = 0;
    for (detail::XmlScanner::Token t; (t = x.next()) != detail::XmlScanner::Eof;) {
        // End tokens have to be looked at before the filter below drops them; otherwise alignments
        // after cellXfs would count as cell formats.
        if (t == detail::XmlScanner::End && x.name() == "cellXfs")
            inCellXfs = false;
        if (t != detail::XmlScanner::Start)
            continue;
        std::string_view v;
        if (x.name() == "b")
            bold = true;
        // Sides are counted over all borders in the stylesheet. A default border's sides carry no
        // style and add nothing, so a total of four means one set of thin sides.
        if ((x.name() == "left" || x.name() == "right" || x.name() == "top" || x.name() == "bottom") &&
            x.attribute("style", &v) && v == "thin")
            ++thinSides;
        if (x.name() == "cellXfs")
            inCellXfs = true;
        // Alignment counts only inside cellXfs, the formats cells refer to; cellStyleXfs can hold
        // alignments too. Each one found overwrites the result, so the last decides.
        if (inCellXfs && x.name() == "alignment") {
            std::string_view h, vert;
            headerXf = x.attribute("horizontal", &h) && h == "center" && x.attribute("vertical", &vert) &&
                       vert == "top";
        }
    }
    QVERIFY(bold);
    QCOMPARE(thinSides, 4);
    QVERIFY(headerXf);
    // A book without rows still reads back with its seven headings.
    QCOMPARE(readTable(path).headings.size(), 7);
}

void TestSheetMergeExport::exportFailureIsTyped()
{
    try {
        // The parent folders do not exist, so the file cannot be created. The failure has to
        // arrive as a SheetError of kind Write, which sets it apart from the kinds used for
        // reading.
        writeAddressBook(m_dir.filePath(QStringLiteral("no/such/folder/x.xlsx")), {}, 1);
        QFAIL("wrote into a missing folder");
    } catch (const SheetError &e) {
        QCOMPARE(e.kind(), ErrorKind::Write);
    }
}

QTEST_GUILESS_MAIN(TestSheetMergeExport)
#include "test_sheet_merge_export.moc"
