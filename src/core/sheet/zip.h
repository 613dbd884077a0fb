// The zip container of .xlsx files: central directory, stored and deflated entries, with the
// limits of ReadLimits counted on the bytes really read and inflated.
#pragma once

#include "core/sheet/sheet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core::sheet::detail {

// Inflated bytes, left uninitialised beyond what was written.
struct Bytes
{
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

class ZipArchive
{
public:
    // data stays owned by the caller and must outlive the archive.
    ZipArchive(const uint8_t *data, size_t size, const ReadLimits &limits);

    // The entry's name as stored, found exactly or else without regard to ASCII case; empty if none.
    std::string find(std::string_view name) const;
    bool contains(std::string_view name) const { return !find(name).empty(); }
    // Inflates the entry; an absent entry gives an empty text. With a buffer from prepare, the
    // bytes go there when it is the right size.
    Bytes read(std::string_view name, Bytes *prepared = nullptr);
    // A buffer for a large entry's inflated bytes, as big as the directory says, its memory already
    // touched by several threads (a new page costs the thread that first writes it): the inflating
    // thread then only inflates. Empty for a small entry or one whose size the limits refuse.
    Bytes prepare(std::string_view name) const;
    qint64 inflatedTotal() const { return m_inflated; }

private:
    struct Entry
    {
        std::string name;
        uint16_t flags = 0;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t compressed = 0;
        uint64_t uncompressed = 0;
        uint64_t localOffset = 0;
    };
    const Entry *entry(std::string_view name) const;
    Bytes inflate(const Entry &e, const uint8_t *src, size_t n, Bytes *prepared);

    const uint8_t *m_data;
    size_t m_size;
    const ReadLimits &m_limits;
    std::vector<Entry> m_entries;
    qint64 m_inflated = 0;
};

} // namespace core::sheet::detail
