// The store of rejected rows: fixed 24-byte records and their texts back to back, Latin-1 where a
// text allows it (numbers nearly always do), in chunks that are never moved once full, so that a
// million rows cost tens of megabytes and never need one large block.
#include "core/sheet/rejected.h"

#include "core/sheet/book_writer.h"
#include "core/sheet/detail.h"
#include "core/text/phone.h"

#include <algorithm>
#include <cstring>

namespace core::sheet {

// Two repairs are tried in order on the output of phone_digits. Their length tests, ten and eight
// digits, exclude each other, so at most one applies.
QString testedDigits(const QString &number)
{
    QString d = phone_digits(number);
    // "1012345678" becomes "01012345678".
    if (d.startsWith(QLatin1String("10")) && d.size() == 10)
        d.prepend(QLatin1Char('0'));
    // "12345678" becomes "01012345678", while "01012345" already has the prefix and stays at eight
    // digits.
    if (!d.startsWith(QLatin1String("010")) && d.size() == 8)
        d.prepend(QLatin1String("010"));
    return d;
}

// writeRejectedRows builds the Repeat and OverCapacity texts itself and comes here for the rest,
// so a change of those two wordings has to be made in both places.
QString rejectReasonText(const RejectedRow &row)
{
    switch (row.reason) {
    case RejectReason::NotMobile: {
        // The digits are worked out again from the stored number, as the store keeps only the
        // number as read. Without digits the brackets are dropped.
        const QString digits = testedDigits(row.number);
        return digits.isEmpty() ? QStringLiteral("휴대전화 번호가 아님")
                                : QStringLiteral("휴대전화 번호가 아님 (%1)").arg(digits);
    }
    case RejectReason::Repeat:
        return QStringLiteral("중복 (%1행과 같은 번호)").arg(row.firstRow);
    case RejectReason::OverCapacity:
        return QStringLiteral("용량 초과");
    }
    return QString();
}

// "Kim2" against "02-123" counts 1 and 5, so the second cell wins. Two empty cells tie, which also
// picks the second.
bool secondCellIsNumber(QStringView first, QStringView second)
{
    auto digits = [](QStringView s) {
        int n = 0;
        for (const QChar c : s)
            n += c.isDigit();
        return n;
    };
    return digits(second) >= digits(first);
}

namespace {

// One unit of 0x100 or more makes the whole cell wide, so a Hangul name takes two bytes a
// character while its number still takes one.
bool latin1(QStringView s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x100)
            return false;
    return true;
}

// A cut never leaves half a surrogate pair behind.
QStringView fitted(QStringView s)
{
    if (s.size() <= RejectedRows::kMaxCellChars)
        return s;
    // Index 32766 is the last unit a full cut would keep. If it opens a pair, the cut moves to
    // 32766 units.
    const int n = s.at(RejectedRows::kMaxCellChars - 1).isHighSurrogate() ? RejectedRows::kMaxCellChars - 1
                                                                          : RejectedRows::kMaxCellChars;
    return s.left(n);
}

size_t bytesOf(QStringView s, bool wide)
{
    return size_t(s.size()) * (wide ? 2 : 1);
}

// The narrow branch drops the upper byte of each unit, which loses nothing only because add asked
// latin1 first.
void put(char *to, QStringView s, bool wide)
{
    if (wide) {
        std::memcpy(to, s.data(), size_t(s.size()) * 2);
        return;
    }
    for (int i = 0; i < s.size(); ++i)
        to[i] = char(uchar(s[i].unicode()));
}

// `length` counts UTF-16 units, not bytes. Both branches copy, so the string outlives the chunk.
QString get(const char *from, int length, bool wide)
{
    if (wide)
        return QString(reinterpret_cast<const QChar *>(from), length);
    return QString::fromLatin1(from, length);
}

} // namespace

