/*
 * Turns JSON text that arrives in pieces into calls on an event handler, holding just the current
 * piece, one string, one number and a list of the open containers. `run` is the main loop: it
 * hands the start of each value to `readValue` and deals with commas, keys and closing brackets
 * itself. Bytes come through `peek`, `get` and `skipBlanks`, which fetch the next piece when the
 * current one is used up, so a token may be cut anywhere. A false travels straight up to the
 * caller, either from malformed text, reported through `syntaxError`, or from a handler that wants
 * to stop.
 */
#include "core/text/json_events.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace core::json {

namespace {

// Lies outside 0 to 255, the range in which bytes are returned, so no byte of the text can be
// taken for the end.
constexpr int kEnd = -1;

// Good for one text: the position and the open containers are not reset between runs. It keeps
// references, so the source and the handler must outlive it.
class Reader
{
public:
    Reader(Pieces &text, Events &events)
        : m_text(text)
        , m_events(events)
    {}

    bool run();

private:
    // The next byte, or kEnd; `peek` leaves it unread.
    int peek()
    {
        if (m_at == m_end && !refill())
            return kEnd;
        // Without the cast, a byte 0xFF would equal kEnd where char is signed, and the range
        // checks on UTF-8 bytes would fail.
        return static_cast<unsigned char>(*m_at);
    }
    int get()
    {
        if (m_at == m_end && !refill())
            return kEnd;
        return static_cast<unsigned char>(*m_at++);
    }
    // No pointer into the old piece is used after this call, so whatever is still needed from it
    // must have been copied before.
    bool refill()
    {
        // Added before the pointers are dropped, since offset() builds on this sum. After a first
        // piece of 10 bytes and 3 bytes taken from the second, the offset is 10 + 3 = 13.
        m_consumed += size_t(m_end - m_begin);
        m_begin = m_at = m_end = nullptr;
        // The end may be asked for several times; m_done keeps `next` from being called again once
        // it has answered false.
        if (m_done || !m_text.next(m_begin, m_end)) {
            m_done = true;
            m_begin = m_at = m_end = nullptr;
            return false;
        }
        m_at = m_begin;
        return true;
    }
    // Counts the bytes already taken. A byte refused after a peek therefore lies at this offset,
    // and one refused after a get lies just before it.
    size_t offset() const { return m_consumed + size_t(m_at - m_begin); }

    // The next byte that is not a blank, left unread.
    int skipBlanks()
    {
        // The byte returned is in the current piece, so a caller may step over it with ++m_at
        // instead of calling get.
        for (;;) {
            while (m_at != m_end) {
                const char c = *m_at;
                if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                    return static_cast<unsigned char>(c);
                ++m_at;
            }
            if (!refill())
                return kEnd;
        }
    }

    // Returns false so that callers can report and leave in one statement.
    bool fail(const std::string &why, const std::string &lastRead)
    {
        std::string what = "syntax error at byte " + std::to_string(offset()) + ": " + why;
        // The quoted text is limited to its first 1024 bytes, so a huge string does not make a
        // huge message.
        if (!lastRead.empty())
            what += "; last read: '" + lastRead.substr(0, 1024) + "'";
        m_events.syntaxError(what);
        return false;
    }
    bool unexpected(int c, const char *expected)
    {
        if (c == kEnd)
            return fail(std::string("unexpected end of input; expected ") + expected, std::string());
        return fail(std::string("unexpected character; expected ") + expected, std::string(1, char(c)));
    }

    bool readString(std::string &out);
    bool readEscape(std::string &out);
    bool readMultiByte(std::string &out, unsigned char first);
    bool readLiteral(const char *word);
    bool readNumber(int first);
    bool readValue(int c);

