/*
 * Collects JSON text in one memory buffer and passes it to the stdio stream in large blocks. An
 * append asks reserve for room, which flushes when too little is left, and then moves m_used past
 * the bytes written. A failed write sets a flag that stays set: later output is dropped silently
 * and only the result of finish tells the caller, so finish belongs after the last append.
 */
#include "json_out.h"

namespace inspect {

namespace {

const char kHex[] = "0123456789abcdef";

} // namespace

JsonOut::JsonOut(std::FILE *file)
    : m_file(file)
    , m_buffer(kSize)
{}

JsonOut::~JsonOut()
{
    // Bytes still buffered are written here too, but a failure at this point reaches nobody; call
    // finish first to learn of it.
    flush();
}

void JsonOut::flush()
{
    if (m_used && !m_failed && std::fwrite(m_buffer.data(), 1, m_used, m_file) != m_used)
        m_failed = true;
    // Reset even after a failure: reserve counts on an empty buffer once flush returns.
    m_used = 0;
}

bool JsonOut::finish()
{
    flush();
    // stdio holds bytes of its own, so a full disk may show up only here.
    if (std::fflush(m_file) != 0 || std::ferror(m_file))
        m_failed = true;
    return !m_failed;
}

char *JsonOut::reserve(size_t n)
{
    if (m_used + n > m_buffer.size()) {
        flush();
        if (n > m_buffer.size())
            m_buffer.resize(n); // one text longer than the whole buffer
    }
    // The pointer holds only until the next reserve, which may reuse or reallocate the buffer.
    return m_buffer.data() + m_used;
}

JsonOut &JsonOut::raw(const char *data, size_t n)
{
    std::memcpy(reserve(n), data, n);
    m_used += n;
    return *this;
}

JsonOut &JsonOut::number(qint64 n)
{
    return raw(QByteArray::number(n));
}

// UTF-8 with only the quotation mark, the backslash and control characters escaped; a surrogate
// without its partner has no UTF-8 form and is written as \uXXXX. No unit takes more than six
// bytes, so the room is reserved once per text.
JsonOut &JsonOut::string(const QString &text)
{
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const int n = text.size();
    char *const start = reserve(6 * static_cast<size_t>(n) + 2);
    char *out = start;
    const auto escape = [&out](char16_t u) {
        *out++ = '\\';
        *out++ = 'u';
        *out++ = kHex[(u >> 12) & 0xF];
        *out++ = kHex[(u >> 8) & 0xF];
        *out++ = kHex[(u >> 4) & 0xF];
        *out++ = kHex[u & 0xF];
    };
    *out++ = '"';
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            if (c >= 0x20 && c != '"' && c != '\\') {
                *out++ = static_cast<char>(c);
                continue;
            }
            char e = 0;
            switch (c) {
            case '"':
                e = '"';
                break;
            case '\\':
                e = '\\';
                break;
            case '\b':
                e = 'b';
                break;
            case '\f':
                e = 'f';
                break;
            case '\n':
                e = 'n';
                break;
            case '\r':
                e = 'r';
                break;
            case '\t':
                e = 't';
                break;
            }
            if (e) {
                *out++ = '\\';
                *out++ = e;
            } else {
                escape(c);
            }
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            // ++i consumes the low half as well: D83D DE00 is U+1F600 and becomes F0 9F 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, s[++i]);
            *out++ = static_cast<char>(0xF0 | (u >> 18));
            *out++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            escape(c);
        } else {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *out++ = '"';
    m_used += static_cast<size_t>(out - start);
    return *this;
}

} // namespace inspect
