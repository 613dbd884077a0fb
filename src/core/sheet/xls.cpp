// .xls: the OLE2 compound file and the BIFF8 (Excel 97 and later) or BIFF5 (Excel 5/95) records
// of the first worksheet, with each cell's format string and the workbook's date system. Every
// chain and record is bounded by what the file really holds.
#include "core/progress.h"
#include "core/sheet/bytes.h"
#include "core/sheet/detail.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include <QTextCodec>

namespace core::sheet::detail {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
const uint8_t kOleMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// A stream's bytes: a view into the file when its sectors follow each other, else a copy.
struct Stream
{
    const uint8_t *p = nullptr;
    size_t n = 0;
    std::vector<uint8_t> owned;
    size_t size() const { return n; }
    const uint8_t *data() const { return p; }
    bool empty() const { return n == 0; }
};

class CompoundFile
{
public:
    CompoundFile(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
        if (size < 512 || std::memcmp(data, kOleMagic, 8) != 0)
            fail(ErrorKind::NotWorkbook, QStringLiteral("엑셀 파일 형식이 아닙니다."));
        const uint16_t shift = u16(data + 30);
        if (shift != 9 && shift != 12)
            failDamaged("compound file sector size");
        m_sector = size_t(1) << shift;
        const uint16_t miniShift = u16(data + 32);
        if (miniShift != 6)
            failDamaged("compound file mini sector size");
        m_sectors = size > m_sector
                        ? uint32_t(std::min<size_t>((size - m_sector + m_sector - 1) / m_sector, 0xFFFFFFF0u))
                        : 0;
        const uint32_t fatCount = u32(data + 44);
        const uint32_t dirStart = u32(data + 48);
        m_miniCutoff = u32(data + 56);
        const uint32_t miniFatStart = u32(data + 60);
        uint32_t difatNext = u32(data + 68);
        const uint32_t difatCount = u32(data + 72);

        // FAT sectors: 109 in the header, the rest in the DIFAT chain (walked at most once per sector).
        // The FAT needs one entry per sector of the file; a DIFAT that lists more FAT sectors than
        // that (one sector repeated, say) would make us hold many times the file, and is damaged.
        const size_t perFat = m_sector / 4;
        const size_t fatNeeded = (size_t(m_sectors) + perFat - 1) / perFat;
        std::vector<uint32_t> fatSectors;
        auto addFat = [&](uint32_t s) {
            if (fatSectors.size() >= fatNeeded)
                failDamaged("compound file FAT larger than the file");
            fatSectors.push_back(s);
        };
        for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i) {
            const uint32_t s = u32(data + 76 + 4 * i);
            if (s == kFreeSect || s == kEndOfChain)
                break;
            addFat(s);
        }
        std::vector<bool> seen(m_sectors, false);
        uint32_t steps = 0;
        while (fatSectors.size() < fatCount && difatNext != kEndOfChain && difatNext != kFreeSect) {
            if (difatNext >= m_sectors || seen[difatNext] || ++steps > difatCount + 1)
                failDamaged("compound file DIFAT chain");
            seen[difatNext] = true;
            const uint8_t *s = sectorData(difatNext);
            const size_t per = m_sector / 4 - 1;
            for (size_t i = 0; i < per && fatSectors.size() < fatCount; ++i) {
                const uint32_t v = u32(s + 4 * i);
                if (v == kFreeSect || v == kEndOfChain)
                    continue;
                addFat(v);
            }
            difatNext = u32(s + m_sector - 4);
        }
        m_fat.reserve(fatSectors.size() * perFat);
        for (uint32_t s : fatSectors) {
            if (s >= m_sectors)
                failDamaged("compound file FAT sector");
            const uint8_t *p = sectorData(s);
            for (size_t i = 0; i < m_sector / 4; ++i)
                m_fat.push_back(u32(p + 4 * i));
        }