    Pieces &m_text;
    Events &m_events;
    // m_begin <= m_at <= m_end within the current piece; all three are null before the first piece
    // and after the last.
    const char *m_begin = nullptr, *m_at = nullptr, *m_end = nullptr;
    size_t m_consumed = 0;
    bool m_done = false;
    // Reused from token to token to save allocations. Keys and string values share m_string, so a
    // handler has to take or copy the text before it returns.
    std::string m_string, m_number;
    // The innermost container is last. Its depth is bounded by memory alone.
    std::vector<bool> m_open; // true for an array
};

// Puts the length mark in the first byte and six bits in each later one: U+20AC becomes E2 82 AC.
// It does not check for surrogates; readEscape has paired or refused them before.
void appendUtf8(std::string &out, uint32_t code)
{
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

// The first byte and the range of the second of each well-formed UTF-8 sequence (no overlong
// forms, no surrogates, nothing past U+10FFFF); the others are 0x80 to 0xBF.
struct Lead
{
    int count = 0; // bytes after the first; 0: not a first byte
    int low = 0x80, high = 0xBF;
};

Lead leadOf(unsigned char lead)
{
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, 0x80, 0xBF};
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would give U+D800
    // to U+DFFF.
    if (lead >= 0xE0 && lead <= 0xEF)
        return {2, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF};
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF.
    if (lead >= 0xF0 && lead <= 0xF4)
        return {3, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF};
    return {};
}

// The length of the well-formed sequence at `p` when it ends before `end`, else 0.
size_t utf8Length(const char *p, const char *end)
{
    const Lead lead = leadOf(static_cast<unsigned char>(*p));
    // A three-byte character has a count of 2: with 3 bytes left it is checked here, with 2 left
    // the answer is 0 and the caller goes byte by byte.
    if (lead.count == 0 || end - p <= lead.count)
        return 0;
    const int second = static_cast<unsigned char>(p[1]);
    if (second < lead.low || second > lead.high)
        return 0;
    for (int i = 2; i <= lead.count; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80)
            return 0;
    return size_t(lead.count) + 1;
}

// After the opening quote; the text up to the closing one, unescaped.
bool Reader::readString(std::string &out)
{
    out.clear();
    for (;;) {
        // Most of a text is a run of characters that stay as they are: it goes in one piece.
        const char *run = m_at;
        while (run != m_end) {
            const auto c = static_cast<unsigned char>(*run);
            if (c < 0x80) {
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                ++run;
                continue;
            }
            const size_t length = utf8Length(run, m_end);
            if (length == 0)
                break; // ill-formed, or cut by the piece's end: one byte at a time below
            run += length;
        }
        // The run must be copied before refill, which gives up the piece it points into.
        out.append(m_at, size_t(run - m_at));
        m_at = run;
        if (m_at == m_end) {
            if (!refill())
                return fail("invalid string: missing closing quote", "\"" + out);
            continue;
        }
        // What stopped the run is a quote, a backslash, a control character, or a multi-byte
        // character that could not be checked within this piece.
        const int c = get();
        if (c == '"')
            return true;
        if (c == kEnd)
            return fail("invalid string: missing closing quote", "\"" + out);
        if (c == '\\') {
            if (!readEscape(out))
                return false;
        } else if (c < 0x20) {
            return fail("invalid string: control characters must be escaped", "\"" + out);
        } else if (!readMultiByte(out, static_cast<unsigned char>(c))) {
            return false;
        }
    }
}

// Called after the backslash; appends the one character that the escape stands for. The four
// digits after `u` may be spread over pieces, as they are read through get.
bool Reader::readEscape(std::string &out)
{
    const int c = get();
    switch (c) {
    case '"':
    case '\\':
    case '/':
        out.push_back(char(c));
        return true;
    case 'b':
        out.push_back('\b');
        return true;
    case 'f':
        out.push_back('\f');
        return true;
    case 'n':
        out.push_back('\n');
        return true;
    case 'r':
        out.push_back('\r');
        return true;
    case 't':
        out.push_back('\t');
        return true;
    case 'u':
        break;
    default:
        return fail("invalid string: forbidden character after backslash", "\"" + out + "\\");
    }
    // Shifts in four bits a digit, so "00e9" gives 0xE9. The end of the input is no hex digit
    // either and ends in false.
    const auto hex4 = [this](uint32_t &v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = get();
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= uint32_t(h - 'A' + 10);
            else
                return false;
        }
        return true;
    };
    uint32_t code = 0;
    if (!hex4(code))
        return fail("invalid string: '\\u' must be followed by 4 hex digits", "\"" + out + "\\u");
    // A low half is refused here because a valid one is consumed together with its high half
    // below.
    if (code >= 0xDC00 && code <= 0xDFFF)
        return fail("invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF", "\"" + out);
    if (code >= 0xD800 && code <= 0xDBFF) {
        uint32_t low = 0;
        // The tests run from left to right and each get consumes a byte, so their order is the
        // order of the text: backslash, u, four digits, then the range.
        if (get() != '\\' || get() != 'u' || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
            return fail("invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF",
                        "\"" + out);
        // Each half carries ten bits. For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, code);
    return true;
}

// A character of two to four bytes whose first is `first`, checked as UTF-8 one byte at a time.
bool Reader::readMultiByte(std::string &out, unsigned char first)
{
    const Lead lead = leadOf(first);
    if (lead.count == 0)
        return fail("invalid string: ill-formed UTF-8 byte", "\"" + out);
    char bytes[4] = {char(first)};
    for (int i = 1; i <= lead.count; ++i) {
        const int b = get();
        // Only the second byte has a range that depends on the first. kEnd is negative and fails
        // both tests, so a character cut by the end of the input is refused too.
        const bool ok = i == 1 ? b >= lead.low && b <= lead.high : b >= 0x80 && b <= 0xBF;
        if (!ok)
            return fail("invalid string: ill-formed UTF-8 byte", "\"" + out);
        bytes[i] = char(b);
    }
    out.append(bytes, size_t(lead.count) + 1);
    return true;
}

// After the word's first letter.
bool Reader::readLiteral(const char *word)
{
    // On a mismatch the letters matched so far are quoted: for "trux" that is "tru".
    for (const char *w = word + 1; *w; ++w)
        if (get() != static_cast<unsigned char>(*w))
            return fail(std::string("invalid literal; expected '") + word + "'",
                        std::string(word, size_t(w - word)));
    return true;
}

// Checks the grammar while collecting the spelling in m_number, because the C conversion functions
// need one terminated text and accept forms that JSON does not. `first` has already been taken.
bool Reader::readNumber(int first)
{
    std::string &n = m_number;
    n.clear();
    const auto digits = [&] {
        size_t count = 0;
        // Peeks before taking, so the byte that ends the number stays unread for the main loop.
        for (int c = peek(); c >= '0' && c <= '9'; c = peek(), ++count)
            n.push_back(char(get()));
        return count;
    };
    n.push_back(char(first));
    const bool negative = first == '-';
    if (negative) {
        const int c = peek();
        if (c < '0' || c > '9')
            return fail("invalid number; expected digit after '-'", n);
        n.push_back(char(get()));
    }
    // Looks at the first digit, after any minus sign: 0 must stand alone, so "0.5" and "-0" pass
    // and "012" is refused.
    if (n.back() != '0')
        digits();
    else if (const int c = peek(); c >= '0' && c <= '9')
        return fail("invalid number; a number does not begin with 0 and a digit", n + char(c));
    bool whole = true;
    if (peek() == '.') {
        whole = false;
        get();
        // The decimal point of the C library's locale, as strtod reads it.
        const char *point = std::localeconv()->decimal_point;
        n += point && *point ? point : ".";
        if (digits() == 0)
            return fail("invalid number; expected digit after '.'", n);
    }
    if (const int c = peek(); c == 'e' || c == 'E') {
        whole = false;
        n.push_back(char(get()));
        if (const int s = peek(); s == '+' || s == '-')
            n.push_back(char(get()));
        if (digits() == 0)
            return fail("invalid number; expected digit after exponent", n);
    }
    if (whole) {
        // The conversions set errno on overflow but do not clear it, so an old value would look
        // like a failure.
        errno = 0;
        char *stop = nullptr;
        if (negative) {
            const long long v = std::strtoll(n.c_str(), &stop, 10);
            if (errno == 0 && stop == n.c_str() + n.size())
                return m_events.integer(int64_t(v));
        } else {
            const unsigned long long v = std::strtoull(n.c_str(), &stop, 10);
            // 18446744073709551615 still fits and is sent as an integer; 18446744073709551616 sets
            // errno and falls through to be read as a double.
            if (errno == 0 && stop == n.c_str() + n.size())
                return m_events.unsignedInteger(uint64_t(v));
        }
    }
    const double v = std::strtod(n.c_str(), nullptr);
    // A number too large for a double, such as 1e400, comes back infinite and is refused; one too
    // small is passed on as strtod rounds it.
    if (!std::isfinite(v))
        return fail("number overflow", n);
    return m_events.floating(v);
}

// A value beginning with `c`, already peeked: a scalar is read whole, a container opened.
bool Reader::readValue(int c)
{
    switch (c) {
    case '{':
        ++m_at;
        // Pushed before the event, so run finds the container on top when it looks for the first
        // member or the closing bracket.
        m_open.push_back(false);
        return m_events.startObject();
    case '[':
        ++m_at;
        m_open.push_back(true);
        return m_events.startArray();
    case '"':
        ++m_at;
        // The handler is called only after the whole string has been read and checked.
        return readString(m_string) && m_events.string(m_string);
    case 't':
        ++m_at;
        return readLiteral("true") && m_events.boolean(true);
    case 'f':
        ++m_at;
        return readLiteral("false") && m_events.boolean(false);
    case 'n':
        ++m_at;
        return readLiteral("null") && m_events.null();
    default:
        if (c == '-' || (c >= '0' && c <= '9')) {
            ++m_at;
            return readNumber(c);
        }
        return unexpected(c, "value");
    }
}

// Alternates between two states, value wanted and value just read, with m_open telling which
// container the value belongs to. In `[1,2]` the bracket opens, 1 is read, the comma asks for
// another value, 2 is read and the bracket closes.
bool Reader::run()
{
    // A byte order mark in front is passed over.
    if (peek() == 0xEF) {
        ++m_at;
        if (get() != 0xBB || get() != 0xBF)
            return fail("invalid BOM; must be 0xEF 0xBB 0xBF if given", std::string());
    }
    // After '{' or ',' in an object: a key and its colon, then the value.
    const auto member = [this](int c) {
        // Stops after the colon and leaves the value to the main loop. The key must reach the
        // handler before its value, which will overwrite m_string.
        if (c != '"')
            return unexpected(c, "object key");
        ++m_at;
        if (!readString(m_string) || !m_events.key(m_string))
            return false;
        const int colon = skipBlanks();
        if (colon != ':')
            return unexpected(colon, "':'");
        ++m_at;
        return true;
    };
    bool wantValue = true; // else a value was read: a comma, a closing bracket or the end follows
    for (;;) {
        const int c = skipBlanks();
        if (wantValue) {
            if (!readValue(c))
                return false;
            wantValue = false;
            if (c == '{' || c == '[') {
                // An empty container closes at once; else its first member or element follows.
                const int next = skipBlanks();
                // Checked only right after the opening bracket. After a comma a value or key is
                // required, so `[1,]` and `{"a":1,}` are refused.
                if (next == (c == '{' ? '}' : ']')) {
                    ++m_at;
                    // wantValue stays false: the closed container is itself a finished value, and
                    // a comma, a closing bracket or the end must follow.
                    m_open.pop_back();
                    if (!(c == '{' ? m_events.endObject() : m_events.endArray()))
                        return false;
                } else if (c == '{') {
                    if (!member(next))
                        return false;
                    wantValue = true;
                } else {
                    wantValue = true;
                }
            }
            continue;
        }
        if (m_open.empty()) {
            // Once the outermost value is complete, anything but blanks is an error, such as the
            // second number in `1 2`.
            if (c != kEnd)
                return fail("syntax error; expected end of input", std::string(1, char(c)));
            return true;
        }
        const bool array = m_open.back();
        if (c == ',') {
            ++m_at;
            if (!array && !member(skipBlanks()))
                return false;
            wantValue = true;
        } else if (c == (array ? ']' : '}')) {
            ++m_at;
            m_open.pop_back();
            if (!(array ? m_events.endArray() : m_events.endObject()))
                return false;
        } else {
            return unexpected(c, array ? "',' or ']'" : "',' or '}'");
        }
    }
}

} // namespace

bool read(Pieces &text, Events &events)
{
    Reader reader(text, events);
    return reader.run();
}

} // namespace core::json
