// A buffered JSON writer on stdout for answers too large to build in memory first. Texts are
// escaped the way the tool's compact JSON has always been written, byte for byte.
#pragma once

#include <cstdio>
#include <string>

#include <QByteArray>
#include <QString>

namespace inspect {

class JsonOut
{
public:
    explicit JsonOut(std::FILE *file = stdout);
    ~JsonOut();
    JsonOut(const JsonOut &) = delete;
    JsonOut &operator=(const JsonOut &) = delete;

    JsonOut &raw(const char *text);
    JsonOut &raw(const QByteArray &bytes);
    JsonOut &raw(char c)
    {
        if (m_buffer.size() >= kFlushAt)
            flush();
        m_buffer.push_back(c);
        return *this;
    }
    // The text as a quoted JSON string; a null text is written as "".
    JsonOut &string(const QString &text);
    JsonOut &number(qint64 n);

    // Writes what is buffered; false once any write has failed.
    bool finish();

private:
    static constexpr size_t kFlushAt = size_t(1) << 20;
    void flush();

    std::FILE *m_file;
    std::string m_buffer;
    bool m_failed = false;
};

} // namespace inspect
