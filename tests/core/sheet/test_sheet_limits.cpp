// Damaged and hostile files end with a typed error, never a crash, a hang or exhausted memory.
#include "core/sheet/detail.h"
#include "core/sheet/sheet.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace core::sheet;

Q_DECLARE_METATYPE(ErrorKind)

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(PLUMORA_SHEET_FIXTURES "/") + name;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing %s", qPrintable(path));
    return f.readAll();
}

ReadLimits smallParts()
{
    ReadLimits l;
    l.maxPartBytes = 100 << 10;
    return l;
}

ReadLimits smallFile()
{
    ReadLimits l;
    l.maxFileBytes = 250 << 10;
    return l;
}

// What the user reads starts with our own words: a Hangul syllable before any Latin letter.
bool koreanFirst(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3)
            return true;
        if (c.isLetter())
            return false;
    }
    return false;
}

} // namespace

class TestSheetLimits : public QObject
{
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void withinLimitsReads();
    void tableCellLimitNamesTheSize();
    void descriptionsAreKorean();
    void findingsNeverCrash();
};

void TestSheetLimits::refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("limits"); // 0 default, 1 small parts, 2 small file
    QTest::addColumn<ErrorKind>("kind");
    QTest::newRow("ratio") << "limit_ratio.xlsx" << 0 << ErrorKind::Limit;
    QTest::newRow("entries") << "limit_entries.xlsx" << 0 << ErrorKind::Limit;
    QTest::newRow("part size") << "limit_parts.xlsx" << 1 << ErrorKind::Limit;
    QTest::newRow("file size") << "limit_parts.xlsx" << 2 << ErrorKind::Limit;
    QTest::newRow("doctype") << "limit_doctype.xlsx" << 0 << ErrorKind::Damaged;
    QTest::newRow("cell text xlsx") << "limit_cell_text.xlsx" << 0 << ErrorKind::Limit;
    QTest::newRow("cell text xls") << "limit_cell_text.xls" << 0 << ErrorKind::Limit;
    QTest::newRow("cell text csv") << "limit_cell_text.csv" << 0 << ErrorKind::Limit;
    QTest::newRow("columns") << "limit_columns.xlsx" << 0 << ErrorKind::Limit;
    QTest::newRow("rows") << "limit_rows.xlsx" << 0 << ErrorKind::Limit;
    QTest::newRow("sparse corners") << "limit_sparse.xlsx" << 0 << ErrorKind::Limit;
    QTest::newRow("checksum") << "damaged_crc.xlsx" << 0 << ErrorKind::Damaged;
    QTest::newRow("truncated zip") << "damaged_truncated.xlsx" << 0 << ErrorKind::NotWorkbook;
    QTest::newRow("encrypted entry") << "damaged_encrypted.xlsx" << 0 << ErrorKind::Encrypted;
    QTest::newRow("sizes past the file") << "damaged_sizes.xlsx" << 0 << ErrorKind::Damaged;
    QTest::newRow("not a workbook") << "not_a_workbook.xlsx" << 0 << ErrorKind::NotWorkbook;
    QTest::newRow("password-protected xlsx") << "encrypted_package.xlsx" << 0 << ErrorKind::Encrypted;
    QTest::newRow("sector loop") << "damaged_loop.xls" << 0 << ErrorKind::Damaged;
    QTest::newRow("sector out of file") << "damaged_chain.xls" << 0 << ErrorKind::Damaged;
    QTest::newRow("record overrun") << "damaged_overrun.xls" << 0 << ErrorKind::Damaged;
    QTest::newRow("string ends in an empty CONTINUE")
        << "damaged_continue_at_end.xls" << 0 << ErrorKind::Damaged;
    QTest::newRow("unknown BIFF version") << "biff_unknown.xls" << 0 << ErrorKind::Unsupported;
    QTest::newRow("FAT sector repeated in the DIFAT") << "difat_repeat.xls" << 0 << ErrorKind::Damaged;
    QTest::newRow("encrypted xls") << "encrypted.xls" << 0 << ErrorKind::Encrypted;
}

void TestSheetLimits::refused()
{
    QFETCH(QString, file);
    QFETCH(int, limits);
    QFETCH(ErrorKind, kind);
    const ReadLimits l = limits == 1 ? smallParts() : limits == 2 ? smallFile() : ReadLimits();
    // The merge tab's reading and the import refuse alike, each with a description to show. The
    // import keeps two columns only, so a sheet sparse in width is no burden to it.
    const int passes = file == QLatin1String("limit_sparse.xlsx") ? 1 : 2;
    for (int pass = 0; pass < passes; ++pass) {
        try {
            if (pass == 0)
                readTable(fixture(file), l);
            else
                importRecipients(fixture(file), {}, l);
            QFAIL("read without an error");
        } catch (const SheetError &e) {
            QCOMPARE(e.kind(), kind);
            QVERIFY2(koreanFirst(e.description()), qPrintable(e.description()));
        }
    }
}

