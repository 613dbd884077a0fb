// .xlsx: the first worksheet in workbook order, stored formula results, shared and inline strings,
// each cell's number format and the workbook's date system.
#include "core/progress.h"
#include "core/sheet/detail.h"
#include "core/sheet/xlsx_rows.h"
#include "core/sheet/xml.h"
#include "core/sheet/zip.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace core::sheet::detail {

namespace {

struct Styles
{
    std::vector<NumberFormat> xfs; // by cellXfs index
};

struct Workbook
{
    bool date1904 = false;
    std::vector<std::string> sheetIds; // relationship ids, in workbook order
};

bool truthy(std::string_view v)
{
    v = trimXml(v);
    return v == "1" || v == "true";
}

int parseIndex(std::string_view v, int fallback)
{
    v = trimXml(v);
    if (v.empty() || v.size() > 9)
        return fallback;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return fallback;
        n = n * 10 + (c - '0');
    }
    return n;
}

Workbook parseWorkbook(std::string_view xml)
{
    Workbook wb;
    XmlScanner x(xml);
    for (XmlScanner::Token t; (t = x.next()) != XmlScanner::Eof;) {
        if (t != XmlScanner::Start)
            continue;
        if (x.name() == "workbookPr") {
            std::string_view v;
            if (x.attribute("date1904", &v))
                wb.date1904 = truthy(v);
        } else if (x.name() == "sheet") {
            std::string_view v;
            if (x.attribute("id", &v))
                wb.sheetIds.push_back(xmlTextUtf8(v));
        }
    }
    return wb;
}

struct Relationship
{
    std::string type, target;
};

std::map<std::string, Relationship> parseRels(std::string_view xml)
{
    std::map<std::string, Relationship> rels;
    XmlScanner x(xml);
    for (XmlScanner::Token t; (t = x.next()) != XmlScanner::Eof;) {
        if (t != XmlScanner::Start || x.name() != "Relationship")
            continue;
        std::string id;
        Relationship r;
        XmlScanner::Attributes a = x.attributes();
        std::string_view n, v;
        while (a.next(&n, &v)) {
            if (n == "Id")
                id = xmlTextUtf8(v);
            else if (n == "Type")
                r.type = xmlTextUtf8(v);
            else if (n == "Target")
                r.target = xmlTextUtf8(v);
        }
        if (!id.empty())
            rels.emplace(id, r);
    }
    return rels;
}

