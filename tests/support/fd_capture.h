// Captures what this process writes to one of its standard streams while the object lives.
#pragma once

#include <cstdio>
#include <unistd.h>

#include <QString>
#include <QTemporaryFile>

class FdCapture
{
public:
    // `stream` is stdout or stderr; `fd` its descriptor (1 or 2).
    FdCapture(FILE *stream, int fd)
        : m_stream(stream)
        , m_fd(fd)
    {
        std::fflush(m_stream);
        m_saved = ::dup(m_fd);
        m_file.open();
        ::dup2(m_file.handle(), m_fd);
    }
    ~FdCapture() { restore(); }
    FdCapture(const FdCapture &) = delete;
    FdCapture &operator=(const FdCapture &) = delete;

    // Ends the capture and returns what was written, as UTF-8.
    QString text()
    {
        restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(m_stream);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    FILE *m_stream;
    int m_fd;
    QTemporaryFile m_file;
    int m_saved = -1;
};
