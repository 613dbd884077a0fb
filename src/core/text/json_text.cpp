/*
 * Writes Qt strings as quoted JSON in UTF-8, in two passes over the UTF-16 units. `quotedSize`
 * counts the exact bytes and `writeQuoted` produces them without checking any bound, so both must
 * sort characters in the same way; a change to one needs the same change in the other. `quoted`
 * joins the two, and both throw on a surrogate without its partner.
 */
#include "core/text/json_text.h"

namespace core::json {
namespace {

// `position` is the zero-based index in UTF-16 units, not in characters or bytes.
[[noreturn]] void loneSurrogate(int position)
{
    throw EncodeError(QStringLiteral("짝이 없는 서로게이트 문자가 있어 UTF-8 로 쓸 수 없습니다 (위치 %1)")
                          .arg(position)
                          .toStdString());
}

// Returns the letter after the backslash, or 0 when the character has no short form. Both passes
// use it, which keeps their sizes equal.
char shortEscape(char16_t c)
{
    switch (c) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    default:
        return 0;
    }
}

} // namespace

qint64 quotedSize(const QString &text)
{
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const int n = text.size();
    // Starts with the two quotation marks, so an empty text takes 2 bytes.
    qint64 size = 2;
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c >= 0x20 && c < 0x80) {
            size += (c == '"' || c == '\\') ? 2 : 1;
        } else if (c < 0x20) {
            size += shortEscape(c) ? 2 : 6;
        } else if (c < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(s[i + 1]))
                loneSurrogate(i);
            size += 4;
            // The pair is two units but one character of four bytes, so its second half is
            // skipped.
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            loneSurrogate(i);
        } else {
            size += 3;
        }
    }
    return size;
}

char *writeQuoted(char *out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const int n = text.size();
    *out++ = '"';
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            *out++ = static_cast<char>(c);
        } else if (c < 0x80) {
            *out++ = '\\';
            // What arrives here is a quote, a backslash or a control character. The last are below
            // 0x20, so two zeros and two hex digits are enough: 0x1F gives 1 and f.
            if (const char e = shortEscape(c)) {
                *out++ = e;
            } else {
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hex[c >> 4];
                *out++ = hex[c & 0xF];
            }
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(s[i + 1]))
                loneSurrogate(i);
            const char32_t u = QChar::surrogateToUcs4(c, s[++i]);
            *out++ = static_cast<char>(0xF0 | (u >> 18));
            *out++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (QChar::isLowSurrogate(c)) {
            loneSurrogate(i);
        } else {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *out++ = '"';
    return out;
}

QByteArray quoted(const QString &text)
{
    // The size is taken first, so a lone surrogate throws before the buffer exists; each of its
    // bytes is then filled by the next line.
    QByteArray bytes(static_cast<int>(quotedSize(text)), Qt::Uninitialized);
    writeQuoted(bytes.data(), text);
    return bytes;
}

} // namespace core::json