int RejectedRows::source(const QString &name)
{
    const int at = int(m_sources.indexOf(name));
    if (at >= 0)
        return at;
    // Records keep 16 bits of it; past that (65,535 imports without a clear) the last one is shared.
    if (m_sources.size() >= 0xFFFF) {
        m_sources.last() = name;
        return int(m_sources.size()) - 1;
    }
    m_sources.append(name);
    return int(m_sources.size()) - 1;
}

// Records hold only the index, so one change here renames the source for every row that uses it.
// An index outside the list is ignored.
void RejectedRows::renameSource(int index, const QString &name)
{
    if (index >= 0 && index < m_sources.size())
        m_sources[index] = name;
}

// Hands out one unbroken block and its packed position. The largest request, two wide cells of
// 32767 units, is 131068 bytes, so a new chunk can hold it.
char *RejectedRows::textRoom(size_t bytes, uint64_t *where)
{
    // A text is not split over two chunks: when the rest of the last one is too short, it stays
    // unused.
    if (m_text.empty() || m_text.back().size() + bytes > kTextChunk) {
        m_text.emplace_back();
        m_text.back().reserve(m_text.size() == 1 ? 4096 : kTextChunk);
    }
    std::vector<char> &chunk = m_text.back();
    // The first chunk grows from small, so that a batch of a few rows costs little.
    if (chunk.size() + bytes > chunk.capacity())
        chunk.reserve(std::min(kTextChunk, std::max(chunk.capacity() * 2, chunk.size() + bytes)));
    *where = uint64_t(m_text.size() - 1) << 20 | uint64_t(chunk.size());
    // `where` had to be taken before this line, while the size was still the block's start. The
    // pointer returned holds only until the chunk grows again.
    chunk.resize(chunk.size() + bytes);
    return chunk.data() + (chunk.size() - bytes);
}

void RejectedRows::add(int source, quint32 row, QStringView name, QStringView number, RejectReason reason,
                       quint32 firstRow)
{
    // Cutting comes before measuring: the lengths must fit the record's 16-bit fields.
    name = fitted(name);
    number = fitted(number);
    const bool wideName = !latin1(name), wideNumber = !latin1(number);
    const size_t nameBytes = bytesOf(name, wideName);
    uint64_t where = 0;
    // Name and number share one block, so the record needs a single position; read finds the
    // number from the name's length and width.
    char *to = textRoom(nameBytes + bytesOf(number, wideNumber), &where);
    put(to, name, wideName);
    put(to + nameBytes, number, wideNumber);

    // Records grow like the texts: the first chunk starts at 64 and doubles up to 65536, later
    // ones get full size at once.
    if (m_records.empty() || m_records.back().size() == kRecordsPerChunk) {
        m_records.emplace_back();
        m_records.back().reserve(m_records.size() == 1 ? 64 : kRecordsPerChunk);
    }
    std::vector<Record> &chunk = m_records.back();
    if (chunk.size() == chunk.capacity())
        chunk.reserve(std::min(kRecordsPerChunk, chunk.capacity() * 2));
    chunk.push_back({where, row, firstRow, quint16(std::clamp(source, 0, 0xFFFF)), quint16(name.size()),
                     quint16(number.size()), uint8_t(reason),
                     uint8_t((wideName ? 1 : 0) | (wideNumber ? 2 : 0))});
    ++m_size;
}

// Moves whole chunks instead of copying rows, then corrects what each record refers to: its text
// chunk and its source index.
void RejectedRows::append(RejectedRows &&other)
{
    if (other.m_size == 0) {
        other.clear();
        return;
    }
    // Maps the other store's source indexes to this one's. With A, B there and only B here, A
    // becomes 1 and B becomes 0.
    std::vector<quint16> sourceOf(size_t(other.m_sources.size()));
    for (int i = 0; i < other.m_sources.size(); ++i)
        sourceOf[size_t(i)] = quint16(source(other.m_sources[i]));
    // Must be read before the other's texts are added. With three chunks here, its chunk 0 becomes
    // 3; the offset in the low 20 bits is untouched.
    const uint64_t chunkBase = uint64_t(m_text.size()) << 20;
    for (std::vector<Record> &chunk : other.m_records) {
        for (Record &r : chunk) {
            r.text += chunkBase;
            r.source = r.source < sourceOf.size() ? sourceOf[r.source] : 0;
        }
        // A chunk that was not full stays so, and may end up in the middle of the list; at()
        // allows for this.
        m_records.push_back(std::move(chunk));
    }
    for (std::vector<char> &chunk : other.m_text)
        m_text.push_back(std::move(chunk));
    m_size += other.m_size;
    other.clear();
}