        const std::vector<uint8_t> dir = chain(
            dirStart, m_fat, m_sectors, [this](uint32_t s) { return sectorData(s); }, m_sector, SIZE_MAX);
        for (size_t off = 0; off + 128 <= dir.size(); off += 128) {
            const uint8_t *e = dir.data() + off;
            const uint16_t nameLen = u16(e + 64);
            const uint8_t type = e[66];
            Entry en;
            for (int i = 0; i + 1 < std::min<int>(nameLen, 64) / 2; ++i)
                en.name += QChar(u16(e + 2 * i));
            en.type = type;
            en.start = u32(e + 116);
            en.size = u32(e + 120); // version 3 files: the high half must be ignored
            if (m_sector == 4096)
                en.size |= uint64_t(u32(e + 124)) << 32;
            m_entries.push_back(en);
        }
        if (m_entries.empty() || m_entries[0].type != 5)
            failDamaged("compound file root");
        m_miniFatStart = miniFatStart;
    }

    bool has(const QString &name) const { return find(name) != nullptr; }

    Stream stream(const QString &name)
    {
        const auto *e = find(name);
        if (!e)
            return {};
        const uint64_t maxBytes = uint64_t(m_sectors) * m_sector;
        if (e->size > maxBytes)
            failDamaged("compound file stream size");
        if (e->size < m_miniCutoff) {
            loadMini();
            const uint32_t miniSectors = uint32_t(std::min<size_t>(m_mini.size() / 64, 0xFFFFFFF0u));
            Stream st;
            st.owned = chain(
                e->start, m_miniFat, miniSectors,
                [this](uint32_t s) { return m_mini.data() + size_t(s) * 64; }, 64, size_t(e->size));
            if (st.owned.size() < e->size)
                failDamaged("compound file stream shorter than its size");
            st.owned.resize(size_t(e->size));
            st.p = st.owned.data();
            st.n = st.owned.size();
            return st;
        }
        Stream st;
        // Walk the chain first (at most once per sector); most files keep a stream in one run.
        {
            std::vector<bool> seen(m_sectors, false);
            uint32_t s = e->start;
            bool contiguous = true;
            size_t count = 0;
            const size_t wanted = size_t((e->size + m_sector - 1) / m_sector);
            while (s != kEndOfChain && count < wanted) {
                if (s >= m_sectors || s >= m_fat.size() || seen[s])
                    failDamaged("compound file sector chain");
                seen[s] = true;
                contiguous = contiguous && s == e->start + count;
                ++count;
                s = m_fat[s];
            }
            if (count < wanted)
                failDamaged("compound file stream shorter than its size");
            const size_t off = (size_t(e->start) + 1) * m_sector;
            if (contiguous && off <= m_size && m_size - off >= e->size) {
                st.p = m_data + off;
                st.n = size_t(e->size);
                return st;
            }
        }
        st.owned = chain(
            e->start, m_fat, m_sectors, [this](uint32_t s) { return sectorData(s); }, m_sector,
            size_t(e->size));
        st.owned.resize(size_t(e->size));
        st.p = st.owned.data();
        st.n = st.owned.size();
        return st;
    }

private:
    struct Entry
    {
        QString name;
        uint8_t type = 0;
        uint32_t start = 0;
        uint64_t size = 0;
    };

    const Entry *find(const QString &name) const
    {
        for (const Entry &e : m_entries)
            if (e.type == 2 && e.name.compare(name, Qt::CaseInsensitive) == 0)
                return &e;
        return nullptr;
    }

    // Sector n; the last sector of a file cut short is read as far as it goes (zero beyond).
    const uint8_t *sectorData(uint32_t n)
    {
        const size_t off = (size_t(n) + 1) * m_sector;
        if (off + m_sector <= m_size)
            return m_data + off;
        m_tail.assign(m_sector, 0);
        if (off < m_size)
            std::memcpy(m_tail.data(), m_data + off, m_size - off);
        return m_tail.data();
    }

    // Follows a chain through its table, at most once per sector: a loop ends the read at once.
    template<typename Sector>
    std::vector<uint8_t> chain(uint32_t start, const std::vector<uint32_t> &table, uint32_t count,
                               Sector sector, size_t sectorSize, size_t wanted)
    {
        std::vector<uint8_t> out;
        std::vector<bool> seen(count, false);
        uint32_t s = start;
        while (s != kEndOfChain && out.size() < wanted) {
            if (s >= count || s >= table.size() || seen[s])
                failDamaged("compound file sector chain");
            seen[s] = true;
            const uint8_t *p = sector(s);
            out.insert(out.end(), p, p + sectorSize);
            s = table[s];
        }
        return out;
    }

