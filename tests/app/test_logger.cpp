// The shared logger: line format, levels per output, daily rotation and retention, threads.
#include "config/appdata.h"
#include "config/logger.h"
#include "support/fd_capture.h"

#include <cstdio>
#include <sys/stat.h>
#include <thread>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Masks st_mode to the nine permission bits, so the file-type bits do not disturb a comparison
// with 0700 or 0600. A path that cannot be read gives -1, which equals no mode, so a missing file
// fails the check instead of passing by chance.
int modeOf(const QString &path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Sets an environment variable, or unsets it for a null value, until the scope ends.
class EnvScope
{
public:
    // Takes the old value and the was-it-set flag before touching the variable. The flag is
    // separate because an unset variable and one set to an empty value both read back as an empty
    // array.
    EnvScope(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvScope()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Just the pointer is kept, so the name must outlive the scope. The callers pass string
    // literals.
    const char *m_name;
    QByteArray m_old;
    bool m_wasSet;
};

// A final newline leaves an empty last element after the split, which is dropped: "a\nb\n" gives
// two lines, not three. Blank lines in the middle stay. A file that cannot be opened gives an
// empty list, so the callers' size checks fail.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Qt Test runs the private slots in declaration order and feeds each slot from its _data partner
// where there is one. The tests that write a log use a temporary folder of their own, so no entry
// of one test is counted by another.
class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void lineFormat();
    void levelsPerOutput();
    void rotatesAtFirstEntryAfterMidnight();
    void rotatesFileLeftFromEarlierDay();
    void keepsThirtyNewest();
    void wholeLinesFromThreads();
    void dataFoldersAreTheUsersOnly_data();
    void dataFoldersAreTheUsersOnly();
    void logFileIsTheUsersOnly();
};

void TestLogger::lineFormat()
{
    // The message contains a line break to show that it passes through as it is: the time and
    // level stand once at the front, the second line gets no prefix, and no newline is added at
    // the end.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    QCOMPARE(Logger::formatLine(when, LogLevel::Warning, QStringLiteral("한글 메시지\n둘째 줄")),
             QStringLiteral("2026-03-04 05:06:07 : [WARNING] 한글 메시지\n둘째 줄"));
    QCOMPARE(logLevelName(LogLevel::Critical), QStringLiteral("CRITICAL"));
}

void TestLogger::levelsPerOutput()
{
    QTemporaryDir dir;
    Logger log(QStringLiteral("levels"));
    log.setLogDirectory(dir.path());
    log.setConsoleEnabled(true);
    QString console;
    {
        // The capture spans just the three log calls. Its text is copied to the outer string
        // before the block ends, so the checks can still read it.
        FdCapture capture(stderr, 2);
        log.debug(QStringLiteral("디버그"));
        log.info(QStringLiteral("정보"));
        log.error(QStringLiteral("오류"));
        console = capture.text();
    }
    QVERIFY(console.contains(QStringLiteral("[DEBUG] 디버그")));
    QVERIFY(console.contains(QStringLiteral("[INFO] 정보")));
    const QStringList file = readLines(log.logFilePath());
    // Three entries were written but the file holds two: debug reaches the console and is left out
    // of the file.
    QCOMPARE(file.size(), 2);
    QVERIFY(file.at(0).endsWith(QStringLiteral("[INFO] 정보")));
    QVERIFY(file.at(1).endsWith(QStringLiteral("[ERROR] 오류")));
}

void TestLogger::rotatesAtFirstEntryAfterMidnight()
{
    QTemporaryDir dir;
    QDateTime now(QDate(2026, 5, 1), QTime(23, 59, 58));
    Logger log(QStringLiteral("rotate"));
    // The clock captures `now` by reference, so assigning to it later moves the logger's time.
    // `now` is declared before the logger and so outlives it.
    log.setClock([&now] { return now; });
    log.setLogDirectory(dir.path());
    log.info(QStringLiteral("before midnight"));
    now = QDateTime(QDate(2026, 5, 2), QTime(0, 0, 3));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("app.log.2026-05-01")))); // only an entry moves it
    log.info(QStringLiteral("after midnight"));

    // The old file is named after the day of its entries, not the day it is moved: the move
    // happens on 2 May and the name ends in 2026-05-01.
    const QStringList old = readLines(dir.filePath(QStringLiteral("app.log.2026-05-01")));
    QCOMPARE(old.size(), 1);
    QVERIFY(old.first().endsWith(QStringLiteral("before midnight")));
    const QStringList current = readLines(dir.filePath(QStringLiteral("app.log")));
    QCOMPARE(current.size(), 1);
    QCOMPARE(current.first(), QStringLiteral("2026-05-02 00:00:03 : [INFO] after midnight"));
}

