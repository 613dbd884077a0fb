/*
 * Registers a sink with the shared logger for as long as the object lives and keeps the lines it
 * receives, under a mutex, for a test to query.
 */
#include "support/log_capture.h"

LogCapture::LogCapture(LogLevel minimum)
{
    m_sink = logger().addSink(minimum, [this](LogLevel level, const QString &line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.append({level, line});
    });
}

LogCapture::~LogCapture()
{
    logger().removeSink(m_sink);
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList out;
    for (const Entry &e : m_entries)
        out << e.line;
    return out;
}

QStringList LogCapture::messages(LogLevel level) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString marker = QStringLiteral("] ");
    QStringList out;
    for (const Entry &e : m_entries) {
        // The message starts after the first "] ", so "[x] a] b" yields "a] b".
        if (e.level == level)
            out << e.line.mid(e.line.indexOf(marker) + marker.size());
    }
    return out;
}

bool LogCapture::contains(LogLevel level, const QString &messagePart) const
{
    return count(level, messagePart) > 0;
}

int LogCapture::count(LogLevel level, const QString &messagePart) const
{
    int n = 0;
    // messages() takes the lock and returns a copy. Locking here too would deadlock, as std::mutex
    // is not recursive.
    for (const QString &m : messages(level)) {
        if (m.contains(messagePart))
            ++n;
    }
    return n;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}
