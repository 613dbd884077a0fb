// The XML scanner. Faster than a general parser because it skips what a workbook never needs:
// no encoding conversion, no attribute normalisation, no callbacks.
#include "core/sheet/xml.h"

#include <QChar>

namespace core::sheet::detail {

namespace {

// Cuts an XML document held in memory into tokens, and turns the raw text of those tokens into Qt
// or UTF-8 strings. next() moves m_p forward and leaves the name, text or attribute range of the
// token in the scanner as views into the document, so the document must outlive them. attribute(),
// skipElement() and collectText() work from the state next() left and belong after a Start. Text
// stays raw until xmlText() or xmlTextUtf8() expands it, once, at the end. A construct cut off by
// the end of the document ends in a failure, not in a token.
bool startsWith(const char *p, const char *end, const char *lit, size_t n)
{
    return size_t(end - p) >= n && std::memcmp(p, lit, n) == 0;
}

const char *findSeq(const char *p, const char *end, const char *seq, size_t n)
{
    while (p < end) {
        const char *c = static_cast<const char *>(std::memchr(p, seq[0], size_t(end - p)));
        // A hit too near the end has no room for the sequence, and later hits would have even
        // less, so the search can stop here.
        if (!c || size_t(end - c) < n)
            return nullptr;
        if (std::memcmp(c, seq, n) == 0)
            return c;
        // Moves on by one character, because a match may overlap a failed try: in "--->" the
        // search for "-->" fails at the first '-' and succeeds at the second.
        p = c + 1;
    }
    return nullptr;
}

bool isNameEnd(char c)
{
    return isXmlSpace(c) || c == '/' || c == '>';
}

// The range of cp picks the shortest of the four forms; the lead byte carries the top bits and
// each later byte six more. U+20AC takes three bytes: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is
// E2 82 AC. cp is not checked here: expand() has replaced surrogates and values above 0x10FFFF
// before the call.
void appendUtf8(std::string *out, uint32_t cp)
{
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Expands entities and line ends into out; returns false when nothing needed changing.
bool expand(std::string_view raw, std::string *out)
{
    const char *p = raw.data(), *end = p + raw.size();
    const char *first = p;
    // Text without '&' or CR is only looked through, not copied; out is still untouched when false
    // is returned.
    while (first < end && *first != '&' && *first != '\r')
        ++first;
    if (first == end)
        return false;
    out->reserve(raw.size());
    out->append(p, size_t(first - p));
    p = first;
    while (p < end) {
        const char c = *p;
        if (c == '\r') {
            // A lone CR becomes LF too; an LF right behind it is swallowed so that the pair gives
            // one line end, not two.
            out->push_back('\n');
            ++p;
            if (p < end && *p == '\n')
                ++p;
            continue;
        }
        if (c != '&') {
            out->push_back(c);
            ++p;
            continue;
        }
        // The ';' must be among the 12 characters from the '&' on, which leaves ten for the name,
        // enough for #x10FFFF. Without one the '&' is kept as a plain character, and the text
        // behind it is read on as usual.
        const char *semi =
            static_cast<const char *>(std::memchr(p, ';', size_t(std::min<ptrdiff_t>(end - p, 12))));
        if (!semi) {
            out->push_back('&');
            ++p;
            continue;
        }
        const std::string_view ent(p + 1, size_t(semi - p - 1));
        if (ent == "lt")
            out->push_back('<');
        else if (ent == "gt")
            out->push_back('>');
        else if (ent == "amp")
            out->push_back('&');
        else if (ent == "quot")
            out->push_back('"');
        else if (ent == "apos")
            out->push_back('\'');
        else if (ent.size() >= 2 && ent[0] == '#') {
            uint32_t cp = 0;
            bool ok = true;
            const bool hex = ent[1] == 'x';
            const size_t from = hex ? 2 : 1;
            if (ent.size() <= from)
                ok = false;
            for (size_t i = from; ok && i < ent.size(); ++i) {
                const char d = ent[i];
                uint32_t v;
                if (d >= '0' && d <= '9')
                    v = uint32_t(d - '0');
                else if (hex && d >= 'a' && d <= 'f')
                    v = uint32_t(d - 'a' + 10);
                else if (hex && d >= 'A' && d <= 'F')
                    v = uint32_t(d - 'A' + 10);
                else {
                    ok = false;
                    break;
                }
                // ok drops once cp passes 0x10FFFF and ends the loop before another digit could
                // overflow 32 bits: the largest step is 0x10FFFF * 16 + 15.
                cp = cp * (hex ? 16 : 10) + v;
                if (cp > 0x10FFFF)
                    ok = false;
            }
            // A reference with bad digits, to 0, to a surrogate or beyond Unicode gives U+FFFD
            // instead of failing the document.
            if (!ok || cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
                cp = 0xFFFD;
            appendUtf8(out, cp);
        } else {
            // Not an entity we know: keep it as written.
            out->append(p, size_t(semi - p + 1));
        }
        p = semi + 1;
    }
    return true;
}

int hexValue(ushort c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Replaces each "_x", four hex digits and "_" by the UTF-16 unit they name, in one pass that never
// looks at its own output again. So "_x005F_x000D_" gives the literal text "_x000D_": the first
// seven characters become '_', and the rest no longer starts with one. Anything that does not fit
// the pattern is copied one character at a time.
void decodeOoxmlEscapes(QString *s)
{
    const int n = s->size();
    const QChar *d = s->constData();
    int i = s->indexOf(QLatin1String("_x"));
    if (i < 0)
        return;
    QString out;
    out.reserve(n);
    out.append(d, i);
    while (i < n) {
        if (d[i] == QLatin1Char('_') && i + 6 < n && d[i + 1] == QLatin1Char('x') &&
            d[i + 6] == QLatin1Char('_')) {
            int v = 0;
            bool ok = true;
            for (int k = 2; k < 6; ++k) {
                const int h = hexValue(d[i + k].unicode());
                if (h < 0) {
                    ok = false;
                    break;
                }
                v = v * 16 + h;
            }
            if (ok) {
                out.append(QChar(ushort(v)));
                i += 7;
                continue;
            }
        }
        out.append(d[i]);
        ++i;
    }
    *s = out;
}

} // namespace

void XmlScanner::malformed() const
{
    failDamaged("XML");
}

XmlScanner::Token XmlScanner::next()
{
    // Comments and processing instructions give no token, they only send the loop round again;
    // text on both sides of a comment therefore arrives as two Text tokens.
    for (;;) {
        if (m_p >= m_end)
            return Eof;
        if (*m_p != '<') {
            const char *lt = static_cast<const char *>(std::memchr(m_p, '<', size_t(m_end - m_p)));
            const char *e = lt ? lt : m_end;
            m_text = std::string_view(m_p, size_t(e - m_p));
            m_p = e;
            return Text;
        }
        const char *p = m_p + 1;
        if (p >= m_end)
            malformed();
        if (*p == '/') {
            const char *nb = p + 1;
            const char *gt = static_cast<const char *>(std::memchr(nb, '>', size_t(m_end - nb)));
            if (!gt)
                malformed();
            const char *ne = nb;
            while (ne < gt && !isXmlSpace(*ne))
                ++ne;
            m_name = localName(std::string_view(nb, size_t(ne - nb)));
            m_p = gt + 1;
            return End;
        }
        if (*p == '?') {
            const char *q = findSeq(p, m_end, "?>", 2);
            if (!q)
                malformed();
            m_p = q + 2;
            continue;
        }
        if (*p == '!') {
            if (startsWith(p, m_end, "!--", 3)) {
                const char *q = findSeq(p + 3, m_end, "-->", 3);
                if (!q)
                    malformed();
                m_p = q + 3;
                continue;
            }
            if (startsWith(p, m_end, "![CDATA[", 8)) {
                const char *b = p + 8;
                const char *q = findSeq(b, m_end, "]]>", 3);
                if (!q)
                    malformed();
                m_text = std::string_view(b, size_t(q - b));
                m_p = q + 3;
                return CData;
            }
            // DOCTYPE (and any other declaration) could define entities: refused outright.
            fail(ErrorKind::Damaged,
                 QStringLiteral("손상되었거나 안전하지 않은 파일입니다 (XML에 DOCTYPE 선언이 있습니다)."));
        }
        const char *nb = p;
        const char *ne = nb;
        while (ne < m_end && !isNameEnd(*ne))
            ++ne;
        // Catches an empty name, as in "<>" or "< a>", and a document that ends inside the name.
        if (ne == nb || ne >= m_end)
            malformed();
        m_name = localName(std::string_view(nb, size_t(ne - nb)));
        const char *q = ne;
        for (;;) {
            if (q >= m_end)
                malformed();
            const char c = *q;
            if (c == '>')
                break;
            // A quoted value is jumped over whole, since a '>' inside it does not end the tag, as
            // in <a t="x>y">.
            if (c == '"' || c == '\'') {
                const char *close = static_cast<const char *>(std::memchr(q + 1, c, size_t(m_end - q - 1)));
                if (!close)
                    malformed();
                q = close + 1;
                continue;
            }
            ++q;
        }
        // In <b/> q stands on the '>', and the '/' before it is cut from the attribute range;
        // Attributes::next() would otherwise take it for a name without a value.
        m_selfClosing = q > ne && q[-1] == '/';
        m_attrB = ne;
        m_attrE = m_selfClosing ? q - 1 : q;
        m_p = q + 1;
        return Start;
    }
}

// Reads one name="value" pair from m_p on and leaves m_p behind the closing quote for the next
// call. White space around the '=' is accepted, a value without quotes is a failure. False means
// that only white space was left; name and value are then unchanged.
bool XmlScanner::Attributes::next(std::string_view *name, std::string_view *value)
{
    const char *p = m_p;
    while (p < m_end && isXmlSpace(*p))
        ++p;
    if (p >= m_end)
        return false;
    const char *nb = p;
    while (p < m_end && *p != '=' && !isXmlSpace(*p))
        ++p;
    const char *ne = p;
    while (p < m_end && isXmlSpace(*p))
        ++p;
    if (p >= m_end || *p != '=')
        failDamaged("XML attribute");
    ++p;
    while (p < m_end && isXmlSpace(*p))
        ++p;
    if (p >= m_end || (*p != '"' && *p != '\''))
        failDamaged("XML attribute");
    const char quote = *p++;
    const char *vb = p;
    const char *close = static_cast<const char *>(std::memchr(p, quote, size_t(m_end - p)));
    if (!close)
        failDamaged("XML attribute");
    *name = localName(std::string_view(nb, size_t(ne - nb)));
    *value = std::string_view(vb, size_t(close - vb));
    m_p = close + 1;
    return true;
}

bool XmlScanner::attribute(std::string_view local, std::string_view *value) const
{
    // Each call walks the tag from its first attribute again, so a caller that wants several
    // values of one tag does less work with attributes(). The first match wins, and value is left
    // alone when there is none.
    Attributes a = attributes();
    std::string_view n, v;
    while (a.next(&n, &v)) {
        if (n == local) {
            *value = v;
            return true;
        }
    }
    return false;
}

// Counts open elements from 1, the one whose Start was just read, and stops at the End that brings
// the count to 0. After a self-closing Start it would run on to the End of the enclosing element.
void XmlScanner::skipElement()
{
    int depth = 1;
    for (;;) {
        switch (next()) {
        case Start:
            if (!m_selfClosing)
                ++depth;
            break;
        case End:
            if (--depth == 0)
                return;
            break;
        case Eof:
            malformed();
        default:
            break;
        }
    }
}

// Follows the depth as skipElement() does and appends text while textAt is not 0. With textName
// "t", the inside of <si> <r><t>ab</t></r></si> goes like this: the blank is dropped, r makes
// depth 2, t makes depth 3 and sets textAt to 3, "ab" is appended, and the End of t resets textAt.
// What lands in out is still raw and needs one expansion.
void XmlScanner::collectText(std::string *out, std::string_view skipName, std::string_view textName)
{
    int depth = 1;
    // Depth of the open text element, 0 outside one; everything counts without a textName.
    int textAt = textName.empty() ? 1 : 0;
    for (;;) {
        switch (next()) {
        case Start:
            // A self-closing element has no End of its own, so it must neither raise depth nor
            // reach skipElement().
            if (m_selfClosing)
                break;
            if (!skipName.empty() && m_name == skipName) {
                // skipElement() consumes the matching End as well, so depth stays as it was.
                skipElement();
                break;
            }
            ++depth;
            if (!textAt && m_name == textName)
                textAt = depth;
            break;
        case End:
            if (depth == textAt && !textName.empty())
                textAt = 0;
            if (--depth == 0)
                return;
            break;
        case Text:
            if (textAt)
                out->append(m_text);
            break;
        case CData: {
            if (!textAt)
                break;
            // Entities mean nothing inside CDATA: protect its '&' from the later expansion.
            for (char c : m_text) {
                if (c == '&')
                    out->append("&amp;");
                else
                    out->push_back(c);
            }
            break;
        }
        case Eof:
            malformed();
        }
    }
}

// Entities and line ends are expanded before the "_xHHHH_" escapes, so a CR written as _x000D_
// stays a CR.
QString xmlText(std::string_view raw, bool ooxmlEscapes, int maxChars)
{
    std::string buf;
    QString s = expand(raw, &buf) ? QString::fromUtf8(buf.data(), int(buf.size()))
                                  : QString::fromUtf8(raw.data(), int(raw.size()));
    if (ooxmlEscapes)
        decodeOoxmlEscapes(&s);
    // Counts UTF-16 units of the finished string, not bytes of the source: "&amp;" counts as one,
    // a character beyond U+FFFF as two.
    if (s.size() > maxChars)
        failLimit(QStringLiteral("셀 하나의 글자 수가 %1자를 넘습니다").arg(maxChars));
    return s;
}

std::string xmlTextUtf8(std::string_view raw)
{
    std::string buf;
    if (expand(raw, &buf))
        return buf;
    return std::string(raw);
}

} // namespace core::sheet::detail
