/*
 * Helpers for the rest of the service: random strings, digests and password records, text
 * encodings and parsers, time and file operations. Random text comes from randomBytes;
 * hashPassword joins a random salt and a pbkdf2 hash into one hex record, which verifyPassword
 * splits, recomputes and compares in constant time. Strict parsers report bad input with false,
 * while a failing random generator or key derivation throws std::runtime_error. Apart from the
 * stop flag, which requestStop sets and which is not cleared again, the functions keep no state
 * between calls.
 */
#include "util.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace svc {

std::string randomBytes(size_t n)
{
    std::string out(n, '\0');
    // RAND_bytes takes an int count, so n must fit in one. A failure throws because out would
    // otherwise go back as predictable zero bytes.
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(&out[0]), static_cast<int>(n)) != 1)
        throw std::runtime_error("random generator failed");
    return out;
}

// With 62 characters limit is 248, so bytes 248 to 255 are dropped; kept, they would give the
// first 8 characters 5 chances in 256 against 4 for the others. The alphabet must hold 1 to 256
// characters: an empty one divides by zero, and a longer one makes limit 0, which rejects every
// byte.
static std::string randomFrom(std::string_view alphabet, size_t n)
{
    std::string out;
    out.reserve(n);
    // Rejection sampling keeps every character equally likely.
    const unsigned limit = 256 - (256 % alphabet.size());
    while (out.size() < n) {
        for (unsigned char c : randomBytes(n * 2)) {
            if (c >= limit)
                continue;
            out.push_back(alphabet[c % alphabet.size()]);
            if (out.size() == n)
                break;
        }
    }
    return out;
}

std::string randomCode(size_t n)
{
    return randomFrom("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", n);
}

// I, O, l, o, 0 and 1 are left out. The remaining 56 characters make randomFrom reject bytes from
// 224 up.
std::string randomPassword(size_t n)
{
    return randomFrom("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789", n);
}

uint64_t randomNumber(uint64_t below)
{
    if (below <= 1)
        return 0;
    // limit is a multiple of below, so each remainder is equally likely under it. For below = 10,
    // UINT64_MAX % 10 is 5, and the top values from UINT64_MAX - 5 up are drawn again.
    const uint64_t limit = UINT64_MAX - (UINT64_MAX % below);
    for (;;) {
        uint64_t v = 0;
        std::memcpy(&v, randomBytes(sizeof v).data(), sizeof v);
        if (v < limit)
            return v % below;
    }
}

std::string toHex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Odd length or a non-hex character gives an empty string, the same as empty input, so callers
// check the size of the result.
static std::string fromHex(std::string_view hex)
{
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2)
        return {};
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = val(hex[i]), lo = val(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

std::string base64(std::string_view bytes)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte left over gives two characters and two pads: "M" is 0x4D, so v is 0x4D0000, the
    // indexes are 19 and 16, and the output is "TQ==".
    if (i + 1 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string sha256(std::string_view data)
{
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), md);
    return std::string(reinterpret_cast<char *>(md), sizeof md);
}

std::string hmacSha256(std::string_view key, std::string_view data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(data.data()), data.size(), md, &len);
    return std::string(reinterpret_cast<char *>(md), len);
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    // CRYPTO_memcmp reads the same number of bytes from both, so sizes are compared first. Its
    // running time does not show where the contents differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The 32-byte length is part of the record format: verifyPassword refuses a stored hash of another
// size.
static std::string pbkdf2(std::string_view password, std::string_view salt, int iterations)
{
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char *>(&out[0])) != 1)
        throw std::runtime_error("password hashing failed");
    return out;
}

std::string hashPassword(std::string_view password, int iterations)
{
    const std::string salt = randomBytes(16);
    // The salt and iteration count travel with the hash, so records made with an older count still
    // verify. Counts outside 1 to 10000000 would produce a record that verifyPassword refuses.
    return "pbkdf2_sha256$" + std::to_string(iterations) + "$" + toHex(salt) + "$" +
           toHex(pbkdf2(password, salt, iterations));
}

