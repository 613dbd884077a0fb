/*
 * Encodes, decodes and measures text as EUC-KR through lookup tables that are built once, on first
 * use, from the KS X 1001 table. The measuring functions add up a byte length per UTF-16 unit.
 * Encoding measures first, sizes its buffer from that total and then writes without bounds checks,
 * so the length table and the bytes written for a character must agree. Decoding reads the KS X
 * 1001 table directly and rebuilds eight-byte syllables through the reverse letter indexes. A
 * failure yields a position or an empty optional, never a partial result.
 */
#include "core/text/euckr.h"

#include <array>
#include <cstdint>

namespace core::euckr {
namespace {

#include "core/text/ksx1001_table.inc"

// A syllable is 0xAC00 + (initial * 21 + vowel) * 28 + final, and 19 * 21 * 28 = 11172 values fill
// the range up to 0xD7A3 exactly.
constexpr char32_t kSyllableFirst = 0xAC00;
constexpr char32_t kSyllableLast = 0xD7A3;
constexpr int kVowels = 21;
constexpr int kFinals = 28; // "no final" included

// Letters of a syllable as Hangul compatibility letters, the form KS X 1001 lists them in.
constexpr std::array<char16_t, 19> kInitials = {0x3131, 0x3132, 0x3134, 0x3137, 0x3138, 0x3139, 0x3141,
                                                0x3142, 0x3143, 0x3145, 0x3146, 0x3147, 0x3148, 0x3149,
                                                0x314A, 0x314B, 0x314C, 0x314D, 0x314E};
// Entry 0 is final number 1, since "no final" has no letter. 0x3138, 0x3143 and 0x3149 are left
// out because they never close a syllable.
constexpr std::array<char16_t, 27> kFinalLetters = {0x3131, 0x3132, 0x3133, 0x3134, 0x3135, 0x3136, 0x3137,
                                                    0x3139, 0x313A, 0x313B, 0x313C, 0x313D, 0x313E, 0x313F,
                                                    0x3140, 0x3141, 0x3142, 0x3144, 0x3145, 0x3146, 0x3147,
                                                    0x3148, 0x314A, 0x314B, 0x314C, 0x314D, 0x314E};
// The 21 vowels are consecutive up to 0x3163, in syllable order, so they need no list.
constexpr char16_t kFirstVowel = 0x314F;

// The composed form: the filler, then initial, medial and final, each A4 xx.
constexpr unsigned char kJamoLead = 0xA4;
constexpr unsigned char kFiller = 0xD4;

struct Tables
{
    // Per BMP code point: the two-byte code (lead << 8 | trail), 0 when KS X 1001 lacks it.
    std::array<std::uint16_t, 0x10000> code{};
    // Per BMP code point: 1, 2 or 8 bytes, 0 for none. Surrogates are 0.
    std::array<std::uint8_t, 0x10000> length{};
    // Second byte of each letter's A4 code, by index; and back, 0xFF for no such letter.
    std::array<std::uint8_t, 19> initialByte{};
    std::array<std::uint8_t, 21> vowelByte{};
    std::array<std::uint8_t, 28> finalByte{}; // [0] is the filler
    std::array<std::uint8_t, 256> initialIndex{};
    std::array<std::uint8_t, 256> vowelIndex{};
    std::array<std::uint8_t, 256> finalIndex{};

    Tables()
    {
        // The table is 94 rows of 94 cells: i = 95 is row 1, cell 1, and gives the code A2 A2.
        for (int i = 0; i < 94 * 94; ++i) {
            const char16_t u = kKsx1001[i];
            if (u)
                code[u] = static_cast<std::uint16_t>((0xA1 + i / 94) << 8 | (0xA1 + i % 94));
        }
        // Needs `code` filled. The two-byte test comes before the syllable range, so only
        // syllables without a code of their own get 8.
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c < 0x80)
                length[c] = 1;
            else if (code[c])
                length[c] = 2;
            else if (c >= kSyllableFirst && c <= kSyllableLast)
                length[c] = 8;
        }
        // 0 is a valid index, so absent letters need another mark.
        initialIndex.fill(0xFF);
        vowelIndex.fill(0xFF);
        finalIndex.fill(0xFF);
        // The letters' own two-byte codes supply the trail bytes, which is why `code` has to be
        // complete by now.
        for (std::size_t i = 0; i < kInitials.size(); ++i) {
            initialByte[i] = static_cast<std::uint8_t>(code[kInitials[i]] & 0xFF);
            initialIndex[initialByte[i]] = static_cast<std::uint8_t>(i);
        }
        for (int i = 0; i < kVowels; ++i) {
            vowelByte[i] = static_cast<std::uint8_t>(code[kFirstVowel + i] & 0xFF);
            vowelIndex[vowelByte[i]] = static_cast<std::uint8_t>(i);
        }
        finalByte[0] = kFiller;
        finalIndex[kFiller] = 0;
        for (std::size_t i = 0; i < kFinalLetters.size(); ++i) {
            finalByte[i + 1] = static_cast<std::uint8_t>(code[kFinalLetters[i]] & 0xFF);
            finalIndex[finalByte[i + 1]] = static_cast<std::uint8_t>(i + 1);
        }
    }
};

const Tables &tables()
{
    // Initialisation of a local static is thread-safe, so concurrent first callers wait for one
    // construction.
    static const Tables t;
    return t;
}

// Code point at i (a pair counts as one); `units` is how many UTF-16 units it takes.
char32_t codePointAt(const QChar *s, int size, int i, int &units)
{
    const char16_t c = s[i].unicode();
    // The bounds test must precede the look at s[i + 1]. A high surrogate without its partner
    // falls through and is returned as itself.
    if (QChar::isHighSurrogate(c) && i + 1 < size && s[i + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, s[i + 1].unicode());
    }
    units = 1;
    return c;
}

} // namespace

