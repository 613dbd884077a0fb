// The address-book workbook when things go wrong: a failed write leaves the file already at the
// path as it was, and texts longer than a cell holds are cut rather than failing the workbook.
#include "core/sheet/sheet.h"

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

} // namespace

class TestAddressBookExport : public QObject
{
    Q_OBJECT

private slots:
    void failedWriteKeepsTheFileThere();
    void replacesAnExistingFile();
    void longTextsAreCut_data();
    void longTextsAreCut();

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

QTEST_GUILESS_MAIN(TestAddressBookExport)
#include "test_address_book_export.moc"