void TestSheetLimits::withinLimitsReads()
{
    // Just under each limit, and a directory that understates the inflated size.
    QCOMPARE(readTable(fixture("cell_text_at_limit.xlsx")).headings.value(0).size(), 32767);
    QCOMPARE(readTable(fixture("limit_parts.xlsx")).rows.size(), 2499);
    QCOMPARE(readTable(fixture("understated.xlsx")).headings, QStringList{QStringLiteral("작게 적힌 크기")});
}

void TestSheetLimits::tableCellLimitNamesTheSize()
{
    // Empty cells count against the table's cell limit only; the refusal says how large the
    // table would be, which points the user at the stray value.
    ReadLimits l;
    l.maxTableCells = 1 << 20;
    try {
        readTable(fixture(QStringLiteral("sparse_far.xlsx")), l);
        QFAIL("read past the cell limit");
    } catch (const SheetError &e) {
        QCOMPARE(e.kind(), ErrorKind::Limit);
        QVERIFY2(e.description().contains(QStringLiteral("16,384열")), qPrintable(e.description()));
    }
    l.maxTableCells = 1999 * 16384;
    QCOMPARE(readTable(fixture(QStringLiteral("sparse_far.xlsx")), l).rows.size(), 1998);
}

void TestSheetLimits::descriptionsAreKorean()
{
    // A file that is not there, a folder, and a file we may not read: our words, the system's
    // own text after them.
    QTemporaryDir dir;
    const QString locked = dir.filePath(QStringLiteral("locked.xlsx"));
    {
        QFile f(locked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK");
    }
    QFile::setPermissions(locked, QFileDevice::Permissions());
    const bool root = QFile(locked).open(QIODevice::ReadOnly); // root reads it all the same
    const struct
    {
        QString path;
        QString words;
    } cases[] = {
        {dir.filePath(QStringLiteral("없는 파일.xlsx")), QStringLiteral("파일이 없습니다 (")},
        {dir.path(), QStringLiteral("파일이 아니라 폴더입니다")},
        {locked, QStringLiteral("파일을 열 권한이 없습니다 (")},
    };
    for (const auto &c : cases) {
        if (c.path == locked && root)
            continue;
        try {
            readTable(c.path);
            QFAIL(qPrintable(c.path));
        } catch (const SheetError &e) {
            QCOMPARE(e.kind(), ErrorKind::Open);
            QVERIFY2(e.description().startsWith(c.words), qPrintable(e.description()));
        }
    }

    // The workbook writer's failures, for the address-book export.
    for (int err : {int(LXW_ERROR_MEMORY_MALLOC_FAILED), int(LXW_ERROR_CREATING_XLSX_FILE),
                    int(LXW_ERROR_ZIP_FILE_OPERATION), int(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED),
                    int(LXW_ERROR_SHEETNAME_ALREADY_USED), 9999}) {
        const QString d = detail::writerErrorDescription(err);
        QVERIFY2(koreanFirst(d), qPrintable(d));
        if (err != 9999)
            QVERIFY2(d.contains(QString::fromUtf8(lxw_strerror(lxw_error(err)))), qPrintable(d));
    }
}

void TestSheetLimits::findingsNeverCrash()
{
    // Inputs the fuzz targets once found troublesome: each must read or fail with a SheetError.
    const QDir dir(fixture(QStringLiteral("fuzz")));
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files)) {
        const QByteArray data = readAll(fi.filePath());
        const QString suffix = fi.suffix();
        const FileKind kind = suffix == QLatin1String("csv")   ? FileKind::Csv
                              : suffix == QLatin1String("xls") ? FileKind::Xls
                                                               : FileKind::Xlsx;
        if (suffix == QLatin1String("txt")) {
            parsePaste(QString::fromUtf8(data));
            continue;
        }
        try {
            readTableData(data, kind);
        } catch (const SheetError &) {
        }
        try {
            importRecipientsData(data, kind);
        } catch (const SheetError &) {
        }
    }
}

QTEST_GUILESS_MAIN(TestSheetLimits)
#include "test_sheet_limits.moc"
