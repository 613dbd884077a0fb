// One gzip member (RFC 1952) of a whole buffer.
#pragma once

#include <stdexcept>

#include <QByteArray>

namespace core {

class GzipError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Deflate at `level` (1 to 12; 9 is what the service's uploads use) inside one gzip member whose
// header carries no name and no time, so the same bytes always give the same stream.
QByteArray gzipCompress(const char *data, qint64 size, int level = 9);
inline QByteArray gzipCompress(const QByteArray &data, int level = 9)
{
    return gzipCompress(data.constData(), data.size(), level);
}

} // namespace core