// The tables stop at the BMP, and KS X 1001 has nothing beyond it.
int charLength(char32_t c)
{
    return c < 0x10000 ? tables().length[c] : 0;
}

std::optional<Unencodable> firstUnencodable(const QString &text)
{
    const Tables &t = tables();
    const QChar *s = text.constData();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        // Both halves of a surrogate pair have length 0, so the walk stops at the first half and
        // codePointAt sees the whole pair.
        if (t.length[s[i].unicode()] == 0) {
            int units = 1;
            return Unencodable{i, codePointAt(s, n, i, units)};
        }
    }
    return std::nullopt;
}

std::optional<qint64> byteCount(const QString &text)
{
    const std::uint8_t *len = tables().length.data();
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const int n = text.size();
    qint64 total = 0;
    bool missing = false;
    // There is no early exit: a character without a form adds 0 and sets the flag, which voids the
    // total afterwards.
    for (int i = 0; i < n; ++i) {
        const std::uint8_t l = len[s[i]];
        missing |= l == 0;
        total += l;
    }
    if (missing)
        return std::nullopt;
    return total;
}

EncodeResult encode(const QString &text)
{
    const Tables &t = tables();
    EncodeResult result;
    const std::optional<qint64> size = byteCount(text);
    if (!size) {
        // byteCount tells only that some character is missing, so a second walk finds which one.
        result.failure = firstUnencodable(text);
        return result;
    }
    result.bytes.resize(static_cast<int>(*size));
    unsigned char *out = reinterpret_cast<unsigned char *>(result.bytes.data());
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    for (int i = 0, n = text.size(); i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            *out++ = static_cast<unsigned char>(c);
        } else if (const std::uint16_t k = t.code[c]) {
            *out++ = static_cast<unsigned char>(k >> 8);
            *out++ = static_cast<unsigned char>(k & 0xFF);
        } else {
            // Since byteCount succeeded, what is left here is a syllable. U+BDC1 has index 4545:
            // initial 4545 / 588 = 7, vowel 162 % 21 = 15, final 4545 % 28 = 9.
            const int index = c - kSyllableFirst;
            const unsigned char composed[8] = {kJamoLead, kFiller,
                                               kJamoLead, t.initialByte[index / (kVowels * kFinals)],
                                               kJamoLead, t.vowelByte[index / kFinals % kVowels],
                                               kJamoLead, t.finalByte[index % kFinals]};
            for (unsigned char b : composed)
                *out++ = b;
        }
    }
    return result;
}

DecodeResult decode(const char *data, int size)
{
    const Tables &t = tables();
    const unsigned char *in = reinterpret_cast<const unsigned char *>(data);
    DecodeResult result;
    result.text.resize(size); // never more characters than bytes
    char16_t *out = reinterpret_cast<char16_t *>(result.text.data());
    char16_t *const begin = out;
    int i = 0;
    while (i < size) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            *out++ = b;
            ++i;
            continue;
        }
        // Each break leaves i on the first byte of the bad sequence, which becomes the error
        // offset. The length test guards the reads of in[i + 1].
        if (b < 0xA1 || b > 0xFE || i + 1 >= size || in[i + 1] < 0xA1 || in[i + 1] > 0xFE)
            break;
        if (b == kJamoLead && in[i + 1] == kFiller) {
            // The filler only ever opens a composed syllable; a shorter piece is no character.
            if (i + 8 > size || in[i + 2] != kJamoLead || in[i + 4] != kJamoLead || in[i + 6] != kJamoLead)
                break;
            // Undoes the split made in encode: 7, 15 and 9 give (7 * 21 + 15) * 28 + 9 = 4545. A
            // syllable that also has a two-byte code is accepted in this form.
            const int initial = t.initialIndex[in[i + 3]];
            const int vowel = t.vowelIndex[in[i + 5]];
            const int final = t.finalIndex[in[i + 7]];
            if (initial == 0xFF || vowel == 0xFF || final == 0xFF)
                break;
            *out++ = static_cast<char16_t>(kSyllableFirst + (initial * kVowels + vowel) * kFinals + final);
            i += 8;
            continue;
        }
        const char16_t u = kKsx1001[(b - 0xA1) * 94 + (in[i + 1] - 0xA1)];
        if (!u)
            break;
        *out++ = u;
        i += 2;
    }
    // The length checks keep i from passing size, so a smaller i means the loop broke off.
    if (i < size) {
        result.text.clear();
        result.errorOffset = i;
        return result;
    }
    result.text.truncate(static_cast<int>(out - begin));
    return result;
}

std::optional<Trim> trimToBudget(const QString &text, qint64 limit)
{
    const std::uint8_t *len = tables().length.data();
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const int n = text.size();
    if (limit < 0)
        limit = 0;
    qint64 total = 0;
    int cut = -1;
    qint64 cutCount = 0;
    // The walk goes on after the cut, because a character without a form anywhere in the text must
    // give nothing. With limit 5 and three two-byte characters, the third would make 6, so cut = 2
    // and cutCount = 4.
    for (int i = 0; i < n; ++i) {
        const std::uint8_t l = len[s[i]];
        if (l == 0)
            return std::nullopt;
        if (cut < 0 && total + l > limit) {
            cut = i;
            cutCount = total;
        }
        total += l;
    }
    if (cut < 0)
        return Trim{text, total, false};
    return Trim{text.left(cut), cutCount, true};
}

} // namespace core::euckr