    void loadMini()
    {
        if (m_miniLoaded)
            return;
        m_miniLoaded = true;
        const Entry &root = m_entries[0];
        if (root.size > uint64_t(m_sectors) * m_sector)
            failDamaged("compound file mini stream size");
        m_mini = chain(
            root.start, m_fat, m_sectors, [this](uint32_t s) { return sectorData(s); }, m_sector,
            size_t(root.size));
        const std::vector<uint8_t> mf = chain(
            m_miniFatStart, m_fat, m_sectors, [this](uint32_t s) { return sectorData(s); }, m_sector,
            SIZE_MAX);
        m_miniFat.resize(mf.size() / 4);
        for (size_t i = 0; i < m_miniFat.size(); ++i)
            m_miniFat[i] = u32(mf.data() + 4 * i);
    }

    const uint8_t *m_data;
    size_t m_size;
    size_t m_sector = 512;
    uint32_t m_sectors = 0;
    uint32_t m_miniCutoff = 4096;
    uint32_t m_miniFatStart = kEndOfChain;
    std::vector<uint32_t> m_fat, m_miniFat;
    std::vector<Entry> m_entries;
    std::vector<uint8_t> m_mini, m_tail;
    bool m_miniLoaded = false;
};

// BIFF records: type, length and data, never past the stream.
struct Record
{
    uint16_t type = 0;
    const uint8_t *data = nullptr;
    uint16_t size = 0;
    size_t offset = 0; // of the header
};

class RecordReader
{
public:
    RecordReader(const Stream &s, size_t pos)
        : m_s(s)
        , m_pos(pos)
    {}
    bool next(Record *r)
    {
        if (m_pos >= m_s.size())
            return false;
        if (m_s.size() - m_pos < 4)
            failDamaged("BIFF record header");
        r->offset = m_pos;
        r->type = u16(m_s.data() + m_pos);
        r->size = u16(m_s.data() + m_pos + 2);
        if (m_s.size() - m_pos - 4 < r->size)
            failDamaged("BIFF record runs past the stream");
        r->data = m_s.data() + m_pos + 4;
        m_pos += 4 + r->size;
        return true;
    }
    // The record that follows, without consuming it.
    bool peekType(uint16_t *type) const
    {
        if (m_s.size() - m_pos < 4 || m_pos >= m_s.size())
            return false;
        *type = u16(m_s.data() + m_pos);
        return true;
    }

private:
    const Stream &m_s;
    size_t m_pos;
};

// A string that may continue over CONTINUE records; each continuation of the characters starts
// with a fresh option byte.
class Segments
{
public:
    void add(const uint8_t *p, size_t n) { m_segs.push_back({p, n}); }
    bool atEnd() const { return m_seg >= m_segs.size(); }

