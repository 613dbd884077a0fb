// Collects what the shared logger writes while a test runs.
#pragma once

#include "config/logger.h"

#include <mutex>

#include <QStringList>

class LogCapture
{
public:
    explicit LogCapture(LogLevel minimum = LogLevel::Debug);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;                  // whole formatted lines
    QStringList messages(LogLevel level) const; // the message part of entries of that level
    bool contains(LogLevel level, const QString &messagePart) const;
    int count(LogLevel level, const QString &messagePart = QString()) const;
    void clear();

private:
    struct Entry
    {
        LogLevel level;
        QString line;
    };
    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
    int m_sink = 0;
};
