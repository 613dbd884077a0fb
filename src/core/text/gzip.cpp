#include "core/text/gzip.h"

#include <libdeflate.h>
#include <limits>
#include <memory>

namespace core {

QByteArray gzipCompress(const char *data, qint64 size, int level)
{
    // libdeflate rather than zlib: at level 9 it is about twice as fast and a little smaller, which
    // matters for a record of a million recipients.
    struct Free
    {
        void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
    };
    const std::unique_ptr<libdeflate_compressor, Free> compressor(libdeflate_alloc_compressor(level));
    if (!compressor)
        throw GzipError("gzip 압축기를 만들 수 없습니다");
    const size_t bound = libdeflate_gzip_compress_bound(compressor.get(), static_cast<size_t>(size));
    if (bound > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw GzipError("압축할 자료가 너무 큽니다");
    // Uninitialised: only the pages the stream really fills are ever touched.
    QByteArray out(static_cast<int>(bound), Qt::Uninitialized);
    const size_t written =
        libdeflate_gzip_compress(compressor.get(), data, static_cast<size_t>(size), out.data(), bound);
    if (written == 0)
        throw GzipError("gzip 압축에 실패했습니다");
    out.truncate(static_cast<int>(written));
    out.squeeze();
    return out;
}

} // namespace core
