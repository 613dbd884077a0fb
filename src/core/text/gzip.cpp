/*
 * Compresses a buffer into one gzip stream by deflating fixed-size pieces on several threads and
 * joining them between a header and a trailer. Each piece is first compressed as a complete
 * deflate stream of its own. For all but the last, a bit-level walk then locates the final block,
 * its end flag is cleared and an empty stored block pads the piece to a whole byte, so that plain
 * concatenation gives one valid stream. An exception inside a worker's loop is kept and rethrown
 * on the calling thread after the join.
 */
#include "core/text/gzip.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <libdeflate.h>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace core {
namespace {

// A large buffer is deflated in pieces of this size, in parallel, and the pieces are joined into
// one deflate stream. The size is fixed, so the stream depends on the bytes alone, never on the
// number of threads of the machine.
constexpr size_t kChunk = size_t(1) << 20;
// Bounds the automatic choice only; a positive thread count from the caller is limited just by the
// number of pieces.
constexpr unsigned kMaxThreads = 8;

[[noreturn]] void fail(const char *what)
{
    throw GzipError(what);
}

// Walks a deflate stream (RFC 1951) without inflating it, to find where its final block begins
// and where it ends.
class BitReader
{
public:
    BitReader(const std::uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {}

    // Deflate packs bits from the low end of each byte, so new bytes go in above the unread bits
    // and values come off the bottom. Asking for 0 bits reads nothing and gives 0, which the
    // extra-bit tables rely on.
    std::uint32_t bits(int n)
    {
        while (m_count < n) {
            if (m_pos >= m_size)
                fail("deflate 스트림이 중간에 끝났습니다");
            m_buffer |= std::uint64_t(m_data[m_pos++]) << m_count;
            m_count += 8;
        }
        const std::uint32_t v = static_cast<std::uint32_t>(m_buffer & ((std::uint64_t(1) << n) - 1));
        m_buffer >>= n;
        m_count -= n;
        return v;
    }
    // Bytes are loaded only on demand, so the buffered bits modulo 8 are the rest of the current
    // byte.
    void alignToByte()
    {
        const int drop = m_count % 8;
        m_buffer >>= drop;
        m_count -= drop;
    }
    void skipBytes(size_t n) // only after alignToByte
    {
        while (n > 0 && m_count > 0) {
            bits(8);
            --n;
        }
        // Comparing with what remains avoids the sum m_pos + n, which could wrap.
        if (n > m_size - m_pos)
            fail("deflate 스트림이 중간에 끝났습니다");
        m_pos += n;
    }
    // Bits loaded less bits still unread: 3 bytes loaded with 5 bits left is position 19.
    std::uint64_t position() const { return std::uint64_t(m_pos) * 8 - static_cast<std::uint64_t>(m_count); }

private:
    const std::uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    std::uint64_t m_buffer = 0;
    int m_count = 0;
};

// A canonical Huffman code, decoded one bit at a time: enough for a walk over our own output.
struct Huffman
{
    // `count` holds the number of codes per length; `symbol` lists the symbols by code length,
    // then by value. 320 entries are enough for the largest alphabet built here, 288.
    std::uint16_t count[16] = {};
    std::uint16_t symbol[320] = {};

    void build(const std::uint8_t *lengths, int n)
    {
        std::fill(std::begin(count), std::end(count), 0);
        for (int i = 0; i < n; ++i)
            ++count[lengths[i]];
        // Length 0 means the symbol is unused. It must be cleared before the offsets are summed,
        // or unused symbols would take up places. Lengths {2, 1, 0, 2} give the symbol list 1, 0,
        // 3.
        count[0] = 0;
        std::uint16_t offset[16] = {};
        for (int len = 1; len < 16; ++len)
            offset[len] = static_cast<std::uint16_t>(offset[len - 1] + count[len - 1]);
        for (int i = 0; i < n; ++i) {
            if (lengths[i])
                symbol[offset[lengths[i]]++] = static_cast<std::uint16_t>(i);
        }
    }

