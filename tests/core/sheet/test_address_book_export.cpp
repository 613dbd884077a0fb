// The address-book workbook when things go wrong: a failed write leaves the file already at the
// path as it was, and texts longer than a cell holds are cut rather than failing the workbook.
#include "core/sheet/sheet.h"
#include "core/sheet/zip.h"
#include "core/text/phone.h"

#include <regex>
#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace core::sheet;

namespace {

QVector<AddressRow> bookOf(int count)
{
    QVector<AddressRow> rows;
    for (int i = 0; i < count; ++i)
        rows.append({"고객",
                     "VIP",
                     QStringLiteral("이름%1").arg(i),
                     QStringLiteral("010%1").arg(20000000 + i),
                     QStringLiteral("메모 %1").arg(i),
                     {}});
    return rows;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#ifdef Q_OS_UNIX
// Files of this process may not grow past `bytes` while it lives: writes fail as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};
#endif

// The cells of a workbook's first sheet, each element as written.
QStringList sheetCells(const QString &path)
{
    const QByteArray bytes = contents(path);
    ReadLimits limits;
    detail::ZipArchive zip(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                           limits);
    const std::string xml(zip.read("xl/worksheets/sheet1.xml").view());
    QStringList cells;
    static const std::regex cell("<c [^>]*?(/>|>.*?</c>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell); it != std::sregex_iterator(); ++it)
        cells << QString::fromStdString(it->str());
    return cells;
}

// The workbook as the export wrote it with the workbook library: constant memory, a bold bordered
// header, the number as a number and every other value that is not empty as text.
void libraryBook(const QString &path, const QVector<AddressRow> &rows, qint64 total)
{
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
    lxw_format *header = workbook_add_format(wb);
    format_set_bold(header);
    format_set_border(header, LXW_BORDER_THIN);
    format_set_align(header, LXW_ALIGN_CENTER);
    format_set_align(header, LXW_ALIGN_VERTICAL_TOP);
    const char *const headings[] = {"번호", "대분류", "중분류", "이름", "연락처", "메모1", "메모2"};
    for (int c = 0; c < 7; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), headings[c], header);
    lxw_row_t r = 1;
    for (const AddressRow &row : rows) {
        worksheet_write_number(ws, r, 0, double(total--), nullptr);
        const QString texts[6] = {row.parentname, row.midname, row.name, core::format_phone_number(row.phone),
                                  row.memo1,      row.memo2};
        for (int c = 0; c < 6; ++c)
            if (!texts[c].isEmpty())
                worksheet_write_string(ws, r, lxw_col_t(c + 1), texts[c].toUtf8().constData(), nullptr);
        ++r;
    }
    workbook_close(wb);
}

} // namespace

class TestAddressBookExport : public QObject
{
    Q_OBJECT

private slots:
    void failedWriteKeepsTheFileThere();
    void replacesAnExistingFile();
    void longTextsAreCut_data();
    void longTextsAreCut();
    void cellsAsTheLibraryWritesThem_data();
    void cellsAsTheLibraryWritesThem();
    void phonesInDisplayForm_data();
    void phonesInDisplayForm();

private:
    QTemporaryDir m_dir;
};

void TestAddressBookExport::failedWriteKeepsTheFileThere()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a file size limit");
#else
    const QString folder = m_dir.filePath("full");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/주소록.xlsx";
    writeAddressBook(path, bookOf(3), 3);
    const QByteArray before = contents(path);
    QVERIFY(!before.isEmpty());
    {
        // The workbook of 20,000 rows needs far more than the limit: the write fails part way.
        const FileSizeLimit limit(16 * 1024);
        QVERIFY_EXCEPTION_THROWN(writeAddressBook(path, bookOf(20000), 20000), SheetError);
        try {
            writeAddressBook(path, bookOf(20000), 20000);
        } catch (const SheetError &e) {
            QCOMPARE(e.kind(), ErrorKind::Write);
        }
    }
    QCOMPARE(contents(path), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"주소록.xlsx"}); // no half-written file left
    QCOMPARE(readTable(path).rows.size(), 3);
#endif
}

void TestAddressBookExport::replacesAnExistingFile()
{
    const QString folder = m_dir.filePath("replace");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/book.xlsx";
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("not a workbook");
    old.close();
    int cut = -1;
    writeAddressBook(path, bookOf(5), 5, &cut);
    QCOMPARE(cut, 0);
    const Table t = readTable(path);
    QCOMPARE(t.rows.size(), 5);
    QCOMPARE(t.rows[0][0], QStringLiteral("5"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"book.xlsx"});
}

