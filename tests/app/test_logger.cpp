// The shared logger: line format, levels per output, daily rotation and retention, threads.
#include "config/logger.h"
#include "support/fd_capture.h"

#include <cstdio>
#include <thread>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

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
};

void TestLogger::lineFormat()
{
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
        FdCapture capture(stderr, 2);
        log.debug(QStringLiteral("디버그"));
        log.info(QStringLiteral("정보"));
        log.error(QStringLiteral("오류"));
        console = capture.text();
    }
    QVERIFY(console.contains(QStringLiteral("[DEBUG] 디버그")));
    QVERIFY(console.contains(QStringLiteral("[INFO] 정보")));
    const QStringList file = readLines(log.logFilePath());
    QCOMPARE(file.size(), 2);
    QVERIFY(file.at(0).endsWith(QStringLiteral("[INFO] 정보")));
    QVERIFY(file.at(1).endsWith(QStringLiteral("[ERROR] 오류")));
}

void TestLogger::rotatesAtFirstEntryAfterMidnight()
{
    QTemporaryDir dir;
    QDateTime now(QDate(2026, 5, 1), QTime(23, 59, 58));
    Logger log(QStringLiteral("rotate"));
    log.setClock([&now] { return now; });
    log.setLogDirectory(dir.path());
    log.info(QStringLiteral("before midnight"));
    now = QDateTime(QDate(2026, 5, 2), QTime(0, 0, 3));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("app.log.2026-05-01")))); // only an entry moves it
    log.info(QStringLiteral("after midnight"));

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
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(
            f.setFileTime(QDateTime(QDate(2026, 4, 27), QTime(10, 0)), QFileDevice::FileModificationTime));
    }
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
    for (int i = 0; i < 35; ++i) {
        QFile f(dir.filePath(QStringLiteral("app.log.") + first.addDays(i).toString(Qt::ISODate)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFile unrelated(dir.filePath(QStringLiteral("app.log.keep-me")));
    QVERIFY(unrelated.open(QIODevice::WriteOnly));
    unrelated.close();

    QDateTime now(first.addDays(35), QTime(12, 0));
    Logger log(QStringLiteral("retention"));
    log.setClock([&now] { return now; });
    log.setLogDirectory(dir.path());
    log.info(QStringLiteral("day 35"));
    now = now.addDays(1);
    log.info(QStringLiteral("day 36"));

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
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.info(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(200, QLatin1Char('x')));
        });
    }
    for (auto &th : threads)
        th.join();
    const QStringList lines = readLines(log.logFilePath());
    QCOMPARE(lines.size(), kThreads * kLines);
    const QRegularExpression shape(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d : \\[INFO\\] thread \\d line \\d+ x{200}$"));
    for (const QString &line : lines)
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line.left(80)));
}

QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
