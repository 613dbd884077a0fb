// fontcut: copies one face out of an OpenType collection (.ttc) into a standalone font file.
//
//   fontcut <collection> <family> <output>
//
// The face is chosen by its name table: the typographic family (name 16) when the face has one,
// else the family (name 1), must equal <family>. Light and Medium faces carry their weight in
// name 1 ("... KR Light") and the plain family in name 16, so one family name picks the same
// script in every weight. The face's tables are copied unchanged under a fresh table directory,
// with their checksums and the head table's checkSumAdjustment recomputed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a big-endian 32-bit value. The bounds check here and in be16 turns a cut-off or malformed
// file into an error, as callers pass offsets taken from the file itself.
std::uint32_t be32(const Bytes &b, std::size_t at)
{
    if (at + 4 > b.size())
        throw std::runtime_error("truncated font data");
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           b[at + 3];
}

std::uint16_t be16(const Bytes &b, std::size_t at)
{
    if (at + 2 > b.size())
        throw std::runtime_error("truncated font data");
    return std::uint16_t(b[at] << 8 | b[at + 1]);
}

// Writes big-endian without a bounds check, unlike be32: the buffer must already have its full
// size, as it has in standalone before the first put.
void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t(v >> 24);
    b[at + 1] = std::uint8_t(v >> 16);
    b[at + 2] = std::uint8_t(v >> 8);
    b[at + 3] = std::uint8_t(v);
}

void put16(Bytes &b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}

// The OpenType checksum: the bytes summed as big-endian 32-bit words modulo 2^32. A length that is
// no multiple of 4 is padded with zeros, so 5 bytes make two words and the second is the fifth
// byte shifted left by 24.
std::uint32_t checksum(const Bytes &b, std::size_t from, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = word << 8 | (i + k < length ? b[from + i + k] : 0);
        sum += word;
    }
    return sum;
}

struct Table
{
    std::uint32_t tag;
    std::uint32_t offset;
    std::uint32_t length;
};

// The first letter lands in the top byte, so "name" becomes 0x6E616D65, equal to what be32 reads
// from the file, and comparing tags as numbers sorts them by their letters.
constexpr std::uint32_t tagOf(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Reads the table directory of the face that starts at dir: a 12-byte header with the count at
// byte 4, then 16-byte records. Table offsets count from the start of the file, not from dir,
// which lets the faces of a collection share tables.
std::vector<Table> tablesAt(const Bytes &file, std::size_t dir)
{
    const std::uint16_t count = be16(file, dir + 4);
    std::vector<Table> tables;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t rec = dir + 12 + 16 * std::size_t(i);
        // Bytes 4 to 7 of the record hold the old checksum, skipped because standalone computes it
        // again.
        Table t{be32(file, rec), be32(file, rec + 8), be32(file, rec + 12)};
        // standalone copies these ranges without another check, so a bad one has to be refused
        // here.
        if (std::size_t(t.offset) + t.length > file.size())
            throw std::runtime_error("table outside the file");
        tables.push_back(t);
    }
    return tables;
}

// Latin family names only: UTF-16BE (Windows platform) or one byte per character (Mac platform).
std::string nameString(const Bytes &file, std::size_t at, std::size_t length, std::uint16_t platform)
{
    std::string out;
    if (platform == 0 || platform == 3) {
        // An odd last byte is ignored, and a unit from 0x80 up becomes a question mark.
        for (std::size_t i = 0; i + 1 < length; i += 2) {
            const std::uint16_t ch = be16(file, at + i);
            out.push_back(ch < 0x80 ? char(ch) : '?');
        }
    } else {
        for (std::size_t i = 0; i < length; ++i)
            out.push_back(char(file.at(at + i)));
    }
    return out;
}