void TestLogger::rotatesFileLeftFromEarlierDay()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("2026-04-27 10:00:00 : [INFO] left over\n");
        f.close();
        // Setting a file time needs an open file, and the write must be flushed first, or closing
        // would stamp the current time over it. Hence the close and the second open.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(
            f.setFileTime(QDateTime(QDate(2026, 4, 27), QTime(10, 0)), QFileDevice::FileModificationTime));
    }
    // Three days lie between the leftover file and this run. The expected name ends in 04-27, the
    // file's own day, and not in 04-29, the day before the run.
    const QDateTime now(QDate(2026, 4, 30), QTime(9, 0));
    Logger log(QStringLiteral("leftover"));
    log.setClock([now] { return now; });
    log.setLogDirectory(dir.path());
    log.info(QStringLiteral("new run"));
    QCOMPARE(readLines(dir.filePath(QStringLiteral("app.log.2026-04-27"))),
             QStringList{QStringLiteral("2026-04-27 10:00:00 : [INFO] left over")});
    QCOMPARE(readLines(path).size(), 1);
}

void TestLogger::keepsThirtyNewest()
{
    QTemporaryDir dir;
    const QDate first(2026, 1, 1);
    // Makes empty files for days 0 to 34, 1 January to 4 February.
    for (int i = 0; i < 35; ++i) {
        QFile f(dir.filePath(QStringLiteral("app.log.") + first.addDays(i).toString(Qt::ISODate)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Shares the prefix but has no date after it, so retention must neither count nor delete it.
    QFile unrelated(dir.filePath(QStringLiteral("app.log.keep-me")));
    QVERIFY(unrelated.open(QIODevice::WriteOnly));
    unrelated.close();

    QDateTime now(first.addDays(35), QTime(12, 0));
    Logger log(QStringLiteral("retention"));
    log.setClock([&now] { return now; });
    log.setLogDirectory(dir.path());
    log.info(QStringLiteral("day 35"));
    // The next day's entry forces a rotation, which adds day 35 to the dated files. That makes 36,
    // days 0 to 35, and keeping 30 drops days 0 to 5.
    now = now.addDays(1);
    log.info(QStringLiteral("day 36"));

    // ISO dates sort by name in date order, so the first entry is the oldest day kept and the last
    // the newest.
    QStringList dated = QDir(dir.path()).entryList({QStringLiteral("app.log.20*")}, QDir::Files, QDir::Name);
    QCOMPARE(dated.size(), 30);
    QCOMPARE(dated.first(), QStringLiteral("app.log.") + first.addDays(6).toString(Qt::ISODate));
    QCOMPARE(dated.last(), QStringLiteral("app.log.") + first.addDays(35).toString(Qt::ISODate));
    QVERIFY(QFile::exists(unrelated.fileName()));
}

void TestLogger::wholeLinesFromThreads()
{
    QTemporaryDir dir;
    Logger log(QStringLiteral("threads"));
    log.setLogDirectory(dir.path());
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. The logger
        // is shared by reference, which is the point of the test.
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.info(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(200, QLatin1Char('x')));
        });
    }
    // The joins come before the file is read, so all 2000 lines have been handed over. A thread
    // destroyed while still joinable would end the program.
    for (auto &th : threads)
        th.join();
    const QStringList lines = readLines(log.logFilePath());
    QCOMPARE(lines.size(), kThreads * kLines);
    // Anchored at both ends with exactly 200 x, so a line cut short or mixed with another thread's
    // text does not match.
    const QRegularExpression shape(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d : \\[INFO\\] thread \\d line \\d+ x{200}$"));
    for (const QString &line : lines)
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line.left(80)));
}

void TestLogger::dataFoldersAreTheUsersOnly_data()
{
    QTest::addColumn<QByteArray>("localAppData");
    QTest::addColumn<QByteArray>("xdgDataHome");
    QTest::addColumn<QString>("base"); // below the scratch folder
    // A null array leaves the variable unset and an empty one sets it to nothing. The rows show
    // the order of choice: LOCALAPPDATA, then XDG_DATA_HOME, then the home folder, with an empty
    // LOCALAPPDATA counting as unset.
    QTest::newRow("LOCALAPPDATA") << QByteArray("local") << QByteArray("xdg") << "local/Plumora";
    QTest::newRow("XDG_DATA_HOME") << QByteArray() << QByteArray("xdg") << "xdg/Plumora";
    QTest::newRow("empty LOCALAPPDATA") << QByteArray("") << QByteArray("xdg") << "xdg/Plumora";
    QTest::newRow("home") << QByteArray() << QByteArray() << "home/.local/share/Plumora";
}

