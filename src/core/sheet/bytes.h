// Little-endian reads of the binary formats (zip, compound file, BIFF).
#pragma once

#include <cstdint>
#include <cstring>

namespace core::sheet::detail {

inline uint16_t u16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t u32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t u64(const uint8_t *p)
{
    return uint64_t(u32(p)) | (uint64_t(u32(p + 4)) << 32);
}
inline double f64(const uint8_t *p)
{
    const uint64_t bits = u64(p);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

} // namespace core::sheet::detail