// The face's family as a font chooser sees it: name 16 when present, else name 1 (English entries).
std::string familyOf(const Bytes &file, const std::vector<Table> &tables)
{
    const auto name =
        std::find_if(tables.begin(), tables.end(), [](const Table &t) { return t.tag == tagOf("name"); });
    if (name == tables.end())
        return {};
    const std::size_t base = name->offset;
    const std::uint16_t count = be16(file, base + 2);
    // String offsets in the records count from this storage area, not from the start of the table.
    const std::size_t strings = base + be16(file, base + 4);
    std::string family, typographic;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t rec = base + 6 + 12 * std::size_t(i);
        const std::uint16_t platform = be16(file, rec), language = be16(file, rec + 4),
                            id = be16(file, rec + 6);
        const bool english = (platform == 3 && language == 0x409) || (platform == 1 && language == 0);
        if (!english || (id != 1 && id != 16))
            continue;
        // Where several English records carry the same name id, the last one wins.
        const std::string text =
            nameString(file, strings + be16(file, rec + 10), be16(file, rec + 8), platform);
        (id == 16 ? typographic : family) = text;
    }
    return typographic.empty() ? family : typographic;
}

Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the new file in one buffer: header, directory sorted by tag, then the tables in that
// order. A head table is required because its adjustment field closes the sum over the whole file.
Bytes standalone(const Bytes &file, const std::vector<Table> &chosen, std::uint32_t sfntVersion)
{
    std::vector<Table> tables = chosen;
    std::sort(tables.begin(), tables.end(), [](const Table &a, const Table &b) { return a.tag < b.tag; });
    const auto n = std::uint16_t(tables.size());
    std::uint16_t entrySelector = 0;
    // Finds the largest power of two not above n, as an exponent: 17 tables give entrySelector 4,
    // searchRange 256 and a last header field of 17 * 16 - 256 = 16.
    while ((2u << entrySelector) <= n)
        ++entrySelector;
    const auto searchRange = std::uint16_t(16u << entrySelector);

    std::size_t size = 12 + 16 * std::size_t(n);
    // Each table takes its length rounded up to 4 bytes, 5 becoming 8. The zero fill of out
    // supplies the padding.
    for (const auto &t : tables)
        size += (std::size_t(t.length) + 3) & ~std::size_t(3);
    Bytes out(size, 0);
    put32(out, 0, sfntVersion);
    put16(out, 4, n);
    put16(out, 6, searchRange);
    put16(out, 8, entrySelector);
    put16(out, 10, std::uint16_t(n * 16 - searchRange));

    std::size_t at = 12 + 16 * std::size_t(n);
    std::size_t headAt = 0;
    bool haveHead = false;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const Table &t = tables[i];
        std::copy_n(file.begin() + t.offset, t.length, out.begin() + std::ptrdiff_t(at));
        if (t.tag == tagOf("head")) {
            if (t.length < 12)
                throw std::runtime_error("head table too short");
            put32(out, at + 8, 0); // checkSumAdjustment counts as zero in every sum
            headAt = at;
            haveHead = true;
        }
        const std::size_t rec = 12 + 16 * i;
        put32(out, rec, t.tag);
        // Taken from the copy, so that the cleared field of the head table is what gets summed.
        put32(out, rec + 4, checksum(out, at, t.length));
        put32(out, rec + 8, std::uint32_t(at));
        put32(out, rec + 12, t.length);
        at += (std::size_t(t.length) + 3) & ~std::size_t(3);
    }
    if (!haveHead)
        throw std::runtime_error("the face has no head table");
    // Must come after the loop, since the sum covers the finished directory and all tables. With
    // the difference stored, the words of the file add up to 0xB1B0AFBA modulo 2^32.
    put32(out, headAt + 8, 0xB1B0AFBAu - checksum(out, 0, out.size()));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: fontcut <collection.ttc> <family> <output>\n");
        return 2;
    }
    const std::string input = argv[1], family = argv[2], output = argv[3];
    try {
        const Bytes file = readFile(input);
        std::vector<std::size_t> faces;
        // A collection lists the offsets of its face directories from byte 12 on. Any other file
        // is taken as a single font whose directory starts at 0.
        if (be32(file, 0) == tagOf("ttcf")) {
            const std::uint32_t count = be32(file, 8);
            for (std::uint32_t i = 0; i < count; ++i)
                faces.push_back(be32(file, 12 + 4 * std::size_t(i)));
        } else {
            faces.push_back(0);
        }
        std::vector<std::string> seen;
        // The first matching face ends the search; the names gathered on the way serve only the
        // error message.
        for (const std::size_t dir : faces) {
            const auto tables = tablesAt(file, dir);
            const std::string name = familyOf(file, tables);
            seen.push_back(name);
            if (name != family)
                continue;
            const Bytes font = standalone(file, tables, be32(file, dir));
            // Written beside the target and renamed, so an interrupted build never leaves half a font.
            const std::string partial = output + ".part";
            {
                // The inner block closes the stream before the rename, which Windows can refuse
                // while the file is open.
                std::ofstream out(partial, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char *>(font.data()), std::streamsize(font.size()));
                if (!out.flush())
                    throw std::runtime_error("cannot write " + partial);
            }
            std::filesystem::rename(partial, output); // replaces an older output, also on Windows
            return 0;
        }
        std::string list;
        for (const auto &s : seen)
            list += "\n  " + s;
        throw std::runtime_error("no face of family \"" + family + "\" in " + input + "; it holds:" + list);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fontcut: %s\n", e.what());
        return 1;
    }
}