    int decode(BitReader &in) const
    {
        int code = 0;
        int first = 0;
        int index = 0;
        // `first` is the lowest code of the current length and `index` the place of its symbol.
        // With the list 1, 0, 3, the bits 1 1 miss at length 1, then code 3 - first 2 = 1 picks
        // symbol[1 + 1] = 3.
        for (int len = 1; len < 16; ++len) {
            code |= static_cast<int>(in.bits(1));
            const int c = count[len];
            if (code - first < c)
                return symbol[index + code - first];
            index += c;
            first = (first + c) << 1;
            code <<= 1;
        }
        fail("deflate 스트림에 잘못된 부호가 있습니다");
    }
};

constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Reads the symbols of one block up to its end mark, 256. Lengths and distances are discarded, but
// their extra bits must be consumed to stay in step: symbol 265 is entry 8 and carries one extra
// bit.
void skipSymbols(BitReader &in, const Huffman &literals, const Huffman &distances)
{
    for (;;) {
        int sym = literals.decode(in);
        if (sym < 256)
            continue;
        if (sym == 256)
            return;
        sym -= 257;
        // The fixed code also has symbols 286 and 287, which would index past the table.
        if (sym >= 29)
            fail("deflate 스트림에 잘못된 길이가 있습니다");
        in.bits(kLengthExtra[sym]);
        const int d = distances.decode(in);
        // A dynamic block can declare up to 32 distance codes, but only 30 have an entry.
        if (d >= 30)
            fail("deflate 스트림에 잘못된 거리가 있습니다");
        in.bits(kDistanceExtra[d]);
    }
}

struct FinalBlock
{
    std::uint64_t header = 0; // bit position of its BFINAL bit
    std::uint64_t end = 0;    // bit position just after it
};

FinalBlock findFinalBlock(const std::uint8_t *data, size_t size)
{
    BitReader in(data, size);
    for (;;) {
        // Taken before the BFINAL bit is read, so that the caller can clear that very bit.
        const std::uint64_t header = in.position();
        const bool last = in.bits(1) != 0;
        const std::uint32_t type = in.bits(2);
        // A stored block starts on a byte boundary with its length and the length's complement: 5
        // is followed by 0xFFFA.
        if (type == 0) {
            in.alignToByte();
            const std::uint32_t len = in.bits(16);
            if ((in.bits(16) ^ 0xFFFF) != len)
                fail("deflate 스트림의 저장 블록 길이가 맞지 않습니다");
            in.skipBytes(len);
        } else if (type == 1) {
            // The fixed code is the same for every stream, so it is built once; the static's
            // initialisation is thread-safe, which matters as several workers may arrive here
            // together. The last 30 lengths belong to the distances.
            static const auto fixed = [] {
                std::uint8_t lengths[288 + 30];
                std::fill(lengths, lengths + 144, 8);
                std::fill(lengths + 144, lengths + 256, 9);
                std::fill(lengths + 256, lengths + 280, 7);
                std::fill(lengths + 280, lengths + 288, 8);
                std::fill(lengths + 288, lengths + 318, 5);
                std::pair<Huffman, Huffman> codes;
                codes.first.build(lengths, 288);
                codes.second.build(lengths + 288, 30);
                return codes;
            }();
            skipSymbols(in, fixed.first, fixed.second);
        } else if (type == 2) {
            // The lengths of the length code are sent in this order; those beyond ncode are not
            // sent and stay 0.
            static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
            // At most 288 literal and 32 distance lengths, which together just fit the `lengths`
            // array.
            const int nlen = static_cast<int>(in.bits(5)) + 257;
            const int ndist = static_cast<int>(in.bits(5)) + 1;
            const int ncode = static_cast<int>(in.bits(4)) + 4;
            std::uint8_t codeLengths[19] = {};
            for (int i = 0; i < ncode; ++i)
                codeLengths[order[i]] = static_cast<std::uint8_t>(in.bits(3));
            Huffman lengthCode;
            lengthCode.build(codeLengths, 19);
            std::uint8_t lengths[288 + 32] = {};
            int i = 0;
            // Both sets of lengths form one sequence, and a repeat may run from the first into the
            // second, so they are split only after the loop.
            while (i < nlen + ndist) {
                const int sym = lengthCode.decode(in);
                if (sym < 16) {
                    lengths[i++] = static_cast<std::uint8_t>(sym);
                    continue;
                }
                int repeat = 0;
                std::uint8_t value = 0;
                if (sym == 16) {
                    if (i == 0)
                        fail("deflate 스트림의 부호 길이가 잘못되었습니다");
                    value = lengths[i - 1];
                    repeat = 3 + static_cast<int>(in.bits(2));
                } else if (sym == 17) {
                    repeat = 3 + static_cast<int>(in.bits(3));
                } else {
                    repeat = 11 + static_cast<int>(in.bits(7));
                }
                // Checked before writing, since a repeat can add as many as 138 entries.
                if (i + repeat > nlen + ndist)
                    fail("deflate 스트림의 부호 길이가 잘못되었습니다");
                while (repeat--)
                    lengths[i++] = value;
            }
            Huffman literals;
            Huffman distances;
            literals.build(lengths, nlen);
            distances.build(lengths + nlen, ndist);
            skipSymbols(in, literals, distances);
        } else {
            fail("deflate 스트림에 잘못된 블록 종류가 있습니다");
        }
        if (last)
            return {header, in.position()};
    }
}

struct Free
{
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, Free>;

Compressor makeCompressor(int level)
{
    // libdeflate returns null for a level it does not support as well as when memory runs out.
    Compressor c(libdeflate_alloc_compressor(level));
    if (!c)
        fail("gzip 압축기를 만들 수 없습니다");
    return c;
}

struct Piece
{
    std::unique_ptr<std::uint8_t[]> bytes; // uninitialised: only what is written is touched
    size_t size = 0;
};

// Deflates one piece. A piece that is not the last one is made to continue: its final block
// loses its BFINAL bit and is followed by an empty stored block, which ends on a byte boundary.
Piece deflatePiece(libdeflate_compressor *c, const char *data, size_t size, bool last)
{
    // The 8 extra bytes are kept from libdeflate below. Joining needs at most 5 of them: one for
    // the block header and four for the lengths.
    const size_t bound = libdeflate_deflate_compress_bound(c, size) + 8;
    Piece piece{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[bound]), 0};
    std::uint8_t *out = piece.bytes.get();
    const size_t written = libdeflate_deflate_compress(c, data, size, out, bound - 8);
    // libdeflate reports output that does not fit as 0 bytes.
    if (written == 0)
        fail("gzip 압축에 실패했습니다");
    piece.size = written;
    if (last)
        return piece;
    const FinalBlock final = findFinalBlock(out, written);
    // The edits below assume that the final block ends in the last byte written.
    if ((final.end + 7) / 8 != written)
        fail("deflate 스트림 끝이 예상과 다릅니다");
    // Bit 19, for example, is bit 3 of byte 2.
    out[final.header / 8] &= static_cast<std::uint8_t>(~(1u << (final.header % 8)));
    // The bits after the end become the stored block's header, so they must be zero: not final,
    // type 0.
    if (final.end % 8)
        out[final.end / 8] &= static_cast<std::uint8_t>((1u << (final.end % 8)) - 1);
    // Rounds up past the 3 header bits. With end = 45 they fit into the 6 bytes written; with end
    // = 46 they spill over and n becomes 7.
    size_t n = static_cast<size_t>((final.end + 3 + 7) / 8);
    if (n > written)
        out[written] = 0; // the three zero bits of the stored block's header
    // Length 0 and its complement 0xFFFF, low byte first.
    out[n++] = 0x00;
    out[n++] = 0x00;
    out[n++] = 0xFF;
    out[n++] = 0xFF;
    piece.size = n;
    return piece;
}

void putLe32(char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

QByteArray gzipCompress(const char *data, qint64 size, int level, int threads)
{
    // libdeflate rather than zlib: at level 9 it is about twice as fast and a little smaller, and
    // the pieces run in parallel, which matters for a record of a million recipients.
    if (size < 0)
        fail("압축할 자료의 크기가 잘못되었습니다");
    const size_t total = static_cast<size_t>(size);
    // Rounds up, and an empty input still gets one piece, because gzip needs a deflate stream even
    // for no data.
    const size_t count = std::max<size_t>(1, (total + kChunk - 1) / kChunk);
    if (threads <= 0)
        threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads));
    threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), count));

    std::vector<Piece> pieces(count);
    // Hands out piece numbers. Each goes to one thread and the vector never grows, so storing a
    // result needs no lock.
    std::atomic<size_t> next{0};
    std::exception_ptr error;
    std::mutex errorMutex;
    const auto work = [&] {
        try {
            // One compressor per thread, because libdeflate does not allow one to be shared by
            // concurrent calls.
            const Compressor c = makeCompressor(level);
            for (size_t i = next++; i < count; i = next++) {
                const size_t begin = i * kChunk;
                const size_t n = std::min(kChunk, total - begin);
                pieces[i] = deflatePiece(c.get(), data + begin, n, i + 1 == count);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(errorMutex);
            if (!error)
                error = std::current_exception();
            // Leaves no pieces to hand out, so the other threads stop after the one they are
            // working on.
            next = count;
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does its share too.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    // Read without the lock, which is fine only after the joins. It must also come before the
    // pieces are used, as some may be empty.
    if (error)
        std::rethrow_exception(error);

    // 10 bytes of header and 8 of trailer.
    size_t streamSize = 10 + 8;
    for (const Piece &p : pieces)
        streamSize += p.size;
    // Must precede the cast to int for the QByteArray size.
    if (streamSize > static_cast<size_t>(std::numeric_limits<int>::max()))
        fail("압축할 자료가 너무 큽니다");
    QByteArray out(static_cast<int>(streamSize), Qt::Uninitialized);
    char *o = out.data();
    // No name, no time (so the same bytes give the same stream), "slowest" flag from level 8 up,
    // system unknown.
    const char header[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, static_cast<char>(level >= 8 ? 2 : 0), '\xff'};
    std::memcpy(o, header, sizeof header);
    o += sizeof header;
    for (Piece &p : pieces) {
        std::memcpy(o, p.bytes.get(), p.size);
        o += p.size;
        // Frees each piece once copied, so memory falls as the joining goes on.
        p.bytes.reset();
    }
    // The trailer describes the uncompressed input as a whole, not the pieces: its CRC-32, then
    // its size modulo 2^32, both low byte first.
    putLe32(o, libdeflate_crc32(0, data, total));
    putLe32(o + 4, static_cast<std::uint32_t>(total & 0xFFFFFFFFu));
    return out;
}

} // namespace core