// Acts only where no chunk exists yet. 1000 rows reserve 1000 records and 32000 bytes of text;
// from 32768 rows on, the text room stays at one chunk.
void RejectedRows::reserve(qint64 rows)
{
    if (rows <= 0)
        return;
    // Texts of a name and a number: some twenty bytes a row, the chunk's size at most.
    constexpr qint64 kTextPerRow = 32;
    if (m_records.empty()) {
        m_records.emplace_back();
        m_records.back().reserve(size_t(std::min<qint64>(rows, qint64(kRecordsPerChunk))));
    }
    if (m_text.empty()) {
        m_text.emplace_back();
        m_text.back().reserve(size_t(std::min<qint64>(rows * kTextPerRow, qint64(kTextChunk))));
    }
}

void RejectedRows::renumber(const std::function<quint32(quint32)> &rowOf)
{
    for (std::vector<Record> &chunk : m_records)
        for (Record &r : chunk) {
            r.row = rowOf(r.row);
            // Zero stands for no earlier row and must not go through the mapping.
            if (r.firstRow)
                r.firstRow = rowOf(r.firstRow);
        }
}

void RejectedRows::clear()
{
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<std::vector<Record>>().swap(m_records);
    std::vector<std::vector<char>>().swap(m_text);
    m_sources.clear();
    m_size = 0;
}

RejectedRow RejectedRows::read(const Record &r) const
{
    RejectedRow out;
    out.source = r.source < m_sources.size() ? m_sources[r.source] : QString();
    out.row = r.row;
    out.firstRow = r.firstRow;
    out.reason = RejectReason(r.reason);
    // Undoes the packing: position 2097157 is chunk 2, offset 5.
    const char *text = m_text[size_t(r.text >> 20)].data() + (r.text & 0xFFFFF);
    const bool wideName = r.wide & 1, wideNumber = r.wide & 2;
    out.name = get(text, r.nameLength, wideName);
    // The number starts right after the name: a wide name of 3 units puts it 6 bytes further on.
    out.number = get(text + r.nameLength * (wideName ? 2 : 1), r.numberLength, wideNumber);
    return out;
}

// Walks the chunks, since append can leave short ones and a division by the chunk size would miss.
// With chunks of 100 and 65536, index 150 is record 50 of the second. An index past the end gives
// a default row; it must not be negative.
RejectedRow RejectedRows::at(qint64 index) const
{
    for (const std::vector<Record> &chunk : m_records) {
        if (index < qint64(chunk.size()))
            return read(chunk[size_t(index)]);
        index -= qint64(chunk.size());
    }
    return {};
}

// Each row is a temporary, so fn has to copy what it wants to keep.
void RejectedRows::forEach(const std::function<bool(const RejectedRow &)> &fn) const
{
    for (const std::vector<Record> &chunk : m_records)
        for (const Record &r : chunk)
            if (!fn(read(r)))
                return;
}

// Counts capacities, not sizes; the source names are left out.
qint64 RejectedRows::memoryBytes() const
{
    qint64 bytes = qint64(m_records.capacity() * sizeof(std::vector<Record>) +
                          m_text.capacity() * sizeof(std::vector<char>));
    for (const std::vector<Record> &chunk : m_records)
        bytes += qint64(chunk.capacity() * sizeof(Record));
    for (const std::vector<char> &chunk : m_text)
        bytes += qint64(chunk.capacity());
    return bytes;
}