    uint8_t byte()
    {
        ensure();
        const uint8_t v = m_segs[m_seg].p[m_off++];
        return v;
    }
    // Operands of | are not sequenced: each byte is read in its own statement.
    uint16_t word()
    {
        const uint8_t lo = byte();
        const uint8_t hi = byte();
        return uint16_t(lo | (hi << 8));
    }
    uint32_t dword()
    {
        const uint32_t lo = word();
        const uint32_t hi = word();
        return lo | (hi << 16);
    }
    void skip(uint64_t n)
    {
        while (n) {
            ensure();
            const size_t left = m_segs[m_seg].n - m_off;
            const size_t take = size_t(std::min<uint64_t>(n, left));
            m_off += take;
            n -= take;
        }
    }
    // cch characters, 1 or 2 bytes each; a segment boundary inside them brings a new option byte.
    QString chars(uint32_t cch, bool wide, int maxChars)
    {
        if (cch > uint32_t(maxChars))
            failLimit(QStringLiteral("셀 하나의 글자 수가 %1자를 넘습니다").arg(maxChars));
        QString out;
        out.reserve(int(cch));
        while (cch) {
            if (m_seg < m_segs.size() && m_off == m_segs[m_seg].n) {
                // A CONTINUE without data carries no option byte: the next one with data does.
                do {
                    ++m_seg;
                } while (m_seg < m_segs.size() && m_segs[m_seg].n == 0);
                m_off = 0;
                if (m_seg >= m_segs.size())
                    failDamaged("BIFF string runs past its records");
                wide = (m_segs[m_seg].p[m_off++] & 1) != 0;
                continue;
            }
            ensure();
            const Seg &s = m_segs[m_seg];
            const size_t per = wide ? 2 : 1;
            const size_t avail = (s.n - m_off) / per;
            if (avail == 0)
                failDamaged("BIFF string splits a character");
            const size_t take = std::min<size_t>(avail, cch);
            const uint8_t *p = s.p + m_off;
            if (wide) {
                for (size_t i = 0; i < take; ++i)
                    out.append(QChar(u16(p + 2 * i)));
            } else {
                for (size_t i = 0; i < take; ++i)
                    out.append(QChar(ushort(p[i])));
            }
            m_off += take * per;
            cch -= uint32_t(take);
        }
        return out;
    }
    // XLUnicodeRichExtendedString (SST, STRING) or XLUnicodeString with a 16-bit count.
    QString richString(int maxChars)
    {
        const uint16_t cch = word();
        const uint8_t flags = byte();
        uint16_t runs = 0;
        uint32_t ext = 0;
        if (flags & 0x08)
            runs = word();
        if (flags & 0x04)
            ext = dword();
        QString s = chars(cch, flags & 1, maxChars);
        skip(uint64_t(runs) * 4);
        skip(ext);
        return s;
    }

private:
    struct Seg
    {
        const uint8_t *p;
        size_t n;
    };
    void ensure()
    {
        while (m_seg < m_segs.size() && m_off >= m_segs[m_seg].n) {
            ++m_seg;
            m_off = 0;
        }
        if (m_seg >= m_segs.size())
            failDamaged("BIFF data runs past its records");
    }
    std::vector<Seg> m_segs;
    size_t m_seg = 0, m_off = 0;
};

QString recordString(const Record &r, size_t at, int maxChars)
{
    Segments s;
    if (at > r.size)
        failDamaged("BIFF record too short");
    s.add(r.data + at, r.size - at);
    return s.richString(maxChars);
}

