// .xls: the compound file and the BIFF8 records.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::readBothWays(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)),
                       core::sheet::FileKind::Xls);
    return 0;
}