bool verifyPassword(std::string_view password, const std::string &record)
{
    std::vector<std::string> parts;
    std::stringstream ss(record);
    std::string part;
    while (std::getline(ss, part, '$'))
        parts.push_back(part);
    long long iterations = 0;
    // The part count is tested first so that the indexing is valid. The upper bound keeps the
    // later cast to int exact and limits the time one record can cost.
    if (parts.size() != 4 || parts[0] != "pbkdf2_sha256" || !parseInt(parts[1], iterations) ||
        iterations < 1 || iterations > 10000000)
        return false;
    const std::string salt = fromHex(parts[2]), expected = fromHex(parts[3]);
    if (salt.empty() || expected.size() != 32)
        return false;
    return constantTimeEquals(pbkdf2(password, salt, static_cast<int>(iterations)), expected);
}

std::string urlDecode(std::string_view s, bool plusIsSpace)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < s.size()) {
            // A malformed escape is not an error: just the '%' is copied and the next characters
            // are read normally, so "%zz" stays "%zz" and "%41%" becomes "A%".
            const std::string b = fromHex(s.substr(i + 1, 2));
            if (b.size() == 1) {
                out += b;
                i += 2;
            } else {
                out.push_back(c);
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string urlEncode(std::string_view s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // A space becomes "%20", not '+'. UTF-8 text is escaped byte by byte, so "é" (C3 A9)
        // becomes "%C3%A9" in the C locale.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parseForm(std::string_view body)
{
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    // The last item ends at body.size(), which moves start one past it and ends the loop. Empty
    // items are skipped: "a=1&&b" gives ("a", "1") and ("b", "").
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view item = body.substr(start, end - start);
        if (!item.empty()) {
            // Splitting comes before decoding, so an escaped "%26" or "%3D" stays inside its name
            // or value. The first '=' divides: "a=b=c" gives "a" and "b=c".
            const size_t eq = item.find('=');
            if (eq == std::string_view::npos)
                fields.emplace_back(urlDecode(item), std::string());
            else
                fields.emplace_back(urlDecode(item.substr(0, eq)), urlDecode(item.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

std::string htmlEscape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    // One pass over the input means the '&' of an inserted entity is not escaped again. Both quote
    // characters are covered, so the result fits attributes quoted either way.
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string jsString(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '<':
            out += "\\u003c";
            break; // never closes a <script> element
        case '>':
            out += "\\u003e";
            break;
        case '&':
            out += "\\u0026";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out + "\"";
}

bool validUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = s[i];
        size_t len;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its continuation bytes are
        // read.
        if (i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Refuses overlong forms, values past U+10FFFF and surrogates. For example, C0 AF decodes
        // to 0x2F, which fits in one byte, so the two-byte form fails.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Counts the bytes that are not continuation bytes, which equals the number of code points for
// text that passes validUtf8.
size_t utf8Length(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    // The cast is required because std::isspace is undefined for negative char values.
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string digitsOf(std::string_view s)
{
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9')
            out.push_back(c);
    return out;
}

bool isAllDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The 19-character limit includes the sign, so a signed number has at most 18 digits and negating
// it cannot overflow. An unsigned 19-digit value above the range is clamped by strtoll to
// LLONG_MAX. On failure out keeps its old value.
bool parseInt(std::string_view s, long long &out)
{
    if (s.empty() || s.size() > 19)
        return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        i = 1;
    }
    if (!isAllDigits(s.substr(i)))
        return false;
    out = std::strtoll(std::string(s.substr(i)).c_str(), nullptr, 10);
    if (negative)
        out = -out;
    return true;
}

// keep counts bytes, and text no longer than keep is starred out whole. With keep = 4, "abcdefgh"
// gives "abcd…(8)".
std::string mask(std::string_view s, size_t keep)
{
    if (s.size() <= keep)
        return std::string(s.size(), '*');
    return std::string(s.substr(0, keep)) + "…(" + std::to_string(s.size()) + ")";
}

std::string moneyText(long long hundredths)
{
    const bool negative = hundredths < 0;
    // Converting before negating gives the right magnitude even for LLONG_MIN, which has no
    // positive long long.
    const unsigned long long v = negative ? -static_cast<unsigned long long>(hundredths) : hundredths;
    std::string out = (negative ? "-" : "") + std::to_string(v / 100);
    const unsigned cents = v % 100;
    // Trailing zeros are dropped: 900 gives "9", 950 gives "9.5" and 905 gives "9.05".
    if (cents) {
        out += '.';
        out += static_cast<char>('0' + cents / 10);
        if (cents % 10)
            out += static_cast<char>('0' + cents % 10);
    }
    return out;
}

bool parseMoney(std::string_view s, long long &hundredths)
{
    const size_t dot = s.find('.');
    long long whole = 0;
    // Without a dot, substr(0, npos) takes the whole text. The ceiling keeps whole * 100 far from
    // overflow, and ".5" fails because its whole part is empty.
    if (!parseInt(s.substr(0, dot), whole) || whole < 0 || whole > 100000000000LL)
        return false;
    long long frac = 0;
    if (dot != std::string_view::npos) {
        const std::string_view f = s.substr(dot + 1);
        if (f.empty() || f.size() > 2 || !isAllDigits(f))
            return false;
        // A single digit means tenths: "9.5" gives 5 * 10, so 950 in all, while "9.05" gives 905.
        frac = std::stoll(std::string(f)) * (f.size() == 1 ? 10 : 1);
    }
    hundredths = whole * 100 + frac;
    return true;
}

int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string formatTime(int64_t epochSeconds, const char *format)
{
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The formatted text and its terminator must fit in these 64 bytes.
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

bool parseLocalDateTime(const std::string &date, const std::string &hour, const std::string &minute,
                        int64_t &epoch)
{
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || hour.size() != 2 || minute.size() != 2)
        return false;
    long long y, mo, d, h, mi;
    // parseInt accepts a sign, so isAllDigits first refuses an hour or minute such as "+5".
    if (!parseInt(date.substr(0, 4), y) || !parseInt(date.substr(5, 2), mo) ||
        !parseInt(date.substr(8, 2), d) || !isAllDigits(hour) || !isAllDigits(minute) || !parseInt(hour, h) ||
        !parseInt(minute, mi))
        return false;
    if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59)
        return false;
    std::tm tm{};
    tm.tm_year = static_cast<int>(y - 1900);
    tm.tm_mon = static_cast<int>(mo - 1);
    tm.tm_mday = static_cast<int>(d);
    tm.tm_hour = static_cast<int>(h);
    tm.tm_min = static_cast<int>(mi);
    // -1 lets mktime work out daylight saving for that date; 0 would shift summer times by an hour
    // where it applies.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // mktime normalises 2024-02-31 into March: such a date is not real.
    if (t == -1 || tm.tm_mday != d || tm.tm_mon != mo - 1)
        return false;
    epoch = t;
    return true;
}

namespace {
std::mutex g_stopMutex;
std::condition_variable g_stopCond;
// Atomic so that stopRequested can read it without the mutex.
std::atomic<bool> g_stopping{false};
} // namespace

bool interruptibleSleep(int64_t ms)
{
    std::unique_lock<std::mutex> lock(g_stopMutex);
    // The predicate covers spurious wakeups and a stop requested before the sleep began, which
    // returns at once.
    g_stopCond.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_stopping.load(); });
    return !g_stopping.load();
}

void requestStop()
{
    {
        // The flag changes under the mutex so that it cannot slip between a sleeper's check and
        // its wait; the notification would then be lost and the sleeper would stay for its full
        // time.
        std::lock_guard<std::mutex> lock(g_stopMutex);
        g_stopping = true;
    }
    g_stopCond.notify_all();
}

bool stopRequested()
{
    return g_stopping.load();
}

bool readFile(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    // An empty file sets the fail bit on ss, not on in, so it still counts as read and gives an
    // empty out.
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

bool writeFileAtomic(const std::string &path, std::string_view data, unsigned mode)
{
    // The temporary file sits beside the target because rename cannot cross file systems. The
    // process id keeps processes apart, but not two threads writing the same path.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        // The stream lives in its own block so that it is flushed and closed before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out)
            return false;
    }
    ::chmod(tmp.c_str(), mode);
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool makeDirs(const std::string &path, unsigned mode)
{
    if (path.empty())
        return false;
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading '/': "/a/b" is handled as "/a", then "/a/b".
        // Folders that already exist keep their mode.
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (cur.empty())
            continue;
        struct stat st
        {};
        if (::stat(cur.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        // EEXIST is accepted because another process may create the folder between stat and mkdir.
        if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool fileExists(const std::string &path)
{
    struct stat st
    {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string absolutePath(const std::string &path)
{
    char buf[PATH_MAX];
    // realpath fails for a path that does not exist, so the result can still be relative.
    if (::realpath(path.c_str(), buf))
        return buf;
    return path;
}

} // namespace svc
