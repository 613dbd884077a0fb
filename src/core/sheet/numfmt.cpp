// Number formats and the display texts of numbers, dates and times.
#include "core/sheet/detail.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace core::sheet::detail {

namespace {

// Turns number format codes into flags (date, elapsed, comma) and cell values into display text,
// and reads numbers back out of text. A format id is looked up in the table and its code is
// scanned by classifyFormat; ids without a code fall back to ranges that count as dates. Number
// texts are assembled in a Buf on the stack and become a QString only at the end. The helpers
// there expect finite input, so the public functions turn away NaN and infinity before calling
// them. No state is kept between calls.
struct Builtin
{
    int id;
    const char *code;
};

// The ids every workbook may use without defining them.
const Builtin kBuiltins[] = {
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {5, "\"$\"#,##0_);(\"$\"#,##0)"},
    {6, "\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {7, "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {8, "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?"
         "?/??"},
    {14, "mm-dd-yy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"},
    {37, "#,##0_);(#,##0)"},
    {38, "#,##0_);[Red](#,##0)"},
    {39, "#,##0.00_);(#,##0.00)"},
    {40, "#,##0.00_);[Red](#,##0.00)"},
    {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
    {42, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
    {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
    {44, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mmss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
};

// These ids have no code in kBuiltins, so the date flag is all that builtinFormat can tell about
// them.
bool isLocaleDateId(int id)
{
    return (id >= 27 && id <= 36) || (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Texts of numbers are built on the stack: this runs for nearly every cell of a sheet.
struct Buf
{
    // Nothing checks the capacity on put, so callers must bound their length. The longest finite
    // double, grouped, needs 309 digits, 102 commas and a sign: 412 characters.
    char d[448];
    int n = 0;
    void put(char c) { d[n++] = c; }
    void put(const char *p, int len)
    {
        std::memcpy(d + n, p, size_t(len));
        n += len;
    }
    QString text() const { return QString::fromLatin1(d, n); }
};

// digits grouped by thousands; at most 400 digits (the longest whole double has 309).
void groupInto(const char *digits, int n, Buf &out)
{
    for (int i = 0; i < n; ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 1234567 at i
        // = 1 and i = 4, giving 1,234,567. Testing i first keeps 123456 from starting with a
        // comma.
        if (i && (n - i) % 3 == 0)
            out.put(',');
        out.put(digits[i]);
    }
}

// Decimal digits of an integer, with its sign.
void integerDigits(long long i, Buf &out)
{
    char buf[24];
    char *e = buf + sizeof buf, *p = e;
    // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude does
    // not fit the signed type.
    unsigned long long u =
        i < 0 ? 0ull - static_cast<unsigned long long>(i) : static_cast<unsigned long long>(i);
    // Digits are written backwards from the end of the buffer; the body runs at least once so that
    // 0 gives "0".
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (i < 0)
        *--p = '-';
    out.put(p, int(e - p));
}

// The integer value of a whole double as decimal digits (exact, also beyond 2^63).
void wholeDigits(double v, Buf &out)
{
    // Below 2^53 (about 9.007e15) the cast is exact and avoids the slower printf.
    if (std::fabs(v) < 9.0e15) {
        integerDigits(static_cast<long long>(v), out);
        return;
    }
    // The returned length leaves out the terminating null, so a later put overwrites it.
    out.n += std::snprintf(out.d + out.n, sizeof out.d - size_t(out.n), "%.0f", v);
}

// Expects a value that is not finite: whatever is not NaN is taken for an infinity.
QString nonFinite(double v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

// Python's repr of a float: shortest digits, exponent form below 1e-4 and from 1e16 on.
void shortestRepr(double v, Buf &out)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific);
    *r.ptr = '\0'; // to_chars does not terminate; atoi below needs it
    const char *p = buf;
    if (*p == '-') {
        out.put('-');
        ++p;
    }
    char digits[32] = {};
    int nd = 0;
    const char *q = p;
    // Gathers the digits without the dot and stops at the 'e': 1.25e-05 leaves "125", nd = 3, and
    // exp becomes -5.
    for (; q < r.ptr && *q != 'e'; ++q)
        if (*q != '.')
            digits[nd++] = *q;
    const int exp = std::atoi(q + 1);
    if (exp < -4 || exp >= 16) {
        out.put(digits[0]);
        if (nd > 1) {
            out.put('.');
            out.put(digits + 1, nd - 1);
        }
        out.put('e');
        out.put(exp < 0 ? '-' : '+');
        const int a = exp < 0 ? -exp : exp;
        // The exponent has at least two digits, as in 1e-05, and a third only from 100 on, as in
        // 1e+100.
        if (a >= 100)
            out.put(char('0' + a / 100));
        out.put(char('0' + (a / 10) % 10));
        out.put(char('0' + a % 10));
    } else if (exp < 0) {
        out.put("0.", 2);
        // 0.00123 has exp = -3, so two zeros go between "0." and "123".
        for (int i = 0; i < -exp - 1; ++i)
            out.put('0');
        out.put(digits, nd);
    } else {
        const int intLen = exp + 1;
        // All digits lie before the point: 1500 comes as "15" with exp = 3, is padded to four
        // places and ends in ".0". Otherwise the point falls inside the digits: "125" with exp = 1
        // gives 12.5.
        if (nd <= intLen) {
            out.put(digits, nd);
            for (int i = nd; i < intLen; ++i)
                out.put('0');
            out.put(".0", 2);
        } else {
            out.put(digits, intLen);
            out.put('.');
            out.put(digits + intLen, nd - intLen);
        }
    }
}

// Expects v in 0 to 99 and writes no terminator.
void put2(char *p, int v)
{
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
}

bool isWhole(double v)
{
    // The finite test is needed because an infinity equals its own floor.
    return std::isfinite(v) && v == std::floor(v);
}

// "%.2f" of v: exact rounding of the binary value. v × 100 is off by at most an ulp, so its
// nearest integer is the answer unless the product sits next to a half; those go to printf.
void twoDecimals(double v, Buf &out)
{
    const double scaled = v * 100.0;
    // Under 1e15 neighbouring doubles are at most 0.125 apart, so the fraction can still be told
    // from a half, and the result fits a long long.
    if (std::fabs(scaled) < 1e15) {
        // Exact products round to nearest-even like printf does, ties included.
        const double r = std::nearbyint(scaled);
        const double frac = std::fabs(scaled - std::trunc(scaled));
        // fma computes v × 100 - scaled with a single rounding, so zero means the product was
        // exact. 0.125 gives exactly 12.5 and rounds to even, 0.12. 1.005 gives an inexact product
        // just under 100.5, too close to a half to trust, and goes to printf.
        if (std::fma(v, 100.0, -scaled) == 0.0 || std::fabs(frac - 0.5) > 1e-6) {
            long long c = static_cast<long long>(r);
            // The sign is written apart from the digits because c / 100 loses it for small values:
            // -0.25 has c = -25 and a whole part of 0. A negative value that rounds to zero keeps
            // its sign, so -0.001 gives -0.00, as printf does.
            const bool neg = c < 0 || (c == 0 && std::signbit(v));
            if (c < 0)
                c = -c;
            if (neg)
                out.put('-');
            integerDigits(c / 100, out);
            out.put('.');
            out.put(char('0' + (c % 100) / 10));
            out.put(char('0' + c % 10));
            return;
        }
    }
    out.n += std::snprintf(out.d + out.n, sizeof out.d - size_t(out.n), "%.2f", v);
}

// Days from 1970-01-01 to a civil date, and back (proleptic Gregorian).
void civilFromDays(long long z, long long *y, unsigned *m, unsigned *d)
{
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths follow one formula.
    z += 719468;
    // An era is 400 years, or 146097 days; the adjustment for negative z makes the division round
    // down, which keeps doe in 0 to 146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March = 0, so January and February are 10 and 11 and belong to the next
    // calendar year. Day 0 gives era 4, yoe 369, doy 306 and mp 10: 1970-01-01.
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yy + (*m <= 2);
}

} // namespace

NumberFormat classifyFormat(std::string_view code)
{
    NumberFormat f;
    // Unlike the date flags, this looks at the whole code, later sections and quoted text
    // included.
    f.comma = code.find(',') != std::string_view::npos;
    // Only the first section decides whether the cell is a date, as spreadsheet programs do.
    bool inQuote = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        // Quoted letters are literal text: the d, y and s in 0 "days" do not make a date.
        if (inQuote) {
            if (c == '"')
                inQuote = false;
            continue;
        }
        if (c == '"') {
            inQuote = true;
            continue;
        }
        if (c == ';')
            break;
        if (c == '\\' || c == '_' || c == '*') {
            ++i; // an escaped, padding or fill character
            continue;
        }
        // Brackets hold either an elapsed unit, one of h, m or s repeated as in [h] or [mm], or
        // something else such as [Red]. The latter is skipped whole, or its d would make a date of
        // the format.
        if (c == '[') {
            const size_t close = code.find(']', i + 1);
            const std::string_view inner =
                code.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
            bool elapsed = !inner.empty();
            for (char k : inner) {
                const char l = lower(k);
                if (l != 'h' && l != 'm' && l != 's')
                    elapsed = false;
            }
            for (size_t k = 1; elapsed && k < inner.size(); ++k)
                if (lower(inner[k]) != lower(inner[0]))
                    elapsed = false;
            if (elapsed) {
                f.date = true;
                f.elapsed = true;
            }
            // Without a closing bracket the rest of the code was taken as the content, so nothing
            // is left to scan.
            if (close == std::string_view::npos)
                break;
            i = close;
            continue;
        }
        const char l = lower(c);
        if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's')
            f.date = true;
        if (l == 'g' && i + 7 <= code.size()) {
            bool general = true;
            static const char kGen[] = "general";
            for (size_t k = 0; k < 7; ++k)
                general = general && lower(code[i + k]) == kGen[k];
            if (general)
                i += 6;
        }
    }
    return f;
}

// Returns null for an id not in the table; builtinFormat relies on that to try the locale ranges.
const char *builtinFormatCode(int id)
{
    for (const Builtin &b : kBuiltins)
        if (b.id == id)
            return b.code;
    return nullptr;
}

NumberFormat builtinFormat(int id)
{
    if (const char *code = builtinFormatCode(id))
        return classifyFormat(code);
    NumberFormat f;
    f.date = isLocaleDateId(id);
    return f;
}

// Whole values get no decimals or exponent at any size: 3.0 gives "3" and 1e20 gives all 21
// digits.
QString wholeOrShortest(double v)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    Buf b;
    if (isWhole(v))
        wholeDigits(v == 0 ? 0.0 : v, b);
    else
        shortestRepr(v, b);
    return b.text();
}

QString groupedNumber(double v)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    Buf s;
    if (isWhole(v))
        wholeDigits(v == 0 ? 0.0 : v, s);
    else
        twoDecimals(v, s);
    Buf out;
    int i = 0;
    if (s.d[0] == '-') {
        out.put('-');
        i = 1;
    }
    int intEnd = i;
    while (intEnd < s.n && s.d[intEnd] != '.')
        ++intEnd;
    groupInto(s.d + i, intEnd - i, out);
    out.put(s.d + intEnd, s.n - intEnd);
    return out.text();
}

// Differs from wholeOrShortest in that 3.0 stays "3.0", large values take an exponent and negative
// zero keeps its sign.
QString pythonFloatText(double v)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    if (v == 0)
        return std::signbit(v) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    Buf b;
    shortestRepr(v, b);
    return b.text();
}

QString digitsText(std::string_view digits, bool grouped)
{
    size_t i = 0;
    bool neg = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        neg = digits[0] == '-';
        i = 1;
    }
    // Stops before the last character so that "000" leaves "0" and not an empty text.
    while (i + 1 < digits.size() && digits[i] == '0')
        ++i;
    const std::string_view body = digits.substr(i);
    // A zero loses its minus: "-0" and "-000" both give "0".
    const bool sign = neg && !(body.size() == 1 && body[0] == '0');
    // The limit keeps the result within Buf: 300 digits, 99 commas and a sign make 400 characters.
    // Longer texts stay ungrouped even when grouping is asked for.
    if (body.size() > 300) {
        // Longer than any number a spreadsheet writes: kept as written, only the sign and zeros tidied.
        QString s = QString::fromLatin1(body.data(), int(body.size()));
        return sign ? QLatin1Char('-') + s : s;
    }
    Buf out;
    if (sign)
        out.put('-');
    if (grouped)
        groupInto(body.data(), int(body.size()), out);
    else
        out.put(body.data(), int(body.size()));
    return out.text();
}

