/*
 * Formats log entries and hands them to the console, a daily file and registered sinks.
 * Logger::log builds one line under the logger's mutex and passes it to whichever outputs are on.
 * The file output goes through DailyLogFile, which rotates and prunes at the first write of a
 * later day, then appends. Loggers sit in a process-wide table by name, so calls that use the same
 * name share one object and its outputs.
 */
#include "config/logger.h"

#include "config/appdata.h"
#include "platform/env.h"
#include "platform/user_files.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <cstdio>

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    case LogLevel::Critical:
        return QStringLiteral("CRITICAL");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; it is labelled
    // INFO, while its number still decides which outputs take it.
    return QStringLiteral("INFO");
}

namespace {

const QString kBaseName = QStringLiteral("app.log");

QDate dateFromSuffix(const QString &fileName)
{
    // "app.log" has 7 characters, so the date text starts at index 8. A suffix such as "old" does
    // not parse and gives an invalid date, which pruneOld passes over.
    if (!fileName.startsWith(kBaseName + QLatin1Char('.')))
        return {};
    return QDate::fromString(fileName.mid(kBaseName.size() + 1), QStringLiteral("yyyy-MM-dd"));
}

} // namespace

DailyLogFile::DailyLogFile(const QString &directory, Clock clock, int keep)
    : m_dir(directory)
    , m_clock(std::move(clock))
    , m_keep(keep)
{
    QDir().mkpath(m_dir);
    m_file.setFileName(path());
    // A file left by an earlier run belongs to the day it was last written.
    const QFileInfo info(m_file.fileName());
    m_day = info.exists() ? info.lastModified().date() : m_clock().date();
}

QString DailyLogFile::path() const
{
    return QDir(m_dir).filePath(kBaseName);
}

// Leaves the file closed when either step fails; write then drops its line, and the next write
// tries again.
void DailyLogFile::open()
{
    if (m_file.isOpen())
        return;
    // The log names the account and its recipients: for this user's eyes only.
    if (!plat::makeUserOnlyFile(plat::pathFromUtf8(QDir::toNativeSeparators(path()).toStdString())))
        return;
    m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void DailyLogFile::rotate()
{
    // Windows does not rename a file held open like this, and closing also makes the next open()
    // start a fresh app.log.
    m_file.close();
    const QString target = QDir(m_dir).filePath(kBaseName + QLatin1Char('.') + m_day.toString(QStringLiteral("yyyy-MM-dd")));
    if (QFileInfo::exists(path())) {
        // QFile::rename refuses an existing target, so a dated file already there for that day is
        // replaced.
        QFile::remove(target);
        QFile::rename(path(), target);
    }
    pruneOld();
}

void DailyLogFile::pruneOld()
{
    // QMap sorts by key, so first() is the oldest day. With 31 dated files and a keep of 30, one
    // file goes.
    QMap<QDate, QString> dated;
    const QStringList names = QDir(m_dir).entryList({kBaseName + QStringLiteral(".*")}, QDir::Files);
    for (const QString &name : names) {
        const QDate d = dateFromSuffix(name);
        if (d.isValid())
            dated.insert(d, name);
    }
    while (dated.size() > m_keep) {
        QFile::remove(QDir(m_dir).filePath(dated.first()));
        dated.erase(dated.begin());
    }
}

void DailyLogFile::write(const QString &line)
{
    const QDate today = m_clock().date();
    // Only a later day rotates: a clock set back goes on with the current file. m_day changes
    // after rotate(), which names the dated file from it.
    if (today > m_day) {
        rotate();
        m_day = today;
    }
    open();
    if (!m_file.isOpen())
        return;
    m_file.write(line.toUtf8());
    m_file.write("\n", 1);
    m_file.flush();
}

Logger::Logger(QString name)
    : m_name(std::move(name))
    , m_clock([] { return QDateTime::currentDateTime(); })
{
}

QString Logger::formatLine(const QDateTime &when, LogLevel level, const QString &message)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" : [") + logLevelName(level) +
           QStringLiteral("] ") + message;
}

// The lock is held while the sinks run, so a sink must not call back into this logger: std::mutex
// is not recursive.
void Logger::log(LogLevel level, const QString &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString line = formatLine(m_clock(), level, message);
    if (m_console) {
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    if (m_file && level >= LogLevel::Info)
        m_file->write(line);
    for (const SinkEntry &entry : m_sinks) {
        if (level >= entry.minimum)
            entry.sink(level, line);
    }
}

void Logger::setConsoleEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_console = enabled;
}

void Logger::setLogDirectory(const QString &directory)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (directory.isEmpty()) {
        m_file.reset();
        return;
    }
    // The lambda reads m_clock at each call, so a later setClock also governs rotation. It takes
    // no lock, because it runs where the logger's mutex is already held.
    m_file = std::make_unique<DailyLogFile>(directory, [this] { return m_clock(); });
}

int Logger::addSink(LogLevel minimum, Sink sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = m_nextSinkId++;
    m_sinks.push_back({id, minimum, std::move(sink)});
    return id;
}

// Waits for a log call in progress, so the sink is not called again once this returns. An unknown
// id removes nothing.
void Logger::removeSink(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sinks.erase(std::remove_if(m_sinks.begin(), m_sinks.end(), [id](const SinkEntry &e) { return e.id == id; }),
                  m_sinks.end());
}

void Logger::setClock(DailyLogFile::Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clock);
}

QString Logger::logFilePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file ? m_file->path() : QString();
}

namespace {

Logger &namedLogger(const QString &name)
{
    // Loggers live until the process ends: workers may still log while statics are torn down.
    static std::mutex mutex;
    static auto *loggers = new QMap<QString, Logger *>();
    std::lock_guard<std::mutex> lock(mutex);
    auto it = loggers->find(name);
    if (it == loggers->end())
        it = loggers->insert(name, new Logger(name));
    // The map holds pointers, so later inserts leave the references already handed out valid.
    return **it;
}

} // namespace

QString LOG_DIR()
{
    return get_appdata_dir(QStringLiteral("logs"));
}

// A repeated call replaces the DailyLogFile with a new one and leaves the sinks as they are.
Logger &setup_logger(const QString &name)
{
    Logger &log = namedLogger(name);
    log.setConsoleEnabled(true);
    log.setLogDirectory(LOG_DIR());
    return log;
}

Logger &logger()
{
    return namedLogger(QStringLiteral("Plumora"));
}
