#include "json_out.h"

namespace inspect {

namespace {

const char kHex[] = "0123456789abcdef";

void escapeUnit(std::string &out, char16_t u)
{
    const char e[6] = {'\\',         'u', kHex[(u >> 12) & 0xF], kHex[(u >> 8) & 0xF], kHex[(u >> 4) & 0xF],
                       kHex[u & 0xF]};
    out.append(e, sizeof e);
}

} // namespace

JsonOut::JsonOut(std::FILE *file)
    : m_file(file)
{
    m_buffer.reserve(kFlushAt + 4096);
}

JsonOut::~JsonOut()
{
    flush();
}

void JsonOut::flush()
{
    if (!m_buffer.empty() && !m_failed &&
        std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
        m_failed = true;
    m_buffer.clear();
}

bool JsonOut::finish()
{
    flush();
    if (std::fflush(m_file) != 0 || std::ferror(m_file))
        m_failed = true;
    return !m_failed;
}

JsonOut &JsonOut::raw(const char *text)
{
    if (m_buffer.size() >= kFlushAt)
        flush();
    m_buffer.append(text);
    return *this;
}

JsonOut &JsonOut::raw(const QByteArray &bytes)
{
    if (m_buffer.size() >= kFlushAt)
        flush();
    m_buffer.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    return *this;
}

JsonOut &JsonOut::number(qint64 n)
{
    return raw(QByteArray::number(n));
}

// UTF-8 with only the quotation mark, the backslash and control characters escaped; a surrogate
// without its partner has no UTF-8 form and is written as \uXXXX.
JsonOut &JsonOut::string(const QString &text)
{
    if (m_buffer.size() >= kFlushAt)
        flush();
    std::string &out = m_buffer;
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const int n = text.size();
    out.push_back('"');
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            if (c >= 0x20 && c != '"' && c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            out.push_back('\\');
            switch (c) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '\b':
                out.push_back('b');
                break;
            case '\f':
                out.push_back('f');
                break;
            case '\n':
                out.push_back('n');
                break;
            case '\r':
                out.push_back('r');
                break;
            case '\t':
                out.push_back('t');
                break;
            default: {
                const char e[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(e, sizeof e);
            }
            }
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            const char32_t u = QChar::surrogateToUcs4(c, s[++i]);
            const char b[4] = {
                static_cast<char>(0xF0 | (u >> 18)), static_cast<char>(0x80 | ((u >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((u >> 6) & 0x3F)), static_cast<char>(0x80 | (u & 0x3F))};
            out.append(b, sizeof b);
        } else if (QChar::isSurrogate(c)) {
            escapeUnit(out, c);
        } else {
            const char b[3] = {static_cast<char>(0xE0 | (c >> 12)),
                               static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                               static_cast<char>(0x80 | (c & 0x3F))};
            out.append(b, sizeof b);
        }
    }
    out.push_back('"');
    return *this;
}

} // namespace inspect