bool serialDateText(double serial, bool date1904, DateStyle style, bool elapsed, QString *out)
{
    // 2958466 is the day after 9999-12-31 in the 1900 system. On false, *out is left untouched.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0)
        return false;
    char buf[64];
    // The whole serial is one duration, so hours run past 24: 1.5 gives 36:00:00. The date system
    // and style play no part.
    if (elapsed) {
        const long long secs = std::llround(serial * 86400.0);
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", secs / 3600, (secs / 60) % 60, secs % 60);
        *out = QString::fromLatin1(buf);
        return true;
    }
    double day = std::floor(serial);
    long long secs = std::llround((serial - day) * 86400.0);
    // Rounding to seconds can fill the day: 45000.999999 gives 86400 seconds, which becomes
    // 00:00:00 on day 45001. Without the carry the hour would read 24.
    if (secs >= 86400) {
        secs -= 86400;
        day += 1;
    }
    // A serial below one day is a bare time whatever the style, so 0.5 gives 12:00:00. One that
    // was rounded up to day 1 goes on as a date.
    if (serial < 1 && day == 0) {
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", secs / 3600, (secs / 60) % 60, secs % 60);
        *out = QString::fromLatin1(buf);
        return true;
    }
    // 1900 system: serial 1 is 1900-01-01 and the fictitious 1900-02-29 (60) is counted from 61 on.
    long long days; // from 1970-01-01
    // Days below 60 are moved one on to make up for the fictitious day: serial 1 gives -25567, or
    // 1900-01-01, and 61 gives 1900-03-01. Both 59 and 60 come out as 1900-02-28.
    if (date1904)
        days = (long long)day - 24107; // 1904-01-01
    else
        days = (long long)day - 25569 + (day < 60 ? 1 : 0); // 1899-12-30
    long long y;
    unsigned m, d;
    civilFromDays(days, &y, &m, &d);
    // The 1904 system starts four years later, so serials that passed the first check can still
    // run beyond 9999, which put2 could not write in four digits.
    if (y < 1 || y > 9999)
        return false;
    // Fixed layout, written by hand: this runs for every date cell of a sheet.
    char *p = buf;
    put2(p, int(y / 100));
    put2(p + 2, int(y % 100));
    p[4] = '-';
    put2(p + 5, int(m));
    p[7] = '-';
    put2(p + 8, int(d));
    int n = 10;
    // Other styles drop the time, yet the carry above still counts: a time that rounds to midnight
    // shows the next date.
    if (style == DateStyle::DateTime) {
        p[10] = ' ';
        put2(p + 11, int(secs / 3600));
        p[13] = ':';
        put2(p + 14, int((secs / 60) % 60));
        p[16] = ':';
        put2(p + 17, int(secs % 60));
        n = 19;
    }
    *out = QString::fromLatin1(buf, n);
    return true;
}

