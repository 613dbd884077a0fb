// Our own central-directory walk: it lets us count entries and inflated bytes exactly and
// inflate a whole part in one call (libdeflate) instead of through a stream.
#include "core/sheet/zip.h"

#include "core/sheet/bytes.h"
#include "core/sheet/detail.h"

#include <algorithm>
#include <cstring>
#include <libdeflate.h>
#include <zlib.h>

namespace core::sheet::detail {

namespace {

// Finds the parts of a zip archive held in memory and inflates them one at a time under size and
// ratio limits. The constructor locates the end record, walks the central directory and fills
// m_entries; entry() then looks names up for find(), prepare() and read(). read() checks the local
// header, lets inflate() produce the bytes and compares their checksum with the directory's.
// prepare() is optional and comes first: it makes a large output buffer that read() can take over.
// m_inflated adds up the output of all parts, so each read leaves less of the whole file's
// allowance for the next.
constexpr uint32_t kEocd = 0x06054b50;
constexpr uint32_t kEocd64 = 0x06064b50;
constexpr uint32_t kEocd64Locator = 0x07064b50;
constexpr uint32_t kCentral = 0x02014b50;
constexpr uint32_t kLocal = 0x04034b50;

// Folds only A to Z; other bytes, those of UTF-8 names included, must be equal.
bool asciiEqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Uses GiB only for exact multiples and otherwise cuts the fraction off: 1.5 GiB is shown as "1536
// MiB", 300000 bytes as "292 KiB".
QString mib(qint64 bytes)
{
    if (bytes >= (qint64(1) << 30) && bytes % (qint64(1) << 30) == 0)
        return QStringLiteral("%1 GiB").arg(bytes >> 30);
    if (bytes >= (1 << 20))
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    return QStringLiteral("%1 KiB").arg(bytes >> 10);
}

} // namespace

ZipArchive::ZipArchive(const uint8_t *data, size_t size, const ReadLimits &limits)
    : m_data(data)
    , m_size(size)
    , m_limits(limits)
{
    if (size < 22)
        fail(ErrorKind::NotWorkbook, QStringLiteral("엑셀 파일 형식이 아닙니다."));
    // The end record sits within the last 64 KiB + 22 bytes (its comment is at most 65535 bytes).
    size_t pos = size - 22;
    const size_t stop = size > 22 + 65535 ? size - 22 - 65535 : 0;
    bool found = false;
    for (;;) {
        // The search runs backwards, and the signature alone is not enough: the comment length
        // behind it must also fit into the file, which weeds out chance matches in other data.
        if (u32(data + pos) == kEocd && pos + 22 + u16(data + pos + 20) <= size) {
            found = true;
            break;
        }
        // Tested before the decrement, so pos cannot wrap below 0 in a file shorter than the
        // search range.
        if (pos == stop)
            break;
        --pos;
    }
    if (!found)
        fail(ErrorKind::NotWorkbook, QStringLiteral("엑셀 파일 형식이 아닙니다."));
    uint64_t cdSize = u32(data + pos + 12);
    uint64_t cdOffset = u32(data + pos + 16);
    // In a zip64 file a 20-byte locator stands directly before the end record and gives the offset
    // of the 64-bit one. If that record is not where the locator says, the 32-bit values stay in
    // use.
    if (pos >= 20 && u32(data + pos - 20) == kEocd64Locator) {
        const uint64_t off64 = u64(data + pos - 20 + 8);
        if (size >= 56 && off64 <= size - 56 && u32(data + off64) == kEocd64) {
            cdSize = u64(data + off64 + 40);
            cdOffset = u64(data + off64 + 48);
        }
    }
    // The order matters: once cdOffset is known to be at most size, the subtraction cannot wrap,
    // while a sum of two 64-bit values from the file could.
    if (cdOffset > size || cdSize > size - cdOffset)
        failDamaged("zip directory");

    size_t p = size_t(cdOffset);
    const size_t end = size_t(cdOffset + cdSize);
    // Ends at the first record without the directory signature or with fewer than 46 bytes left,
    // the fixed part of a record.
    while (p + 46 <= end && u32(data + p) == kCentral) {
        if (int(m_entries.size()) >= m_limits.maxEntries)
            failLimit(QStringLiteral("zip 항목이 %1개를 넘습니다").arg(m_limits.maxEntries));
        const uint8_t *h = data + p;
        Entry e;
        e.flags = u16(h + 8);
        e.method = u16(h + 10);
        e.crc = u32(h + 16);
        e.compressed = u32(h + 20);
        e.uncompressed = u32(h + 24);
        const size_t nameLen = u16(h + 28), extraLen = u16(h + 30), commentLen = u16(h + 32);
        e.localOffset = u32(h + 42);
        if (p + 46 + nameLen + extraLen + commentLen > end)
            failDamaged("zip directory entry");
        e.name.assign(reinterpret_cast<const char *>(h + 46), nameLen);
        // Zip64 sizes and offset stand in the extra field for the 32-bit fields that overflowed.
        const uint8_t *x = h + 46 + nameLen;
        const uint8_t *xe = x + extraLen;
        while (x + 4 <= xe) {
            const uint16_t id = u16(x), len = u16(x + 2);
            if (x + 4 + len > xe)
                break;
            if (id == 0x0001) {
                const uint8_t *f = x + 4, *fe = x + 4 + len;
                // The 64-bit values have no labels: only those whose 32-bit field is 0xFFFFFFFF
                // are present, in this order. If just the uncompressed size and the offset
                // overflowed, they stand at bytes 0 and 8, so f may only advance past a value that
                // was taken.
                if (e.uncompressed == 0xFFFFFFFFu && f + 8 <= fe) {
                    e.uncompressed = u64(f);
                    f += 8;
                }
                if (e.compressed == 0xFFFFFFFFu && f + 8 <= fe) {
                    e.compressed = u64(f);
                    f += 8;
                }
                if (e.localOffset == 0xFFFFFFFFu && f + 8 <= fe)
                    e.localOffset = u64(f);
            }
            x += 4 + len;
        }
        m_entries.push_back(std::move(e));
        p += 46 + nameLen + extraLen + commentLen;
    }
    if (m_entries.empty())
        fail(ErrorKind::NotWorkbook, QStringLiteral("엑셀 파일 형식이 아닙니다."));
}

// Two passes, so that an exact name wins over one that differs in case, even if the other stands
// earlier in the directory. The pointer leads into m_entries; null means no such part.
const ZipArchive::Entry *ZipArchive::entry(std::string_view name) const
{
    for (const Entry &e : m_entries)
        if (e.name == name)
            return &e;
    for (const Entry &e : m_entries)
        if (asciiEqualNoCase(e.name, name))
            return &e;
    return nullptr;
}

std::string ZipArchive::find(std::string_view name) const
{
    const Entry *e = entry(name);
    return e ? e->name : std::string();
}

Bytes ZipArchive::prepare(std::string_view name) const
{
    const Entry *e = entry(name);
    const qint64 ratioCap =
        e ? std::max<qint64>(m_limits.ratioFreeBytes, qint64(e->compressed) * m_limits.maxRatio) : 0;
    // Only a deflated part of at least 16 MiB that the limits could let through gets a buffer. For
    // the others the empty result makes read() allocate as usual.
    if (!e || e->method != 8 || e->uncompressed < (uint64_t(16) << 20) ||
        e->uncompressed > uint64_t(std::min({m_limits.maxPartBytes, m_limits.maxFileBytes, ratioCap})))
        return {};
    Bytes out;
    out.size = size_t(e->uncompressed);
    out.data.reset(new char[out.size]);
    const int threads = workerThreads();
    char *const p = out.data.get();
    // Only as much as such data plausibly gives (the sheets seen inflate 5 to 8 times): a directory
    // that overstates the size leaves the rest untouched, as it would be without this.
    const size_t size = size_t(std::min<uint64_t>(out.size, e->compressed * 16));
    // new char[] leaves the memory unwritten, and the system typically supplies a page at its
    // first write; one write per 4096 bytes spreads that cost over the threads. Ranges start at
    // page multiples and join without gaps: 20,000,000 bytes on three threads split at 6,664,192
    // and 13,332,480, and the last thread takes the rest.
    runParallel(threads, [&](int k) {
        const size_t page = 4096;
        const size_t from = size / size_t(threads) * size_t(k) / page * page;
        const size_t to = k + 1 == threads ? size : size / size_t(threads) * size_t(k + 1) / page * page;
        for (size_t i = from; i < to; i += page)
            p[i] = 0;
    });
    return out;
}

// A missing part gives empty Bytes, not a failure; a damaged or encrypted one fails.
Bytes ZipArchive::read(std::string_view name, Bytes *prepared)
{
    const Entry *e = entry(name);
    if (!e)
        return {};
    if (e->flags & 1)
        fail(ErrorKind::Encrypted, QStringLiteral("암호로 보호된 파일은 읽을 수 없습니다."));
    if (e->localOffset > m_size || m_size - e->localOffset < 30 || u32(m_data + e->localOffset) != kLocal)
        failDamaged("zip local header");
    const uint8_t *lh = m_data + e->localOffset;
    // The local header has name and extra lengths of its own, which may differ from the
    // directory's, so the data is located with these. The compressed size still comes from the
    // directory, as a local header may leave it 0.
    const uint64_t start = e->localOffset + 30 + u16(lh + 26) + u16(lh + 28);
    if (start > m_size || e->compressed > m_size - start)
        failDamaged("zip entry past the end of the file");
    Bytes out = inflate(*e, m_data + start, size_t(e->compressed), prepared);
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A fuzzing build leaves this out, because mutated input would hardly ever pass the checksum
    // and reach the code behind it.
    if (libdeflate_crc32(0, out.data.get(), out.size) != e->crc)
        failDamaged("zip checksum");
#endif
    return out;
}

// Three ways lead to the output: a plain copy for stored data, one libdeflate call when the
// directory's size fits under cap, and a zlib stream otherwise. cap is the smallest of the part
// limit, what is left for the file, and the ratio limit, which gives small parts ratioFreeBytes
// whatever their ratio.
Bytes ZipArchive::inflate(const Entry &e, const uint8_t *src, size_t n, Bytes *prepared)
{
    const qint64 fileLeft = m_limits.maxFileBytes - m_inflated;
    const qint64 ratioCap = std::max<qint64>(m_limits.ratioFreeBytes, qint64(n) * m_limits.maxRatio);
    const qint64 cap = std::min({m_limits.maxPartBytes, fileLeft, ratioCap});
    auto overLimit = [&](qint64 produced, qint64 consumed) {
        if (produced > m_limits.maxPartBytes)
            failLimit(
                QStringLiteral("압축을 푼 크기가 %1를 넘는 부분이 있습니다").arg(mib(m_limits.maxPartBytes)));
        if (produced > fileLeft)
            failLimit(QStringLiteral("압축을 푼 크기가 모두 %1를 넘습니다").arg(mib(m_limits.maxFileBytes)));
        if (produced > m_limits.ratioFreeBytes && produced > consumed * m_limits.maxRatio)
            failLimit(QStringLiteral("압축 비율이 %1:1을 넘습니다").arg(m_limits.maxRatio));
    };

    Bytes out;
    if (e.method == 0) {
        // Stored data has no ratio to judge; passing n * maxRatio as consumed keeps that test
        // quiet while the two size limits still apply.
        overLimit(qint64(n), qint64(n) * m_limits.maxRatio);
        out.data.reset(new char[n ? n : 1]);
        std::memcpy(out.data.get(), src, n);
        out.size = n;
        m_inflated += qint64(n);
        return out;
    }
    if (e.method != 8)
        fail(ErrorKind::Unsupported, QStringLiteral("지원하지 않는 압축 방식입니다 (%1).").arg(e.method));

    // The sizes in the directory only size the buffer: what counts is what comes out.
    if (e.uncompressed <= uint64_t(cap)) {
        const size_t avail = size_t(e.uncompressed);
        // A prepared buffer is taken only if its size is exactly the one needed here; the caller's
        // Bytes gives up its data then.
        if (prepared && prepared->data && prepared->size == avail)
            out.data = std::move(prepared->data);
        else
            out.data.reset(new char[avail ? avail : 1]);
        libdeflate_decompressor *d = libdeflate_alloc_decompressor();
        if (!d)
            throw std::bad_alloc();
        size_t inUsed = 0, outUsed = 0;
        const libdeflate_result r =
            libdeflate_deflate_decompress_ex(d, src, n, out.data.get(), avail, &inUsed, &outUsed);
        libdeflate_free_decompressor(d);
        // As outUsed is asked for, libdeflate also reports success when less than avail came out,
        // so a size overstated in the directory ends here with the true one.
        if (r == LIBDEFLATE_SUCCESS) {
            overLimit(qint64(outUsed), qint64(inUsed));
            out.size = outUsed;
            m_inflated += qint64(outUsed);
            return out;
        }
        if (r == LIBDEFLATE_BAD_DATA)
            failDamaged("deflate data");
        // The directory understated the size: inflate as a stream below.
    }

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // Negative window bits select raw deflate, which is what a zip entry holds: no zlib header and
    // no trailer.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    // One byte above cap is allowed for, so that output over the limit shows itself instead of
    // looking like a full buffer. The size starts at 1 MiB at most and doubles up to cap + 1.
    size_t capacity = size_t(std::min<qint64>(cap + 1, qint64(1) << 20));
    out.data.reset(new char[capacity]);
    size_t produced = 0;
    zs.next_in = const_cast<Bytef *>(src);
    int rc = Z_OK;
    try {
        for (;;) {
            if (produced == capacity) {
                // A full buffer larger than cap means a limit is crossed. overLimit() names the
                // part or file limit if it was one of those, and the line after it makes sure that
                // the loop ends here in any case.
                if (qint64(capacity) > cap) {
                    overLimit(qint64(produced), qint64(zs.total_in));
                    failLimit(QStringLiteral("압축 비율이 %1:1을 넘습니다").arg(m_limits.maxRatio));
                }
                const size_t next = size_t(std::min<qint64>(qint64(capacity) * 2, cap + 1));
                std::unique_ptr<char[]> grown(new char[next]);
                std::memcpy(grown.get(), out.data.get(), produced);
                out.data = std::move(grown);
                capacity = next;
            }
            const size_t inLeft = n - size_t(zs.total_in);
            // zlib counts in uInt, so a call gets at most 1 GiB of input and output; total_in
            // tells how much of src is used up.
            zs.avail_in = uInt(std::min<size_t>(inLeft, 1u << 30));
            zs.next_out = reinterpret_cast<Bytef *>(out.data.get() + produced);
            zs.avail_out = uInt(std::min<size_t>(capacity - produced, 1u << 30));
            const uInt before = zs.avail_out;
            rc = ::inflate(&zs, Z_NO_FLUSH);
            produced += before - zs.avail_out;
            overLimit(qint64(produced), qint64(zs.total_in));
            if (rc == Z_STREAM_END)
                break;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                failDamaged("deflate data");
            // With output space left, Z_BUF_ERROR means that the input ran out before the end of
            // the stream.
            if (rc == Z_BUF_ERROR && zs.avail_out != 0)
                failDamaged("deflate data ends early");
        }
    } catch (...) {
        // The fail calls and a failed allocation leave by exception, so the zlib state is released
        // here before the exception goes on.
        inflateEnd(&zs);
        throw;
    }
    inflateEnd(&zs);
    out.size = produced;
    m_inflated += qint64(produced);
    return out;
}

} // namespace core::sheet::detail