double rkValue(uint32_t rk)
{
    double v;
    if (rk & 2) {
        v = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100.0 : v;
}

// BIFF5 keeps its texts as bytes in the workbook's code page (CODEPAGE); Korean files use CP949.
class CodePage
{
public:
    void set(uint16_t cp)
    {
        m_cp = cp;
        m_codec = nullptr;
        if (cp == 949 || cp == 367 || cp == 20127 || cp == 1200)
            return; // our own table, or ASCII (Latin-1 reads it); 1200 belongs to BIFF8 only
        const int page = cp == 0x8000 ? 10000 : cp == 0x8001 ? 1252 : cp;
        for (const QString &name : {QStringLiteral("windows-%1").arg(page), QStringLiteral("CP%1").arg(page),
                                    QStringLiteral("IBM%1").arg(page)}) {
            m_codec = QTextCodec::codecForName(name.toLatin1());
            if (m_codec)
                break;
        }
        if (!m_codec && page == 10000)
            m_codec = QTextCodec::codecForName("Apple Roman");
    }

    QString text(const uint8_t *p, size_t n) const
    {
        size_t i = 0;
        while (i < n && p[i] < 0x80)
            ++i;
        const auto *c = reinterpret_cast<const char *>(p);
        if (i == n)
            return QString::fromLatin1(c, int(n));
        if (m_cp == 949) {
            QString out;
            qint64 invalid = 0;
            decodeCp949(QByteArray::fromRawData(c, int(n)), &out, &invalid);
            return out;
        }
        if (m_codec)
            return m_codec->toUnicode(c, int(n));
        return QString::fromLatin1(c, int(n)); // a code page we do not know: bytes as Latin-1
    }

private:
    uint16_t m_cp = 949; // none given: the code page of a Korean system
    QTextCodec *m_codec = nullptr;
};

class XlsReader
{
public:
    XlsReader(const Stream &stream, TextMode mode, const ReadLimits &limits, int keepColumns,
              std::vector<uint8_t> *noNumber)
        : m_s(stream)
        , m_mode(mode)
        , m_limits(limits)
        , m_grid(limits, keepColumns, noNumber)
    {}

    QVector<QStringList> read(int *width)
    {
        globals();
        classifyXfs();
        if (m_sheetOffset == SIZE_MAX)
            fail(ErrorKind::Damaged, QStringLiteral("파일이 손상되었습니다 (워크시트가 없습니다)."));
        sheet();
        return m_grid.finish(width);
    }

private:
    // BIFF5 byte string: a count of cntBytes (1 or 2) bytes, then that many bytes in the code page.
    QString byteString(const Record &r, size_t at, int cntBytes) const
    {
        if (at + size_t(cntBytes) > r.size)
            failDamaged("BIFF record too short");
        const size_t cch = cntBytes == 1 ? r.data[at] : u16(r.data + at);
        at += size_t(cntBytes);
        if (cch > size_t(m_limits.maxCellChars))
            failLimit(QStringLiteral("셀 하나의 글자 수가 %1자를 넘습니다").arg(m_limits.maxCellChars));
        if (cch > r.size - at)
            failDamaged("BIFF string runs past its record");
        return m_codePage.text(r.data + at, cch);
    }

    // A cell's text: BIFF8 Unicode string, or BIFF5 bytes with a 16-bit count.
    QString cellString(const Record &r, size_t at) const
    {
        return m_biff5 ? byteString(r, at, 2) : recordString(r, at, m_limits.maxCellChars);
    }

    void globals()
    {
        RecordReader rr(m_s, 0);
        Record r;
        if (!rr.next(&r) || r.type != 0x0809 || r.size < 4)
            fail(ErrorKind::NotWorkbook, QStringLiteral("엑셀 파일 형식이 아닙니다."));
        const uint16_t version = u16(r.data);
        if (version == 0x0500)
            m_biff5 = true;
        else if (version != 0x0600)
            fail(ErrorKind::Unsupported,
                 QStringLiteral("읽을 수 없는 옛 형식의 .xls 파일입니다. 새 형식으로 저장해 주세요 "
                                "(Excel 5.0 이전, BIFF 버전 0x%1).")
                     .arg(version, 4, 16, QLatin1Char('0')));
        while (rr.next(&r)) {
            switch (r.type) {
            case 0x000A: // EOF
                return;
            case 0x002F: // FILEPASS
                fail(ErrorKind::Encrypted, QStringLiteral("암호로 보호된 파일은 읽을 수 없습니다."));
            case 0x0042: // CODEPAGE
                if (r.size >= 2 && m_biff5)
                    m_codePage.set(u16(r.data));
                break;
            case 0x0022: // DATEMODE
                if (r.size >= 2)
                    m_date1904 = u16(r.data) == 1;
                break;
            case 0x041E: // FORMAT
                if (r.size >= 2) {
                    const uint16_t id = u16(r.data);
                    const QString code =
                        m_biff5 ? byteString(r, 2, 1) : recordString(r, 2, m_limits.maxCellChars);
                    m_formats[id] = classifyFormat(code.toStdString());
                }
                break;
            case 0x00E0: // XF
                if (r.size >= 4)
                    m_xfFormat.push_back(u16(r.data + 2));
                break;
            case 0x0085: // BOUNDSHEET
                if (r.size >= 6 && m_sheetOffset == SIZE_MAX && r.data[5] == 0x00) {
                    m_sheetOffset = u32(r.data);
                    if (m_sheetOffset >= m_s.size())
                        failDamaged("sheet offset");
                }
                break;
            case 0x00FC: { // SST, continued by CONTINUE records
                Segments seg;
                if (r.size < 8)
                    failDamaged("SST");
                const uint32_t unique = u32(r.data + 4);
                seg.add(r.data + 8, r.size - 8);
                uint16_t t;
                while (rr.peekType(&t) && t == 0x003C) {
                    Record c;
                    rr.next(&c);
                    seg.add(c.data, c.size);
                }
                m_sst.reserve(std::min<size_t>(unique, m_s.size() / 3));
                for (uint32_t i = 0; i < unique && !seg.atEnd(); ++i)
                    m_sst.push_back(seg.richString(m_limits.maxCellChars));
                break;
            }
            default:
                break;
            }
        }
    }

    // After the BOF of a substream inside the sheet (an embedded chart): its records, series
    // values included, belong to the chart. Charts may hold substreams of their own.
    static void skipSubstream(RecordReader &rr)
    {
        Record r;
        int depth = 1;
        while (rr.next(&r)) {
            if (r.type == 0x0809)
                ++depth;
            else if (r.type == 0x000A && --depth == 0)
                return;
        }
    }

    void sheet()
    {
        RecordReader rr(m_s, m_sheetOffset);
        Record r;
        if (!rr.next(&r) || r.type != 0x0809)
            failDamaged("sheet BOF");
        int pendingRow = -1, pendingCol = -1;
        for (size_t seen = 0; rr.next(&r); ++seen) {
            if ((seen & 0x3FFF) == 0)
                core::reportShare(0.1 + 0.9 * double(r.offset) / double(m_s.size() + 1));
            const uint8_t *d = r.data;
            switch (r.type) {
            case 0x000A: // EOF
                return;
            case 0x0809: // BOF of an embedded chart
                skipSubstream(rr);
                pendingRow = -1;
                break;
            case 0x00FD: // LABELSST
                if (r.size < 10)
                    failDamaged("LABELSST");
                {
                    const uint32_t idx = u32(d + 6);
                    if (idx >= m_sst.size())
                        failDamaged("shared string index");
                    text(u16(d), u16(d + 2), m_sst[idx]);
                }
                break;
            case 0x0204: // LABEL
            case 0x00D6: // RSTRING
                if (r.size < 6)
                    failDamaged("LABEL");
                if (bounds(u16(d), u16(d + 2))) {
                    if (m_grid.wants(u16(d + 2)))
                        text(u16(d), u16(d + 2), cellString(r, 6));
                    else
                        m_grid.touch(u16(d), u16(d + 2));
                }
                break;
            case 0x0203: // NUMBER
                if (r.size < 14)
                    failDamaged("NUMBER");
                number(u16(d), u16(d + 2), u16(d + 4), f64(d + 6));
                break;
            case 0x027E: // RK
                if (r.size < 10)
                    failDamaged("RK");
                number(u16(d), u16(d + 2), u16(d + 4), rkValue(u32(d + 6)));
                break;
            case 0x00BD: { // MULRK
                if (r.size < 6 || (r.size - 6) % 6 != 0)
                    failDamaged("MULRK");
                const int row = u16(d), first = u16(d + 2);
                const int n = (r.size - 6) / 6;
                for (int i = 0; i < n; ++i)
                    number(row, first + i, u16(d + 4 + 6 * i), rkValue(u32(d + 6 + 6 * i)));
                break;
            }
            case 0x0006: { // FORMULA: its cached result
                if (r.size < 20)
                    failDamaged("FORMULA");
                const int row = u16(d), col = u16(d + 2), xf = u16(d + 4);
                const uint8_t *res = d + 6;
                pendingRow = -1;
                if (u16(res + 6) != 0xFFFF) {
                    number(row, col, xf, f64(res));
                } else if (res[0] == 0) {
                    pendingRow = row; // the text comes in the STRING record that follows
                    pendingCol = col;
                } else if (res[0] == 1) {
                    boolean(row, col, res[2] != 0);
                } else if (res[0] == 2) {
                    error(row, col, res[2]);
                } else if (res[0] == 3) {
                    text(row, col, QLatin1String(""));
                }
                break;
            }
            case 0x0207: { // STRING, possibly continued
                if (pendingRow < 0)
                    break;
                if (m_biff5) {
                    text(pendingRow, pendingCol, byteString(r, 0, 2));
                    pendingRow = -1;
                    break;
                }
                Segments seg;
                seg.add(d, r.size);
                uint16_t t;
                while (rr.peekType(&t) && t == 0x003C) {
                    Record c;
                    rr.next(&c);
                    seg.add(c.data, c.size);
                }
                const uint16_t cch = seg.word();
                const uint8_t flags = seg.byte();
                text(pendingRow, pendingCol, seg.chars(cch, flags & 1, m_limits.maxCellChars));
                pendingRow = -1;
                break;
            }
            case 0x0205: // BOOLERR
                if (r.size < 8)
                    failDamaged("BOOLERR");
                if (d[7])
                    error(u16(d), u16(d + 2), d[6]);
                else
                    boolean(u16(d), u16(d + 2), d[6] != 0);
                break;
            case 0x0201: // BLANK
            case 0x00BE: // MULBLANK
                break;   // formatted but empty: no value
            default:
                break;
            }
        }
    }

    bool bounds(int row, int col) const
    {
        // A BIFF8 sheet is 65,536 × 256 at most; larger indexes cannot come from a record.
        return row < m_limits.maxRows && col < m_limits.maxColumns;
    }

    // number: whether the value may be read as a phone number.
    void text(int row, int col, QString s, bool number = true)
    {
        if (!bounds(row, col))
            return;
        if (m_grid.wants(col))
            m_grid.set(row, col, std::move(s), number);
        else
            m_grid.touch(row, col);
    }

    NumberFormat format(int xf) const
    {
        if (xf < 0 || size_t(xf) >= m_xfKinds.size())
            return {};
        return m_xfKinds[size_t(xf)];
    }

    // Every cell format classified once, after the workbook globals.
    void classifyXfs()
    {
        m_xfKinds.reserve(m_xfFormat.size());
        for (uint16_t id : m_xfFormat) {
            auto it = m_formats.find(id);
            m_xfKinds.push_back(it != m_formats.end() ? it->second : builtinFormat(id));
        }
    }

    void number(int row, int col, int xf, double v)
    {
        if (!bounds(row, col))
            return;
        if (!m_grid.wants(col)) {
            m_grid.touch(row, col);
            return;
        }
        const NumberFormat fmt = format(xf);
        QString out;
        // Dates and fractions are never phone numbers, whatever their digits.
        bool phone = false;
        if (fmt.date) {
            if (!serialDateText(v, m_date1904, DateStyle::DateOnly, fmt.elapsed, &out))
                out = pythonFloatText(v);
        } else {
            phone = std::isfinite(v) && std::floor(v) == v;
            out = m_mode == TextMode::Display && fmt.comma ? groupedNumber(v) : wholeOrShortest(v);
        }
        m_grid.set(row, col, std::move(out), phone);
    }

    void boolean(int row, int col, bool on)
    {
        text(row, col, on ? QStringLiteral("1") : QStringLiteral("0"), false);
    }

    void error(int row, int col, uint8_t code) { text(row, col, QString::number(code), false); }

    const Stream &m_s;
    TextMode m_mode;
    const ReadLimits &m_limits;
    GridBuilder m_grid;
    bool m_biff5 = false;
    CodePage m_codePage;
    bool m_date1904 = false;
    std::map<uint16_t, NumberFormat> m_formats;
    std::vector<uint16_t> m_xfFormat;
    std::vector<NumberFormat> m_xfKinds;
    std::vector<QString> m_sst;
    size_t m_sheetOffset = SIZE_MAX;
};

} // namespace

QVector<QStringList> readXlsGrid(const uint8_t *data, size_t size, TextMode mode, const ReadLimits &limits,
                                 int keepColumns, int *width, std::vector<uint8_t> *noNumber)
{
    CompoundFile cf(data, size);
    if (cf.has(QStringLiteral("EncryptedPackage")))
        fail(ErrorKind::Encrypted, QStringLiteral("암호로 보호된 파일은 읽을 수 없습니다."));
    // Excel 97 and later name the stream "Workbook", Excel 5/95 "Book"; the BOF says which records
    // follow. Names compare without regard to case, as the compound file format has it.
    Stream stream = cf.stream(QStringLiteral("Workbook"));
    if (stream.empty())
        stream = cf.stream(QStringLiteral("Book"));
    if (stream.empty())
        fail(ErrorKind::NotWorkbook, QStringLiteral("엑셀 파일 형식이 아닙니다."));
    XlsReader reader(stream, mode, limits, keepColumns, noNumber);
    return reader.read(width);
}

} // namespace core::sheet::detail