// Returns false for blank text and leaves both outputs alone. Otherwise *integerText is set even
// when the parse then fails.
bool parseNumber(std::string_view text, double *value, bool *integerText)
{
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty())
        return false;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    // Starts out false for a lone sign, which has no digit after it.
    bool allDigits = i < text.size();
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') {
            allDigits = false;
            break;
        }
    *integerText = allDigits;
    // Fifteen digits stay below 2^53, so the conversion to double is exact. Longer integers go
    // through from_chars, which rounds to the nearest double.
    if (allDigits && text.size() - i <= 15) {
        long long v = 0;
        for (size_t k = i; k < text.size(); ++k)
            v = v * 10 + (text[k] - '0');
        *value = text[0] == '-' ? -double(v) : double(v);
        return true;
    }
    // from_chars accepts a leading minus but not a plus.
    const char *b = text.data() + (text[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(b, text.data() + text.size(), *value);
    // from_chars leaves *value unchanged here, while strtod gives infinity for 1e999 and zero or a
    // tiny value on underflow. The std::string copy supplies the terminator strtod needs.
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow alike; the value of strtod is the one meant.
        *value = std::strtod(std::string(text).c_str(), nullptr);
        return true;
    }
    // The whole text must be used up: "12abc" returns false, though *value already holds 12.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

} // namespace core::sheet::detail
