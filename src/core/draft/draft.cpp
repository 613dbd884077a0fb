/*
 * Turns a Draft into one checked block of bytes and back. write puts the fields in a fixed order
 * through Writer, then frames that payload with a header in front and a SHA-256 behind. read
 * checks the frame first, then takes the fields through Reader in the same order and throws
 * DraftError at the first thing that does not fit. No field carries a tag, so a change to the
 * order or type of one must be made in both functions, with a new kVersion.
 */
#include "core/draft/draft.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include <QCryptographicHash>

namespace core::draft {

namespace {

// "PLUMDRAF": then the layout number, the payload's length, the payload and its SHA-256.
constexpr char kMagic[8] = {'P', 'L', 'U', 'M', 'D', 'R', 'A', 'F'};
// Magic, layout number (u32) and payload length (i64) make 20 bytes; with the 32 of the digest,
// the frame takes 52 bytes around the payload.
constexpr int kHeaderSize = 8 + 4 + 8;
constexpr int kDigestSize = 32;

class Writer
{
public:
    void u8(quint8 v) { m_out.append(char(v)); }
    void u32(quint32 v) { put(v); }
    void i64(qint64 v) { put(quint64(v)); }
    // The length counts UTF-8 bytes, not characters: "가" is stored as the number 3 and three
    // bytes, 7 bytes in all.
    void text(const QString &s)
    {
        const QByteArray utf8 = s.toUtf8();
        u32(quint32(utf8.size()));
        m_out.append(utf8);
    }
    // Only a hint: an estimate that does not fit an int is dropped, and the array grows as it is
    // filled.
    void reserve(qint64 bytes)
    {
        if (bytes > 0 && bytes < std::numeric_limits<int>::max())
            m_out.reserve(int(bytes));
    }
    QByteArray &bytes() { return m_out; }

private:
    // Numbers are stored least significant byte first, whatever the machine.
    template<typename U>
    void put(U v)
    {
        char b[sizeof(U)];
        // For example, the quint32 0x01020304 is stored as 04 03 02 01.
        for (std::size_t i = 0; i < sizeof(U); ++i)
            b[i] = char((v >> (8 * i)) & 0xff);
        m_out.append(b, int(sizeof(U)));
    }

    QByteArray m_out;
};

class Reader
{
public:
    Reader(const char *data, qint64 size)
        : m_p(data)
        , m_end(data + size)
    {}

    qint64 left() const { return m_end - m_p; }
    // Every read passes through here before it touches the data. Comparing counts avoids forming a
    // pointer past the end for a huge length.
    void need(qint64 n) const
    {
        if (n < 0 || left() < n)
            throw DraftError(DraftError::Kind::Damaged, "the draft ends too early");
    }
    quint8 u8()
    {
        need(1);
        return quint8(*m_p++);
    }
    bool flag()
    {
        // Writer stores a bool as 0 or 1, so another value means the fields are damaged or out of
        // step.
        const quint8 v = u8();
        if (v > 1)
            throw DraftError(DraftError::Kind::Damaged, "a yes/no field holds another value");
        return v == 1;
    }
    quint32 u32() { return take<quint32>(); }
    qint64 i64() { return qint64(take<quint64>()); }
    QString text()
    {
        const quint32 n = u32();
        need(qint64(n));
        const QString s = QString::fromUtf8(m_p, int(n));
        m_p += n;
        return s;
    }

private:
    template<typename U>
    U take()
    {
        need(qint64(sizeof(U)));
        U v = 0;
        // The cast to quint8 comes first because char may be signed: a byte of 0x80 would
        // otherwise extend its sign over the higher bytes.
        for (std::size_t i = 0; i < sizeof(U); ++i)
            v |= U(quint8(m_p[i])) << (8 * i);
        m_p += sizeof(U);
        return v;
    }