// The data folders hold the payloads and the log: nobody else may list or enter them, a folder an
// earlier version left open is closed, and folders that are not the program's are left alone.
void TestLogger::dataFoldersAreTheUsersOnly()
{
    QFETCH(QByteArray, localAppData);
    QFETCH(QByteArray, xdgDataHome);
    QFETCH(QString, base);
    QTemporaryDir scratch;
    const auto at = [&](const QString &relative) { return QDir(scratch.path()).filePath(relative); };
    // Keeps null and empty apart for EnvScope. Joined to the scratch folder without this, both
    // would turn into the scratch path itself.
    const auto env = [&](const QByteArray &relative) {
        return relative.isNull()    ? QByteArray()
               : relative.isEmpty() ? QByteArray("")
                                    : QFile::encodeName(at(QString::fromUtf8(relative)));
    };
    QVERIFY(QDir().mkpath(at(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(at(QStringLiteral("xdg"))));
    // Qt's permission flags use one hex digit each for owner, user, group and others, so 0x7755 is
    // mode 0755.
    QVERIFY(QFile::setPermissions(at(QStringLiteral("xdg")), QFileDevice::Permissions(0x7755)));
    EnvScope local("LOCALAPPDATA", env(localAppData));
    EnvScope xdg("XDG_DATA_HOME", env(xdgDataHome));
    // HOME points into the scratch folder in all rows, so the fallback row cannot touch the real
    // home.
    EnvScope home("HOME", QFile::encodeName(at(QStringLiteral("home"))));
    // With this mask a plainly created folder would get 0755, so finding 0700 shows that the
    // function narrows it itself. The guard restores the mask even when a check returns early.
    const mode_t oldMask = ::umask(022);
    const auto restoreMask = qScopeGuard([&] { ::umask(oldMask); });

    const QString logs = get_appdata_dir(QStringLiteral("logs"));
    QCOMPARE(QDir::cleanPath(logs), QDir::cleanPath(at(base + QStringLiteral("/logs"))));
    QVERIFY(QFileInfo(logs).isDir());
    QCOMPARE(modeOf(logs), 0700);
    QCOMPARE(modeOf(at(base)), 0700);
    QCOMPARE(modeOf(at(QStringLiteral("xdg"))), 0755); // not the program's

    // An open folder from an earlier version.
    QVERIFY(QFile::setPermissions(at(base + QStringLiteral("/logs")), QFileDevice::Permissions(0x7755)));
    QVERIFY(QFile::setPermissions(at(base), QFileDevice::Permissions(0x7755)));
    // The second call meets existing folders, and both levels must be narrowed again, not just the
    // last one.
    QCOMPARE(QDir::cleanPath(get_appdata_dir(QStringLiteral("logs"))), QDir::cleanPath(logs));
    QCOMPARE(modeOf(logs), 0700);
    QCOMPARE(modeOf(at(base)), 0700);
    // An empty name stands for the base folder itself.
    QCOMPARE(QDir::cleanPath(get_appdata_dir(QString())), QDir::cleanPath(at(base)));
}

void TestLogger::logFileIsTheUsersOnly()
{
    QTemporaryDir dir;
    const mode_t oldMask = ::umask(022);
    const auto restoreMask = qScopeGuard([&] { ::umask(oldMask); });
    {
        // The block ends the first writer before a second one opens the same file. Under mask 022
        // a new file would normally get 0644.
        DailyLogFile file(dir.path(), [] { return QDateTime(QDate(2026, 3, 4), QTime(10, 0)); });
        file.write(QStringLiteral("첫 줄"));
        QCOMPARE(modeOf(file.path()), 0600);
    }
    // A log an earlier version left readable to all is narrowed at its next entry, and keeps its lines.
    const QString path = QDir(dir.path()).filePath(QStringLiteral("app.log"));
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));
    DailyLogFile file(dir.path(), [] { return QDateTime(QDate(2026, 3, 4), QTime(11, 0)); });
    file.write(QStringLiteral("둘째 줄"));
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(readLines(path), (QStringList{QStringLiteral("첫 줄"), QStringLiteral("둘째 줄")}));
}

// Runs with a core application and no display. The moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