bool endsWith(const std::string &s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A relationship target resolved against the folder of the part that names it.
std::string resolve(const std::string &baseDir, const std::string &target)
{
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : baseDir + target;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string seg = path.substr(start, slash - start);
        if (seg == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string &p : parts) {
        if (!out.empty())
            out += '/';
        out += p;
    }
    return out;
}

Styles parseStyles(std::string_view xml)
{
    Styles st;
    std::map<int, NumberFormat> custom;
    XmlScanner x(xml);
    bool inCellXfs = false;
    for (XmlScanner::Token t; (t = x.next()) != XmlScanner::Eof;) {
        if (t == XmlScanner::End) {
            if (x.name() == "cellXfs")
                inCellXfs = false;
            continue;
        }
        if (t != XmlScanner::Start)
            continue;
        if (x.name() == "numFmt") {
            std::string_view id, code;
            if (x.attribute("numFmtId", &id) && x.attribute("formatCode", &code))
                custom[parseIndex(id, -1)] = classifyFormat(xmlTextUtf8(code));
        } else if (x.name() == "cellXfs") {
            inCellXfs = !x.selfClosing();
        } else if (inCellXfs && x.name() == "xf") {
            std::string_view v;
            const int id = x.attribute("numFmtId", &v) ? parseIndex(v, 0) : 0;
            auto it = custom.find(id);
            st.xfs.push_back(it != custom.end() ? it->second : builtinFormat(id));
            if (!x.selfClosing())
                x.skipElement();
        }
    }
    return st;
}

std::vector<QString> parseSharedStrings(std::string_view xml, const ReadLimits &limits)
{
    std::vector<QString> strings;
    XmlScanner x(xml);
    std::string buf;
    for (XmlScanner::Token t; (t = x.next()) != XmlScanner::Eof;) {
        if (t != XmlScanner::Start)
            continue;
        if (x.name() == "sst") {
            std::string_view v;
            if (x.attribute("uniqueCount", &v)) {
                // The count only sizes the table, within what the part's bytes can hold.
                const int n = parseIndex(v, 0);
                strings.reserve(size_t(std::min<qint64>(n, qint64(xml.size() / 8))));
            }
            continue;
        }
        if (x.name() != "si")
            continue;
        if (x.selfClosing()) {
            strings.emplace_back(QLatin1String(""));
            continue;
        }
        buf.clear();
        // Rich text runs are concatenated; phonetic runs (rPh) are not part of the text.
        x.collectText(&buf, "rPh", "t");
        strings.push_back(xmlText(buf, true, limits.maxCellChars));
    }
    return strings;
}

// Well-formed UTF-8 of the Basic Multilingual Plane into out, as xmlText makes it of text that
// needs nothing expanded: no entity, no carriage return, no "_x" escape, no byte order mark to
// drop in front, no noncharacter. False for anything else, which xmlText then reads.
bool plainUtf8(std::string_view s, QChar *out, int *n)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const unsigned char *const e = p + s.size();
    if (s.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return false;
    QChar *o = out;
    while (p < e) {
        const unsigned char b = *p;
        if (b < 0x80) {
            if (b == '&' || b == '\r' || (b == '_' && p + 1 < e && p[1] == 'x'))
                return false;
            *o++ = QChar(ushort(b));
            ++p;
        } else if (b >= 0xC2 && b < 0xE0) {
            if (e - p < 2 || (p[1] & 0xC0) != 0x80)
                return false;
            *o++ = QChar(ushort(((b & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        } else if (b >= 0xE0 && b < 0xF0) {
            if (e - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                return false;
            const ushort cp = ushort(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) ||
                cp >= 0xFFFE)
                return false;
            *o++ = QChar(cp);
            p += 3;
        } else {
            return false;
        }
    }
    *n = int(o - out);
    return true;
}

// The shared strings as parseSharedStrings reads them, laid end to end in one text: a million
// names are then one buffer instead of a million strings. at gets where each string ends.
void parseStringsPiece(std::string_view xml, const ReadLimits &limits, QString *text,
                       std::vector<uint32_t> *at)
{
    XmlScanner x(xml);
    std::string buf;
    int used = 0;
    at->clear();
    auto room = [&](int n) {
        if (qint64(used) + n > text->capacity()) {
            if (qint64(used) + n > qint64(INT_MAX) / 2)
                throw std::bad_alloc();
            text->reserve(std::max(used + n, text->capacity() * 2));
        }
        text->resize(std::max(text->size(), used + n));
    };
    for (XmlScanner::Token t; (t = x.next()) != XmlScanner::Eof;) {
        if (t != XmlScanner::Start)
            continue;
        if (x.name() == "sst") {
            std::string_view v;
            if (x.attribute("uniqueCount", &v)) {
                const int n = parseIndex(v, 0);
                at->reserve(size_t(std::min<qint64>(n, qint64(xml.size() / 8))));
            }
            continue;
        }
        if (x.name() != "si")
            continue;
        if (!x.selfClosing()) {
            buf.clear();
            x.collectText(&buf, "rPh", "t");
            room(int(std::min<size_t>(buf.size(), INT_MAX / 4)));
            int n = 0;
            if (buf.size() > size_t(limits.maxCellChars) || !plainUtf8(buf, text->data() + used, &n) ||
                n > limits.maxCellChars) {
                const QString s = xmlText(buf, true, limits.maxCellChars);
                room(s.size());
                std::copy(s.constData(), s.constData() + s.size(), text->data() + used);
                n = s.size();
            }
            used += n;
        }
        at->push_back(uint32_t(used));
    }
    text->resize(used);
    text->squeeze();
}

std::atomic<int> g_stringsInPieces{0};

// Long shared strings are read in pieces side by side, each from a "<si" tag on. A piece that
// fails, for instance because its cut fell inside a string item or a comment (its reading then
// runs out of text there), makes the strings read in one piece, which then decides. Otherwise each
// piece began where one reading stands between two items, and the pieces' strings laid end to
// end are those of one reading.
void parseSharedStringsFlat(std::string_view xml, const ReadLimits &limits, QString *text,
                            std::vector<uint32_t> *at)
{
    const int wanted = xml.size() >= (size_t(4) << 20) ? workerThreads() : 1;
    std::vector<size_t> cut{0};
    for (int k = 1; k < wanted; ++k) {
        size_t from = std::max(size_t(double(xml.size()) * k / wanted), cut.back() + 1);
        for (; (from = xml.find("<si", from)) != std::string_view::npos; ++from)
            if (from + 3 < xml.size() &&
                (xml[from + 3] == '>' || xml[from + 3] == '/' || isXmlSpace(xml[from + 3])))
                break;
        if (from == std::string_view::npos)
            break;
        cut.push_back(from);
    }
    const size_t pieces = cut.size();
    std::vector<QString> texts(pieces);
    std::vector<std::vector<uint32_t>> ends(pieces);
    std::vector<char> ok(pieces, 0);
    if (pieces > 1) {
        runParallel(int(pieces), [&](int k) {
            const size_t i = size_t(k);
            const size_t end = i + 1 < pieces ? cut[i + 1] : xml.size();
            try {
                parseStringsPiece(xml.substr(cut[i], end - cut[i]), limits, &texts[i], &ends[i]);
                ok[i] = 1;
            } catch (...) {
                // read again in one piece
            }
        });
    }
    if (pieces < 2 || std::find(ok.begin(), ok.end(), 0) != ok.end()) {
        std::vector<uint32_t> one;
        parseStringsPiece(xml, limits, text, &one);
        at->reserve(one.size() + 1);
        at->assign(1, 0);
        at->insert(at->end(), one.begin(), one.end());
        return;
    }
    ++g_stringsInPieces;
    qint64 total = 0;
    size_t count = 0;
    for (size_t i = 0; i < pieces; ++i) {
        total += texts[i].size();
        count += ends[i].size();
    }
    if (total > qint64(INT_MAX) / 2)
        throw std::bad_alloc();
    *text = QString(int(total), Qt::Uninitialized);
    at->clear();
    at->reserve(count + 1);
    at->push_back(0);
    uint32_t before = 0;
    QChar *to = text->data();
    for (size_t i = 0; i < pieces; ++i) {
        to = std::copy(texts[i].constData(), texts[i].constData() + texts[i].size(), to);
        for (uint32_t e : ends[i])
            at->push_back(before + e);
        before += uint32_t(texts[i].size());
        texts[i] = QString();
        ends[i] = {};
    }
}

// Up to 15 ASCII digits without a sign, white space or a leading zero: a whole number that reads
// back as the same digits.
bool plainDigits(std::string_view v)
{
    if (v.empty() || v.size() > 15 || (v[0] == '0' && v.size() > 1))
        return false;
    for (char ch : v)
        if (ch < '0' || ch > '9')
            return false;
    return true;
}

// "B12" → column 1, row 11 (from 0); false when the reference is not a cell reference.
bool parseRef(std::string_view ref, int *col, int *row, const ReadLimits &limits)
{
    size_t i = 0;
    long long c = 0;
    while (i < ref.size()) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z')
            break;
        c = c * 26 + (ch - 'A' + 1);
        if (c > limits.maxColumns)
            failLimit(QStringLiteral("열이 %1개를 넘습니다").arg(limits.maxColumns));
        ++i;
    }
    if (i == 0)
        return false;
    long long r = 0;
    const size_t digits = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
        r = r * 10 + (ref[i] - '0');
        if (r > limits.maxRows)
            failLimit(QStringLiteral("행이 %1개를 넘습니다").arg(limits.maxRows));
        ++i;
    }
    if (i != ref.size() || i == digits || r == 0)
        return false;
    *col = int(c - 1);
    *row = int(r - 1);
    return true;
}

// Where the cells go: the table's grid of Qt strings.
class GridSink
{
public:
    GridSink(const std::vector<QString> &strings, const ReadLimits &limits, int keepColumns,
             std::vector<uint8_t> *noNumber)
        : m_strings(strings)
        , m_grid(limits, keepColumns, noNumber)
    {}
    bool wants(int c) const { return m_grid.wants(c); }
    size_t strings() const { return m_strings.size(); }
    void set(int r, int c, QString text, bool number) { m_grid.set(r, c, std::move(text), number); }
    void setShared(int r, int c, size_t i) { m_grid.set(r, c, m_strings[i], true); }
    void setDigits(int r, int c, std::string_view digits)
    {
        m_grid.set(r, c, QString::fromLatin1(digits.data(), int(digits.size())), true);
    }
    void touch(int r, int c) { m_grid.touch(r, c); }
    QVector<QStringList> finish(int *width) { return m_grid.finish(width); }

private:
    const std::vector<QString> &m_strings;
    GridBuilder m_grid;
};

// A segment of XlsxRows: what GridBuilder keeps of two columns and counts against the limits, the
// cells as references to the shared strings or to this piece's own text.
struct RowsPiece
{
    std::vector<XlsxRows::Row> rows;
    QString text;
    std::vector<std::pair<int, int>> spans; // own texts: offset and length in text
};

class RowSink
{
public:
    RowSink(size_t strings, const ReadLimits &limits)
        : m_strings(strings)
        , m_limits(limits)
    {}
    bool wants(int c) const { return c < 2; }
    size_t strings() const { return m_strings; }
    void set(int r, int c, const QString &text, bool number)
    {
        own(r, c, text.size(), number,
            [&](QChar *to) { std::copy(text.constData(), text.constData() + text.size(), to); });
    }
    void setDigits(int r, int c, std::string_view digits)
    {
        own(r, c, int(digits.size()), true, [&](QChar *to) {
            for (char d : digits)
                *to++ = QChar(ushort(d));
        });
    }
    void setShared(int r, int c, size_t i)
    {
        place(r, c, true);
        m_piece.rows[size_t(r)].cell[c] = uint32_t(i + 1);
    }
    void touch(int r, int c)
    {
        m_width = std::max(m_width, c + 1);
        m_height = std::max(m_height, r + 1);
        growRows(r);
        m_piece.rows[size_t(r)].marks |= kValueNotKept;
    }
    XlsxRows::Segment finish(int *width)
    {
        m_piece.rows.resize(size_t(m_height));
        checkTableCells(m_height, keptWidth(), m_limits);
        *width = m_width;
        XlsxRows::Segment out;
        out.width = m_width;
        out.rows = std::move(m_piece.rows);
        out.ownText = std::move(m_piece.text);
        out.own.reserve(m_piece.spans.size());
        for (const std::pair<int, int> &span : m_piece.spans)
            out.own.push_back({out.ownText.constData() + span.first, span.second});
        m_piece = RowsPiece();
        return out;
    }

private:
    // A text of the cell's own, n characters written by write.
    template<typename Write>
    void own(int r, int c, int n, bool number, const Write &write)
    {
        place(r, c, number);
        uint32_t &cell = m_piece.rows[size_t(r)].cell[c];
        // A cell written again (a damaged sheet may repeat it) reuses its text where it fits.
        if ((cell & XlsxRows::kOwnText) && m_piece.spans[cell & ~XlsxRows::kOwnText].second >= n) {
            std::pair<int, int> &span = m_piece.spans[cell & ~XlsxRows::kOwnText];
            write(m_piece.text.data() + span.first);
            span.second = n;
            return;
        }
        const int used = m_piece.text.size();
        if (qint64(used) + n > qint64(INT_MAX) / 2 || m_piece.spans.size() >= size_t(XlsxRows::kOwnText))
            throw std::bad_alloc();
        if (used + n > m_piece.text.capacity())
            m_piece.text.reserve(std::max(used + n, 2 * m_piece.text.capacity()));
        m_piece.text.resize(used + n);
        write(m_piece.text.data() + used);
        cell = XlsxRows::kOwnText | uint32_t(m_piece.spans.size());
        m_piece.spans.emplace_back(used, n);
    }
    int keptWidth() const { return std::min(m_width, 2); }
    void growRows(int row)
    {
        if (size_t(row) < m_piece.rows.size())
            return;
        if (row >= m_limits.maxRows)
            failLimit(QStringLiteral("행이 %1개를 넘습니다").arg(m_limits.maxRows));
        m_piece.rows.resize(size_t(row) + 1);
    }
    // GridBuilder::set's accounting: the cells a row reserves count against the table's limit.
    void place(int r, int c, bool number)
    {
        m_width = std::max(m_width, c + 1);
        m_height = std::max(m_height, r + 1);
        growRows(r);
        XlsxRows::Row &row = m_piece.rows[size_t(r)];
        if (c >= row.filled) {
            const int want = row.filled == 0 ? std::max(c + 1, keptWidth()) : c + 1;
            if (want > row.charged) {
                m_materialised += want - row.charged;
                if (m_materialised > m_limits.maxTableCells)
                    failTableCells(std::max(r + 1, m_height), keptWidth());
                row.charged = uint8_t(want);
            }
            row.filled = uint8_t(c + 1);
        }
        const uint8_t bit = uint8_t(1u << c);
        row.marks = number ? uint8_t(row.marks & ~bit) : uint8_t(row.marks | bit);
    }

    size_t m_strings;
    const ReadLimits &m_limits;
    RowsPiece m_piece;
    int m_width = 0;
    int m_height = 0;
    qint64 m_materialised = 0;
};

template<typename Sink>
class SheetReader
{
public:
    template<typename... SinkArgs>
    SheetReader(const Styles &styles, bool date1904, TextMode mode, const ReadLimits &limits,
                SinkArgs &&...sinkArgs)
        : m_styles(styles)
        , m_date1904(date1904)
        , m_mode(mode)
        , m_limits(limits)
        , m_grid(std::forward<SinkArgs>(sinkArgs)...)
    {}

    // A piece of the sheet read on its own: its rows are [base, end), and the grid keeps them from
    // its first row on. A row outside them ends the reading with OutOfPart.
    struct OutOfPart
    {};
    void setPart(int base, int end)
    {
        m_base = base;
        m_end = end;
    }

    // `inData`: the piece starts inside sheetData, at a row.
    auto read(std::string_view xml, int *width, bool inData = false)
    {
        XmlScanner x(xml);
        int row = m_base - 1;
        int col = -1;
        for (XmlScanner::Token t; (t = x.next()) != XmlScanner::Eof;) {
            if (t == XmlScanner::End) {
                if (x.name() == "sheetData" && inData)
                    break;
                continue;
            }
            if (t != XmlScanner::Start)
                continue;
            const std::string_view name = x.name();
            if (!inData) {
                if (name == "sheetData") {
                    if (x.selfClosing())
                        break;
                    inData = true;
                }
                continue;
            }
            if (name == "row") {
                if ((row & 0xFFF) == 0) // the strings before the sheet count as its first tenth
                    core::reportShare(0.1 + 0.9 * double(x.position() - xml.data()) / double(xml.size() + 1));
                std::string_view v;
                if (x.attribute("r", &v)) {
                    const long long r = parseIndex(v, -1);
                    if (r < 1)
                        failDamaged("row number");
                    if (r > m_limits.maxRows)
                        failLimit(QStringLiteral("행이 %1개를 넘습니다").arg(m_limits.maxRows));
                    row = int(r - 1);
                } else {
                    ++row;
                    if (row >= m_limits.maxRows)
                        failLimit(QStringLiteral("행이 %1개를 넘습니다").arg(m_limits.maxRows));
                }
                if (row < m_base || row >= m_end)
                    throw OutOfPart();
                col = -1;
                continue;
            }
            if (name == "c") {
                cell(x, &row, &col);
                continue;
            }
            if (!x.selfClosing())
                x.skipElement();
        }
        core::reportShare(1.0);
        return m_grid.finish(width);
    }

private:
    void cell(XmlScanner &x, int *row, int *col)
    {
        std::string_view ref, type, style;
        bool hasRef = false, hasStyle = false;
        {
            XmlScanner::Attributes a = x.attributes();
            std::string_view n, v;
            while (a.next(&n, &v)) {
                if (n == "r") {
                    ref = v;
                    hasRef = true;
                } else if (n == "t") {
                    type = v;
                } else if (n == "s") {
                    style = v;
                    hasStyle = true;
                }
            }
        }
        int r = *row < 0 ? 0 : *row, c = *col + 1;
        if (hasRef && !parseRef(trimXml(ref), &c, &r, m_limits))
            failDamaged("cell reference");
        if (c >= m_limits.maxColumns)
            failLimit(QStringLiteral("열이 %1개를 넘습니다").arg(m_limits.maxColumns));
        *row = r;
        *col = c;
        if (r < m_base || r >= m_end)
            throw OutOfPart();
        r -= m_base; // the grid's row
        if (x.selfClosing())
            return;

        // Children: v (value or cached formula result), f (formula: skipped), is (inline string).
        std::string_view value;
        bool hasValue = false;
        m_buf.clear();
        bool inlineText = false;
        for (;;) {
            const XmlScanner::Token t = x.next();
            if (t == XmlScanner::End)
                break;
            if (t == XmlScanner::Eof)
                failDamaged("XML");
            if (t != XmlScanner::Start)
                continue;
            if (x.name() == "v") {
                if (x.selfClosing()) {
                    hasValue = true;
                    value = {};
                    continue;
                }
                // Usually one text piece; comments or CDATA may split it.
                int pieces = 0;
                std::string_view first;
                for (;;) {
                    const XmlScanner::Token a = x.next();
                    if (a == XmlScanner::End)
                        break;
                    if (a == XmlScanner::Eof)
                        failDamaged("XML");
                    if (a == XmlScanner::Start) {
                        if (!x.selfClosing())
                            x.skipElement();
                        continue;
                    }
                    if (pieces == 0 && a == XmlScanner::Text) {
                        first = x.text();
                        pieces = 1;
                        continue;
                    }
                    if (pieces == 1)
                        m_buf.assign(first.data(), first.size());
                    pieces = 2;
                    if (a == XmlScanner::Text) {
                        m_buf.append(x.text());
                    } else {
                        for (char ch : x.text()) {
                            if (ch == '&')
                                m_buf.append("&amp;");
                            else
                                m_buf.push_back(ch);
                        }
                    }
                }
                hasValue = true;
                if (pieces == 2) {
                    m_owned.swap(m_buf);
                    value = m_owned;
                } else {
                    value = first;
                }
            } else if (x.name() == "is") {
                m_inline.clear(); // an empty <is/> holds nothing, not the text of the cell before
                if (x.selfClosing()) {
                    inlineText = true;
                    continue;
                }
                x.collectText(&m_inline, "rPh", "t");
                inlineText = true;
            } else if (!x.selfClosing()) {
                x.skipElement();
            }
        }

        if (type == "inlineStr" || (inlineText && type.empty())) {
            if (!inlineText)
                return;
            put(r, c, [&] { return xmlText(m_inline, true, m_limits.maxCellChars); });
            return;
        }
        if (!hasValue)
            return;
        if (type == "str") {
            put(r, c, [&] { return xmlText(value, true, m_limits.maxCellChars); });
            return;
        }
        // A shared string, truth value, error or date without its value holds nothing.
        if (trimXml(value).empty())
            return;
        if (type == "s") {
            const int idx = parseIndex(value, -1);
            if (idx < 0 || size_t(idx) >= m_grid.strings())
                failDamaged("shared string index");
            if (m_grid.wants(c))
                m_grid.setShared(r, c, size_t(idx));
            else
                m_grid.touch(r, c);
            return;
        }
        if (type == "e") {
            put(
                r, c, [&] { return xmlText(value, false, m_limits.maxCellChars); }, false);
            return;
        }
        const NumberFormat fmt = format(style, hasStyle);
        if (type == "b") {
            const bool on = truthy(value);
            if (m_mode == TextMode::Display && fmt.comma)
                put(
                    r, c, [&] { return on ? QStringLiteral("1") : QStringLiteral("0"); }, false);
            else
                put(
                    r, c, [&] { return on ? QStringLiteral("True") : QStringLiteral("False"); }, false);
            return;
        }
        if (type == "d") {
            put(
                r, c, [&] { return isoDateText(value); }, false);
            return;
        }
        if (!type.empty() && type != "n") {
            put(r, c, [&] { return xmlText(value, false, m_limits.maxCellChars); });
            return;
        }
        if (!m_grid.wants(c)) {
            m_grid.touch(r, c);
            return;
        }
        if (!fmt.date && !(m_mode == TextMode::Display && fmt.comma) && plainDigits(value)) {
            m_grid.setDigits(r, c, value); // what numberText makes of them: the digits as written
            return;
        }
        bool number = true;
        QString text = numberText(value, fmt, &number);
        m_grid.set(r, c, std::move(text), number);
    }

    // number: whether the cell may be read as a phone number.
    template<typename F>
    void put(int r, int c, F make, bool number = true)
    {
        if (m_grid.wants(c))
            m_grid.set(r, c, make(), number);
        else
            m_grid.touch(r, c);
    }

    NumberFormat format(std::string_view style, bool hasStyle) const
    {
        // A cell without a style has the workbook's default cell format, which may be a date.
        if (!hasStyle)
            return m_styles.xfs.empty() ? NumberFormat{} : m_styles.xfs.front();
        const int s = parseIndex(style, -1);
        if (s < 0 || size_t(s) >= m_styles.xfs.size())
            return {};
        return m_styles.xfs[size_t(s)];
    }

    // number: false for a date, a time or a fraction, none of which is ever a phone number.
    QString numberText(std::string_view raw, const NumberFormat &fmt, bool *number) const
    {
        double v = 0;
        bool integerText = false;
        if (!parseNumber(raw, &v, &integerText))
            return xmlText(raw, false, m_limits.maxCellChars); // not a number after all: as written
        if (fmt.date) {
            QString out;
            if (serialDateText(v, m_date1904, DateStyle::DateTime, fmt.elapsed, &out)) {
                *number = false;
                return out;
            }
        }
        const bool grouped = m_mode == TextMode::Display && fmt.comma;
        if (integerText)
            return digitsText(trimXml(raw), grouped);
        *number = std::isfinite(v) && std::floor(v) == v;
        return grouped ? groupedNumber(v) : wholeOrShortest(v);
    }

    // Cells of type "d" hold ISO 8601 text: shown as "YYYY-MM-DD HH:MM:SS".
    QString isoDateText(std::string_view raw) const
    {
        const std::string s(trimXml(raw));
        QString out = QString::fromLatin1(s.data(), int(std::min<size_t>(s.size(), 64)));
        const int tpos = out.indexOf(QLatin1Char('T'));
        if (tpos < 0)
            return out.size() == 10 ? out + QStringLiteral(" 00:00:00") : out;
        const QString date = out.left(tpos), time = out.mid(tpos + 1, 8);
        return date.isEmpty() ? time : date + QLatin1Char(' ') + time;
    }

    const Styles &m_styles;
    bool m_date1904;
    TextMode m_mode;
    const ReadLimits &m_limits;
    Sink m_grid;
    int m_base = 0;
    int m_end = INT_MAX;
    std::string m_buf, m_owned, m_inline;
};

} // namespace

namespace {

std::atomic<int> g_readInPieces{0};

// The row number of the "<row" tag at `at` (1-based), or 0 when it carries none.
long long rowNumberAt(std::string_view xml, size_t at)
{
    const size_t close = xml.find('>', at);
    if (close == std::string_view::npos)
        return 0;
    const std::string_view tag = xml.substr(at, close - at);
    const size_t r = tag.find(" r=\"");
    if (r == std::string_view::npos)
        return 0;
    long long v = 0;
    size_t i = r + 4;
    for (; i < tag.size() && tag[i] >= '0' && tag[i] <= '9' && v < INT_MAX; ++i)
        v = v * 10 + (tag[i] - '0');
    return i < tag.size() && tag[i] == '"' ? v : 0;
}

// Where a long sheet is cut to be read in pieces side by side: each piece from a row of its own on.
// Anything out of the ordinary (rows out of order or without numbers; comments or CDATA in the data,
// which each piece looks for in its own share) makes the sheet read in one piece.
struct SheetCut
{
    std::vector<size_t> at; // where each piece starts in the sheet
    std::vector<int> base;  // its first row (from 0)
    size_t dataAt = 0, dataEnd = 0;
};

// Whether a piece's share of the sheet data holds a comment, CDATA or a declaration, any of which
// could hide a "<row " the cut took for a row. Each piece looks at its own share.
bool holdsMarkup(std::string_view xml, const SheetCut &cut, size_t k)
{
    const size_t from = std::max(cut.at[k], cut.dataAt);
    const size_t to = std::min(k + 1 < cut.at.size() ? cut.at[k + 1] : xml.size(), cut.dataEnd);
    // '!' is rare in a sheet's data, '<' in every tag.
    for (size_t i = from + 1; i < to;) {
        const void *bang = std::memchr(xml.data() + i, '!', to - i);
        if (!bang)
            return false;
        i = size_t(static_cast<const char *>(bang) - xml.data());
        if (xml[i - 1] == '<')
            return true;
        ++i;
    }
    return false;
}

bool cutSheet(std::string_view xml, const ReadLimits &limits, SheetCut *cut)
{
    const int pieces = workerThreads();
    const size_t dataAt = xml.find("<sheetData>");
    const size_t dataEnd = xml.rfind("</sheetData>");
    if (pieces < 2 || dataAt == std::string_view::npos || dataEnd == std::string_view::npos ||
        dataEnd < dataAt || dataEnd - dataAt < (size_t(8) << 20))
        return false;
    const std::string_view data = xml.substr(dataAt, dataEnd - dataAt);
    cut->dataAt = dataAt;
    cut->dataEnd = dataEnd;
    std::vector<size_t> &at = cut->at;
    std::vector<int> &base = cut->base;
    at.assign(1, 0);
    base.assign(1, 0);
    for (int k = 1; k < pieces; ++k) {
        const size_t from = data.find("<row ", size_t(double(data.size()) * k / pieces));
        if (from == std::string_view::npos)
            break;
        const long long number = rowNumberAt(xml, dataAt + from);
        if (number < 1 || number > limits.maxRows || dataAt + from <= at.back() ||
            int(number - 1) <= base.back())
            return false;
        at.push_back(dataAt + from);
        base.push_back(int(number - 1));
    }
    return at.size() >= 2;
}

// Reads the pieces side by side, each with its sink made by makeSink(pieceLimits); the pieces'
// rows are later laid end to end, which gives the same rows as one reading in a fraction of the
// time. Any failure of a piece gives false: the sheet is then read in one piece, which decides.
template<typename Sink, typename MakeSink>
bool readPieces(std::string_view xml, const SheetCut &cut, const Styles &styles, bool date1904, TextMode mode,
                const ReadLimits &limits, const MakeSink &makeSink,
                std::vector<decltype(std::declval<SheetReader<Sink> &>().read({}, nullptr))> *results,
                std::vector<int> *widths, const std::function<void(size_t)> &after = {})
{
    const size_t count = cut.at.size();
    // Each piece gets its share of the cell limit; a piece past it makes the whole read in one.
    ReadLimits pieceLimits = limits;
    pieceLimits.maxTableCells = limits.maxTableCells / qint64(count);
    results->clear();
    results->resize(count);
    widths->assign(count, 0);
    std::vector<char> ok(count, 0);
    runParallel(int(count), [&](int k) {
        const size_t i = size_t(k);
        try {
            if (holdsMarkup(xml, cut, i))
                return;
            SheetReader<Sink> reader(styles, date1904, mode, pieceLimits, makeSink(i, pieceLimits));
            reader.setPart(cut.base[i], i + 1 < count ? cut.base[i + 1] : INT_MAX);
            const size_t end = i + 1 < count ? cut.at[i + 1] : xml.size();
            (*results)[i] = reader.read(xml.substr(cut.at[i], end - cut.at[i]), &(*widths)[i], k > 0);
            if (after)
                after(i);
            ok[i] = 1;
        } catch (...) {
            // the piece is read again with the rest
        }
    });
    return std::find(ok.begin(), ok.end(), 0) == ok.end();
}

// The height of the pieces' rows laid end to end.
template<typename Rows>
int joinedHeight(const SheetCut &cut, const std::vector<Rows> &pieces,
                 const std::function<int(const Rows &)> &size)
{
    int height = 0;
    for (size_t k = 0; k < pieces.size(); ++k)
        if (size(pieces[k]) > 0)
            height = cut.base[k] + size(pieces[k]);
    return height;
}

bool readSheetInPieces(std::string_view xml, const std::vector<QString> &strings, const Styles &styles,
                       bool date1904, TextMode mode, const ReadLimits &limits, int keepColumns, int *width,
                       std::vector<uint8_t> *noNumber, QVector<QStringList> *grid)
{
    SheetCut cut;
    if (!cutSheet(xml, limits, &cut))
        return false;
    const size_t count = cut.at.size();
    std::vector<std::vector<uint8_t>> marks(count);
    std::vector<QVector<QStringList>> grids;
    std::vector<int> widths;
    const auto makeSink = [&](size_t k, const ReadLimits &pieceLimits) {
        return GridSink(strings, pieceLimits, keepColumns, noNumber ? &marks[k] : nullptr);
    };
    if (!readPieces<GridSink>(xml, cut, styles, date1904, mode, limits, makeSink, &grids, &widths))
        return false;

    const int w = *std::max_element(widths.begin(), widths.end());
    const int kept = keepColumns < 0 ? w : std::min(w, keepColumns);
    const int height = joinedHeight<QVector<QStringList>>(
        cut, grids, [](const QVector<QStringList> &g) { return g.size(); });
    checkTableCells(height, kept, limits);
    QStringList empty;
    for (int i = 0; i < kept; ++i)
        empty.append(QString());
    QVector<QStringList> rows;
    rows.reserve(height);
    if (noNumber) {
        noNumber->clear();
        noNumber->reserve(size_t(height));
    }
    for (size_t k = 0; k < count && rows.size() < height; ++k) {
        while (rows.size() < cut.base[k]) {
            rows.append(empty);
            if (noNumber)
                noNumber->push_back(0);
        }
        for (int i = 0; i < grids[k].size(); ++i) {
            QStringList &row = grids[k][i];
            while (row.size() < kept)
                row.append(QString());
            rows.append(std::move(row));
            if (noNumber)
                noNumber->push_back(marks[k].at(size_t(i)));
        }
        grids[k] = QVector<QStringList>();
    }
    *width = w;
    *grid = std::move(rows);
    ++g_readInPieces;
    return true;
}

XlsxRows readRows(std::string_view xml, QString sharedText, std::vector<uint32_t> sharedAt,
                  const Styles &styles, bool date1904, const ReadLimits &limits, XlsxRowsVisitor *visitor)
{
    XlsxRows out;
    out.sharedText = std::move(sharedText);
    out.sharedAt = std::move(sharedAt);
    const size_t strings = out.sharedAt.empty() ? 0 : out.sharedAt.size() - 1;
    const auto makeSink = [&](size_t, const ReadLimits &pieceLimits) {
        return RowSink(strings, pieceLimits);
    };
    SheetCut cut;
    if (cutSheet(xml, limits, &cut)) {
        if (visitor)
            visitor->begin(cut.at.size());
        std::vector<int> widths;
        const auto after = [&](size_t k) {
            out.segments[k].base = cut.base[k];
            if (visitor)
                visitor->piece(k, out);
        };
        if (readPieces<RowSink>(xml, cut, styles, date1904, TextMode::Plain, limits, makeSink, &out.segments,
                                &widths, after)) {
            const int w = *std::max_element(widths.begin(), widths.end());
            checkTableCells(out.height(), std::min(w, 2), limits);
            out.width = w;
            ++g_readInPieces;
            return out;
        }
    }
    if (visitor)
        visitor->begin(1);
    out.segments.clear();
    SheetReader<RowSink> reader(styles, date1904, TextMode::Plain, limits, strings, limits);
    out.segments.push_back(reader.read(xml, &out.width));
    return out;
}

} // namespace

int sheetsReadInPieces()
{
    return g_readInPieces.load();
}

int stringsReadInPieces()
{
    return g_stringsInPieces.load();
}

QVector<QStringList> readXlsxParts(const XlsxParts &parts, TextMode mode, const ReadLimits &limits,
                                   int keepColumns, int *width, std::vector<uint8_t> *noNumber)
{
    const Workbook wb = parseWorkbook(parts.workbook);
    const Styles styles = parseStyles(parts.styles);
    const std::vector<QString> strings = parseSharedStrings(parts.sharedStrings, limits);
    QVector<QStringList> grid;
    if (readSheetInPieces(parts.sheet, strings, styles, wb.date1904, mode, limits, keepColumns, width,
                          noNumber, &grid))
        return grid;
    SheetReader<GridSink> reader(styles, wb.date1904, mode, limits, strings, limits, keepColumns, noNumber);
    return reader.read(parts.sheet, width);
}

XlsxRows readXlsxPartsRows(const XlsxParts &parts, const ReadLimits &limits)
{
    const Workbook wb = parseWorkbook(parts.workbook);
    const Styles styles = parseStyles(parts.styles);
    QString text;
    std::vector<uint32_t> at;
    parseSharedStringsFlat(parts.sharedStrings, limits, &text, &at);
    return readRows(parts.sheet, std::move(text), std::move(at), styles, wb.date1904, limits, nullptr);
}

namespace {

// The parts of a workbook that make its first worksheet's cells.
struct SheetParts
{
    Workbook wb;
    Styles styles;
    std::string sheetPath, stringsPath;
};

SheetParts locateSheet(ZipArchive &zip)
{
    std::string workbookPath = "xl/workbook.xml";
    const Bytes rootRels = zip.read("_rels/.rels");
    for (const auto &kv : parseRels(rootRels.view()))
        if (endsWith(kv.second.type, "/officeDocument"))
            workbookPath = resolve("", kv.second.target);
    if (!zip.contains(workbookPath)) {
        if (zip.contains("[Content_Types].xml"))
            fail(ErrorKind::Unsupported, QStringLiteral("통합 문서가 없는 파일입니다."));
        fail(ErrorKind::NotWorkbook, QStringLiteral("엑셀 파일 형식이 아닙니다."));
    }
    const std::string baseDir = workbookPath.substr(0, workbookPath.rfind('/') + 1);
    const std::string relsPath = baseDir + "_rels/" + workbookPath.substr(baseDir.size()) + ".rels";

    SheetParts out;
    const Bytes workbookXml = zip.read(workbookPath);
    out.wb = parseWorkbook(workbookXml.view());
    const Bytes relsXml = zip.read(relsPath);
    const std::map<std::string, Relationship> rels = parseRels(relsXml.view());

    std::string stylesPath;
    for (const auto &kv : rels) {
        if (endsWith(kv.second.type, "/styles"))
            stylesPath = resolve(baseDir, kv.second.target);
        else if (endsWith(kv.second.type, "/sharedStrings"))
            out.stringsPath = resolve(baseDir, kv.second.target);
    }
    if (out.wb.sheetIds.empty())
        fail(ErrorKind::Damaged, QStringLiteral("파일이 손상되었습니다 (시트가 없습니다)."));
    // The first worksheet in workbook order; chart sheets do not count.
    for (const std::string &id : out.wb.sheetIds) {
        auto it = rels.find(id);
        if (it != rels.end() && endsWith(it->second.type, "/worksheet")) {
            out.sheetPath = resolve(baseDir, it->second.target);
            break;
        }
    }
    if (out.sheetPath.empty() || !zip.contains(out.sheetPath))
        fail(ErrorKind::Damaged, QStringLiteral("파일이 손상되었습니다 (워크시트가 없습니다)."));

    if (!stylesPath.empty()) {
        const Bytes xml = zip.read(stylesPath);
        out.styles = parseStyles(xml.view());
    }
    return out;
}

// The shared strings are read while the sheet is inflated; the sheet's buffer is made ready while
// the strings are inflated.
template<typename ReadStrings>
Bytes inflateBeside(ZipArchive &zip, const SheetParts &parts, const ReadStrings &readStrings)
{
    Bytes stringsXml, buffer;
    runParallel(2, [&](int k) {
        if (k == 0 && !parts.stringsPath.empty())
            stringsXml = zip.read(parts.stringsPath);
        else if (k == 1)
            buffer = zip.prepare(parts.sheetPath);
    });
    Bytes xml;
    runParallel(2, [&](int k) {
        if (k == 0 && !parts.stringsPath.empty())
            readStrings(stringsXml.view());
        else if (k == 1)
            xml = zip.read(parts.sheetPath, &buffer);
    });
    return xml;
}

} // namespace

QVector<QStringList> readXlsxGrid(const uint8_t *data, size_t size, TextMode mode, const ReadLimits &limits,
                                  int keepColumns, int *width, std::vector<uint8_t> *noNumber)
{
    ZipArchive zip(data, size, limits);
    const SheetParts parts = locateSheet(zip);
    std::vector<QString> strings;
    const Bytes xml = inflateBeside(
        zip, parts, [&](std::string_view stringsXml) { strings = parseSharedStrings(stringsXml, limits); });
    QVector<QStringList> grid;
    if (!readSheetInPieces(xml.view(), strings, parts.styles, parts.wb.date1904, mode, limits, keepColumns,
                           width, noNumber, &grid)) {
        SheetReader<GridSink> reader(parts.styles, parts.wb.date1904, mode, limits, strings, limits,
                                     keepColumns, noNumber);
        grid = reader.read(xml.view(), width);
    }
    return grid;
}

XlsxRows readXlsxRows(const uint8_t *data, size_t size, const ReadLimits &limits, XlsxRowsVisitor *visitor)
{
    ZipArchive zip(data, size, limits);
    const SheetParts parts = locateSheet(zip);
    QString text;
    std::vector<uint32_t> at;
    const Bytes xml = inflateBeside(zip, parts, [&](std::string_view stringsXml) {
        parseSharedStringsFlat(stringsXml, limits, &text, &at);
    });
    return readRows(xml.view(), std::move(text), std::move(at), parts.styles, parts.wb.date1904, limits,
                    visitor);
}

} // namespace core::sheet::detail