    const char *m_p;
    const char *m_end;
};

bool knownType(const QString &t)
{
    return t == QLatin1String("sms") || t == QLatin1String("lms") || t == QLatin1String("mms");
}

} // namespace

// An image counts by its name, not by its path. As in write, extraRows counts only when there is a
// callback to supply the rows.
bool isEmpty(const Draft &d)
{
    if (!d.title.isEmpty() || !d.content.isEmpty() || !d.names.isEmpty() || !d.phones.isEmpty() ||
        (d.extraRows > 0 && d.extraRow) || d.merge)
        return false;
    for (const QString &name : d.imageNames)
        if (!name.isEmpty())
            return false;
    return true;
}

QByteArray write(const Draft &d)
{
    if (d.names.size() != d.phones.size())
        throw DraftError(DraftError::Kind::Damaged, "the list's names and numbers differ in count");
    Writer w;
    // A negative count, or a count without a callback, adds no rows.
    const int extra = d.extraRow ? std::max(0, d.extraRows) : 0;
    // A UTF-16 unit takes at most 3 bytes in UTF-8, and the 8 per row are its two length fields. A
    // guess that is too low costs a reallocation, not data.
    qint64 guess = 4096 + 3LL * (d.content.size() + d.title.size()) + 32LL * extra;
    for (int i = 0; i < d.phones.size(); ++i)
        guess += 8 + 3LL * d.names.at(i).size() + d.phones.at(i).size();
    w.reserve(guess);
    w.text(d.usercode);
    w.text(d.panelType);
    w.text(d.title);
    w.text(d.content);
    w.u8(d.advertising);
    w.text(d.sender);
    w.u8(d.reserve);
    w.text(d.reserveDate);
    w.text(d.reserveHour);
    w.text(d.reserveMinute);
    w.u8(d.split);
    w.text(d.splitMinutes);
    w.text(d.splitPeople);
    for (int i = 0; i < 3; ++i) {
        w.text(d.imageNames[size_t(i)]);
        w.text(d.imagePaths[size_t(i)]);
    }
    w.u8(d.saveToAddressBook);
    // Any tab but 1 is stored as 0, so that read's flag() accepts it.
    w.u8(quint8(d.tab == 1 ? 1 : 0));
    // One count covers both sources: 3 listed rows and 2 extra ones are stored as 5, and read
    // cannot tell them apart.
    w.u32(quint32(qint64(d.phones.size()) + extra));
    for (int i = 0; i < d.phones.size(); ++i) {
        w.text(d.names.at(i));
        w.text(d.phones.at(i));
    }
    QString name, phone;
    for (int i = 0; i < extra; ++i) {
        // The strings are reused, so without clearing, a callback that leaves one untouched would
        // repeat the previous row's value.
        name.clear();
        phone.clear();
        d.extraRow(i, name, phone);
        w.text(name);
        w.text(phone);
    }
    w.u8(d.merge.has_value());
    if (d.merge) {
        const MergeWorkbook &m = *d.merge;
        w.text(m.path);
        w.i64(m.size);
        w.i64(m.modifiedMs);
        w.u32(quint32(m.checked.size()));
        for (int c : m.checked)
            w.u32(quint32(c));
        // A receiver column of -1 becomes 0xffffffff here, which read turns back into -1.
        w.u32(quint32(m.receiverColumn));
        w.u8(m.allowRepeats);
    }
    const QByteArray &payload = w.bytes();
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);

    QByteArray out;
    out.reserve(kHeaderSize + payload.size() + kDigestSize);
    out.append(kMagic, 8);
    Writer head;
    head.u32(kVersion);
    head.i64(payload.size());
    out.append(head.bytes());
    out.append(payload);
    out.append(digest);
    return out;
}

