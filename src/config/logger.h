// The program's one shared logger: console from DEBUG, a daily app.log from INFO.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

QString logLevelName(LogLevel level);

// app.log in one folder, moved to app.log.YYYY-MM-DD at the first entry of a later day (also when
// the file was left by an earlier run), the 30 newest dated files kept.
class DailyLogFile
{
public:
    using Clock = std::function<QDateTime()>;

    DailyLogFile(const QString &directory, Clock clock, int keep = 30);
    void write(const QString &line);
    QString path() const;

private:
    void open();
    void rotate();
    void pruneOld();

    QString m_dir;
    Clock m_clock;
    int m_keep;
    QFile m_file;
    QDate m_day; // the day whose entries app.log holds
};

class Logger
{
public:
    using Sink = std::function<void(LogLevel level, const QString &line)>;

    explicit Logger(QString name);
    const QString &name() const { return m_name; }

    void log(LogLevel level, const QString &message);
    void debug(const QString &message) { log(LogLevel::Debug, message); }
    void info(const QString &message) { log(LogLevel::Info, message); }
    void warning(const QString &message) { log(LogLevel::Warning, message); }
    void error(const QString &message) { log(LogLevel::Error, message); }
    void critical(const QString &message) { log(LogLevel::Critical, message); }

    // Outputs. Each receives the whole formatted line of every entry at or above its level.
    void setConsoleEnabled(bool enabled);
    void setLogDirectory(const QString &directory);
    int addSink(LogLevel minimum, Sink sink);
    void removeSink(int id);

    // Local time source for the line stamps and the rotation; tests inject their own.
    void setClock(DailyLogFile::Clock clock);
    QString logFilePath() const;

    static QString formatLine(const QDateTime &when, LogLevel level, const QString &message);

private:
    struct SinkEntry
    {
        int id;
        LogLevel minimum;
        Sink sink;
    };

    QString m_name;
    mutable std::mutex m_mutex;
    bool m_console = false;
    DailyLogFile::Clock m_clock;
    std::unique_ptr<DailyLogFile> m_file;
    std::vector<SinkEntry> m_sinks;
    int m_nextSinkId = 1;
};

// Returns the shared logger of that name after giving it its console and file outputs.
Logger &setup_logger(const QString &name = QStringLiteral("Plumora"));

// The shared "Plumora" logger; usable before setup_logger (it then has no outputs yet).
Logger &logger();

// The log directory, created when missing.
QString LOG_DIR();
