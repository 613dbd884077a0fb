// EUC-KR as message sizes are counted: ASCII, the characters of KS X 1001 (1998 edition) in two
// bytes, and every other modern Hangul syllable as its eight-byte composed sequence.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace core::euckr {

// The first character of a text that has no EUC-KR form.
struct Unencodable
{
    int position = 0;       // index in UTF-16 units
    char32_t character = 0; // the code point (a lone surrogate as itself)
};

struct EncodeResult
{
    QByteArray bytes;                   // empty when `failure` is set
    std::optional<Unencodable> failure; // set when the text cannot be encoded; nothing is replaced
    bool ok() const { return !failure; }
};

struct DecodeResult
{
    QString text;         // empty when `errorOffset` is set
    int errorOffset = -1; // byte offset of the first sequence that does not decode
    bool ok() const { return errorOffset < 0; }
};

EncodeResult encode(const QString &text);

// Strict: a byte that starts no character, an unassigned code, or any shorter piece of an
// eight-byte composed syllable is an error.
DecodeResult decode(const char *data, int size);
inline DecodeResult decode(const QByteArray &bytes)
{
    return decode(bytes.constData(), bytes.size());
}

// Bytes of one code point: 1, 2 or 8; 0 when it has no EUC-KR form.
int charLength(char32_t c);

// The byte length of the text's encoding; nothing when it holds a character without a form.
std::optional<qint64> byteCount(const QString &text);
std::optional<Unencodable> firstUnencodable(const QString &text);

struct Trim
{
    QString text;         // the longest prefix of whole characters that fits the limit
    qint64 count = 0;     // its byte length
    bool trimmed = false; // true when the text went over the limit and lost its end
};

// Cuts a text that is longer than `limit` bytes back to whole characters (a two-byte character or
// an eight-byte syllable that the limit falls into goes as a whole). Nothing when the text cannot
// be measured.
std::optional<Trim> trimToBudget(const QString &text, qint64 limit);

} // namespace core::euckr