Draft read(const QByteArray &bytes, const QString &usercode)
{
    // The order of the checks decides the error kind: the layout number is tested before length
    // and digest, so a file of another layout is reported as OtherVersion, not Damaged.
    if (bytes.size() < 8 || std::memcmp(bytes.constData(), kMagic, 8) != 0)
        throw DraftError(DraftError::Kind::Foreign, "not a draft file");
    Reader head(bytes.constData() + 8, bytes.size() - 8);
    const quint32 version = head.u32();
    if (version != kVersion)
        throw DraftError(DraftError::Kind::OtherVersion, "a draft of layout " + std::to_string(version) +
                                                             ", this program writes " +
                                                             std::to_string(kVersion));
    const qint64 length = head.i64();
    // The length must match exactly: a file of 152 bytes has to declare 100. A file shorter than
    // the frame makes the right side negative and fails too, so the payload and digest pointers
    // below stay inside the array.
    if (length < 0 || length != qint64(bytes.size()) - kHeaderSize - kDigestSize)
        throw DraftError(DraftError::Kind::Damaged, "the draft's length does not fit its file");
    const char *payload = bytes.constData() + kHeaderSize;
    // fromRawData wraps the payload without copying it; `bytes` outlives this use.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromRawData(payload, int(length)), QCryptographicHash::Sha256);
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // (A fuzzing build takes any sum, so that its mutations reach the fields.)
    if (std::memcmp(digest.constData(), payload + length, kDigestSize) != 0)
        throw DraftError(DraftError::Kind::Damaged, "the draft's check sum does not fit its content");
#endif

    Reader r(payload, length);
    Draft d;
    d.usercode = r.text();
    if (!usercode.isEmpty() && d.usercode != usercode)
        throw DraftError(DraftError::Kind::OtherAccount, "the draft of another account");
    d.panelType = r.text();
    if (!knownType(d.panelType))
        throw DraftError(DraftError::Kind::Damaged, "an unknown message type");
    d.title = r.text();
    d.content = r.text();
    d.advertising = r.flag();
    d.sender = r.text();
    d.reserve = r.flag();
    d.reserveDate = r.text();
    d.reserveHour = r.text();
    d.reserveMinute = r.text();
    d.split = r.flag();
    d.splitMinutes = r.text();
    d.splitPeople = r.text();
    for (int i = 0; i < 3; ++i) {
        d.imageNames[size_t(i)] = r.text();
        d.imagePaths[size_t(i)] = r.text();
    }
    d.saveToAddressBook = r.flag();
    d.tab = r.flag() ? 1 : 0;
    const quint32 rows = r.u32();
    // Each row takes at least its two lengths: a count beyond that is a lie, not a reason to
    // reserve gigabytes.
    if (qint64(rows) > r.left() / 8 || rows > quint32(std::numeric_limits<int>::max() / 2))
        throw DraftError(DraftError::Kind::Damaged, "more rows than the draft can hold");
    d.names.reserve(int(rows));
    d.phones.reserve(int(rows));
    for (quint32 i = 0; i < rows; ++i) {
        d.names << r.text();
        d.phones << r.text();
    }
    if (r.flag()) {
        MergeWorkbook m;
        m.path = r.text();
        m.size = r.i64();
        m.modifiedMs = r.i64();
        const quint32 checked = r.u32();
        // Each tick takes 4 bytes, so with 40 bytes left a count above 10 is refused before the
        // loop starts.
        if (qint64(checked) > r.left() / 4)
            throw DraftError(DraftError::Kind::Damaged, "more ticked columns than the draft can hold");
        for (quint32 i = 0; i < checked; ++i) {
            const quint32 c = r.u32();
            // The bound keeps the cast to int in range and also refuses a negative column, which
            // write's cast turns into a value near 4294967295.
            if (c > 100000)
                throw DraftError(DraftError::Kind::Damaged, "a ticked column out of range");
            m.checked << int(c);
        }
        const quint32 receiver = r.u32();
        // The "none chosen" value lies far above the limit, so it has to be let through before the
        // range test.
        if (receiver != 0xffffffffu && receiver > 100000)
            throw DraftError(DraftError::Kind::Damaged, "a receiver column out of range");
        m.receiverColumn = receiver == 0xffffffffu ? -1 : int(receiver);
        m.allowRepeats = r.flag();
        if (m.path.isEmpty() || m.size < 0)
            throw DraftError(DraftError::Kind::Damaged, "a workbook without path or size");
        d.merge = std::move(m);
    }
    // Left-over bytes mean the fields were not read as they were laid out, even if each one looked
    // valid.
    if (r.left() != 0)
        throw DraftError(DraftError::Kind::Damaged, "the draft has bytes past its end");
    return d;
}

} // namespace core::draft
