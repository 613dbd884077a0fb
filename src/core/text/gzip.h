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

// Deflate at `level` (0 to 12; 9 is what the service's uploads use) inside one gzip member whose
// header carries no name and no time. Buffers over a megabyte are deflated in one-megabyte pieces
// on up to `threads` threads (0: as many as the machine has, at most 8) and joined into a single
// deflate stream; the stream depends on the bytes and the level only, never on the threads.
QByteArray gzipCompress(const char *data, qint64 size, int level = 9, int threads = 0);
inline QByteArray gzipCompress(const QByteArray &data, int level = 9, int threads = 0)
{
    return gzipCompress(data.constData(), data.size(), level, threads);
}

} // namespace core
