// A buffered JSON writer on stdout for answers too large to build in memory first. Texts are
// escaped the way the tool's compact JSON has always been written, byte for byte.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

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

    JsonOut &raw(const char *text) { return raw(text, std::strlen(text)); }
    JsonOut &raw(const QByteArray &bytes)
    {
        return raw(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    JsonOut &raw(char c) { return raw(&c, 1); }
    // The text as a quoted JSON string; a null text is written as "".
    JsonOut &string(const QString &text);
    JsonOut &number(qint64 n);

    // Writes what is buffered; false once any write has failed.
    bool finish();

private:
    static constexpr size_t kSize = size_t(1) << 20;
    JsonOut &raw(const char *data, size_t n);
    // Room for n more bytes at the end of the buffer.
    char *reserve(size_t n);
    void flush();

    std::FILE *m_file;
    std::vector<char> m_buffer;
    size_t m_used = 0;
    bool m_failed = false;
};

} // namespace inspect