void addOverCapacity(RejectedRows &to, const QString &source, const std::vector<quint32> &pairRows,
                     const QVector<RecipientPair> &pairs)
{
    const int src = to.source(source);
    // With pairRows 5, 7 and three pairs, the rows are numbered 5, 7 and 3.
    for (int i = 0; i < pairs.size(); ++i)
        to.add(src, size_t(i) < pairRows.size() ? pairRows[size_t(i)] : quint32(i + 1), pairs[i].name,
               pairs[i].number, RejectReason::OverCapacity);
}

QString rejectedFileName(const QDateTime &when)
{
    // The time goes down to the minute, so two names made within the same minute are equal.
    return QStringLiteral("플루모라_제외번호_%1.xlsx").arg(when.toString(QStringLiteral("yyyyMMdd_HHmm")));
}

namespace {

void appendUtf8(std::string &to, const char *from, int length, bool wide)
{
    if (wide) {
        const QByteArray utf8 = QString(reinterpret_cast<const QChar *>(from), length).toUtf8();
        to.append(utf8.constData(), size_t(utf8.size()));
        return;
    }
    for (int i = 0; i < length; ++i) {
        // Unsigned, because a plain char may be negative from 0x80 up and would then pass the
        // one-byte test.
        const auto c = static_cast<unsigned char>(from[i]);
        if (c < 0x80) {
            to.push_back(char(c));
        } else {
            // Latin-1 above 0x7F takes two bytes: 0xE9 becomes 0xC3 0xA9.
            to.push_back(char(0xC0 | (c >> 6)));
            to.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

} // namespace

int writeRejectedRows(const QString &path, const RejectedRows &rows,
                      const std::function<void(qint64)> &progress)
{
    StreamSheetWriter sheet(path, {"출처", "행", "이름", "번호", "사유"});
    // Converted once, in list order, so that a record's source index also works here.
    std::vector<std::string> sources;
    for (const QString &s : rows.m_sources)
        sources.push_back(s.toStdString());
    const std::string repeatHead = QStringLiteral("중복 (").toStdString();
    const std::string repeatTail = QStringLiteral("행과 같은 번호)").toStdString();
    const std::string overCapacity = QStringLiteral("용량 초과").toStdString();
    // Kept outside the loop so that their buffers are reused from row to row.
    std::string name, number, reason;
    qint64 done = 0;
    // The texts go from the store to the sheet's UTF-8 directly: no strings of Qt's for most rows.
    for (const std::vector<RejectedRows::Record> &chunk : rows.m_records)
        for (const RejectedRows::Record &r : chunk) {
            const char *text = rows.m_text[size_t(r.text >> 20)].data() + (r.text & 0xFFFFF);
            const bool wideName = r.wide & 1, wideNumber = r.wide & 2;
            name.clear();
            number.clear();
            appendUtf8(name, text, r.nameLength, wideName);
            appendUtf8(number, text + r.nameLength * (wideName ? 2 : 1), r.numberLength, wideNumber);
            reason.clear();
            switch (RejectReason(r.reason)) {
            case RejectReason::Repeat:
                reason = repeatHead;
                reason += std::to_string(r.firstRow);
                reason += repeatTail;
                break;
            case RejectReason::OverCapacity:
                reason = overCapacity;
                break;
            default:
                // Only this branch builds a full RejectedRow, as its text needs the tested digits.
                reason = rejectReasonText(rows.read(r)).toStdString();
            }
            sheet.beginRow();
            if (r.source < sources.size())
                sheet.text(0, sources[r.source]);
            sheet.number(1, r.row);
            sheet.text(2, name);
            sheet.text(3, number);
            sheet.text(4, reason);
            sheet.endRow();
            // Reports at every 16384th row, with no call for the remainder: 20000 rows give one
            // call.
            if (progress && (++done & 0x3FFF) == 0)
                progress(done);
        }
    sheet.finish();
    return sheet.cutCells();
}

} // namespace core::sheet