void TestAddressBookExport::longTextsAreCut_data()
{
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("cut"); // cells cut in the row, the memo standing in two of them
    // Varied syllables: a run of one character inflates past what the reader accepts back.
    QString korean;
    for (int i = 0; i < 40000; ++i)
        korean += QChar(0xAC00 + (i * 7919) % 11172);
    QTest::newRow("ascii one past") << QString(32768, 'a') << QString(32767, 'a') << 2;
    QTest::newRow("exactly the limit") << QString(32767, 'b') << QString(32767, 'b') << 0;
    QTest::newRow("hangul far past") << korean << korean.left(32767) << 2;
    // A pair of surrogates across the limit goes whole.
    const QString emoji = QString(32766, 'c') + QString::fromUtf8("😀") + "tail";
    QTest::newRow("pair across the limit") << emoji << QString(32766, 'c') << 2;
    const QString emojiInside = QString(32765, 'd') + QString::fromUtf8("😀") + "tail";
    QTest::newRow("pair just inside") << emojiInside << emojiInside.left(32767) << 2;
}

void TestAddressBookExport::longTextsAreCut()
{
    QFETCH(QString, memo);
    QFETCH(QString, kept);
    QFETCH(int, cut);
    const QString path = m_dir.filePath("long.xlsx");
    QVector<AddressRow> rows = bookOf(2);
    rows[1].memo1 = memo;
    rows[1].memo2 = memo;
    int cutCells = -1;
    writeAddressBook(path, rows, 2, &cutCells);
    QCOMPARE(cutCells, cut);
    const Table t = readTable(path);
    QCOMPARE(t.rows.size(), 2);
    QCOMPARE(t.rows[1][5], kept);
    QCOMPARE(t.rows[1][6], kept);
    QCOMPARE(t.rows[0][5], QStringLiteral("메모 0")); // the other rows as they were
}

void TestAddressBookExport::cellsAsTheLibraryWritesThem_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("a few rows") << 30;
    QTest::newRow("rows over several lots") << 20000; // the writer makes the XML some thousands at a time
}

void TestAddressBookExport::cellsAsTheLibraryWritesThem()
{
    // Texts that need care: markup, ampersands, control characters, blanks at either end, line
    // breaks, characters beyond the basic plane, numbers of every form, nulls and empty texts.
    QFETCH(int, count);
    QVector<AddressRow> rows = bookOf(count);
    rows[0] = {"<고객> & \"VIP\"", "중'분류", " 앞뒤 공백 ", "010-1234-5678", "줄\n바꿈\t탭", {}};
    rows[1] = {QString(), "", "제어\x01\x1f문자\r", "01012345678", "😀 이모지", "끝 "};
    rows[2] = {"_x0041_", "", "", "010 1234 5678", "\n", "a&amp;b"};
    rows[3] = {"", "", "", "02-123-4567", "", ""};
    rows[4] = {"", "", "", "", "", ""};
    const QString mine = m_dir.filePath("mine.xlsx"), library = m_dir.filePath("library.xlsx");
    writeAddressBook(mine, rows, 1234);
    libraryBook(library, rows, 1234);
    const QStringList want = sheetCells(library);
    QVERIFY(want.size() > 6 * (count - 5));
    QCOMPARE(sheetCells(mine), want);
    QCOMPARE(readTable(mine).rows, readTable(library).rows);
}

void TestAddressBookExport::phonesInDisplayForm_data()
{
    QTest::addColumn<QString>("phone");
    for (const char *phone : {"01012345678",
                              "010-1234-5678",
                              "010 1234 5678",
                              "0101234567",
                              "010-123-4567",
                              "0111234567",
                              "016-1234-5678",
                              "0212345678",
                              "021234567",
                              "02-123-4567",
                              "02-1234-5678",
                              "0201234567",
                              "02123456789",
                              "0311234567",
                              "031-1234-5678",
                              "0312345",
                              "0801234567",
                              "0901234567",
                              "15881234",
                              "1588-1234",
                              "1588123",
                              "(010) 1234-5678",
                              "+82 10-1234-5678",
                              "010-1234-56789",
                              "번호 010-1234-5678",
                              "tel:010.1234.5678",
                              "1234567890123456789012345678901234567890",
                              "-",
                              " 0 "})
        QTest::newRow(phone) << QString::fromUtf8(phone);
    // Digits of other scripts count as digits (fullwidth, Arabic-Indic).
    QTest::newRow("fullwidth digits") << QString::fromUtf8("０１０１２３４５６７８");
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٠١٠١٢٣٤٥٦٧٨");
    QTest::newRow("mixed scripts") << QString::fromUtf8("010-１２３４-5678");
}

void TestAddressBookExport::phonesInDisplayForm()
{
    // The number is written as format_phone_number gives it, whatever the writer does for speed.
    QFETCH(QString, phone);
    QVector<AddressRow> rows = bookOf(2);
    rows[1].phone = phone;
    const QString path = m_dir.filePath("phones.xlsx");
    writeAddressBook(path, rows, 2);
    QCOMPARE(readTable(path).rows[1][4], core::format_phone_number(phone));
}

QTEST_GUILESS_MAIN(TestAddressBookExport)
#include "test_address_book_export.moc"
