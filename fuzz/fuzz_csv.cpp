// CSV: the encoding guess, the decoders and the RFC 4180 reader.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const core::sheet::EncodingGuess g = core::sheet::detectEncoding(bytes);
    if (g.confidence() < 0 || g.confidence() > 1)
        __builtin_trap();
    fuzz::readBothWays(bytes, core::sheet::FileKind::Csv);
    return 0;
}
