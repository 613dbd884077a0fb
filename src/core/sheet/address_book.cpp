// The address-book export: seven columns under a bold, bordered header (book_writer.cpp writes
// the workbook row by row); recipients of address-book entries.
#include "core/sheet/address_book.h"

#include "core/sheet/book_writer.h"
#include "core/sheet/detail.h"

#include <string_view>
#include <vector>

namespace core::sheet {

void writeAddressBook(const QString &path, const QVector<AddressRow> &rows, qint64 total)
{
    writeAddressBook(path, rows, total, nullptr);
}

void writeAddressBook(const QString &path, const QVector<AddressRow> &rows, qint64 total, int *cutCells)
{
    writeAddressBook(path, rows, total, cutCells, WriteProgress());
}

// Hands the rows over in their given order. An exception leaves through the writer's destructor,
// which removes the temporary file, so a file already at the path stays as it was.
void writeAddressBook(const QString &path, const QVector<AddressRow> &rows, qint64 total, int *cutCells,
                      const WriteProgress &progress)
{
    AddressBookWriter writer(path, total);
    for (const AddressRow &row : rows) {
        // rows() counts gathered rows too, so it equals this row's index: 20000 rows ask at 0,
        // 8192 and 16384.
        if (progress && writer.rows() % 8192 == 0 && !progress(writer.rows(), rows.size()))
            throw SheetError(ErrorKind::Write, QStringLiteral("엑셀 저장을 멈췄습니다."));
        // The views below point into these strings; addRow copies the text, so they need to last
        // only for this pass.
        const std::string texts[AddressBookWriter::Columns] = {
            row.parentname.toStdString(), row.midname.toStdString(), row.name.toStdString(),
            row.phone.toStdString(),      row.memo1.toStdString(),   row.memo2.toStdString()};
        const std::string_view views[AddressBookWriter::Columns] = {texts[0], texts[1], texts[2],
                                                                    texts[3], texts[4], texts[5]};
        writer.addRow(views);
    }
    writer.finish();
    // Cut texts are added up as finished pieces are written, so the count is whole only after
    // finish.
    if (cutCells)
        *cutCells = writer.cutCells();
}

// ---- Recipients of address-book entries ------------------------------------------------------

namespace {

// isMobile's rule on ASCII text: 1 with the number's eleven digits as an integer, 0 for no mobile
// number, -1 for text beyond ASCII (which may hold digits of other scripts: isMobile decides).
int asciiMobile(std::string_view text, uint64_t *number)
{
    uint64_t v = 0;
    int count = 0;
    char head[3] = {0, 0, 0};
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80)
            return -1;
        if (c < '0' || c > '9')
            continue;
        if (count < 3)
            head[count] = char(c);
        // Counting goes on past eleven while the value stops growing, so longer digit strings
        // cannot overflow and are turned down by their count.
        if (++count <= 11)
            v = v * 10 + (c - '0');
    }
    // "10-1234-5678" and "12345678" both end up as 1012345678, the value of 01012345678, so the
    // different spellings count as one number.
    if (count == 10 && head[0] == '1' && head[1] == '0')
        count = 11; // a "0" in front leaves the value as it is
    else if (count == 8 && !(head[0] == '0' && head[1] == '1' && head[2] == '0')) {
        v += 1000000000ull; // "010" in front of the eight digits
        count = 11;
    }
    if (count != 11)
        return 0;
    *number = v;
    return 1;
}

bool mobileNumber(std::string_view phone, uint64_t *number)
{
    const int fast = asciiMobile(phone, number);
    if (fast >= 0)
        return fast == 1;
    const QString m = isMobile(QString::fromUtf8(phone.data(), int(phone.size())));
    if (m == QLatin1String("not_mobile"))
        return false;
    // isMobile gives eleven digits; phone_digits writes them in ASCII.
    uint64_t v = 0;
    for (const QChar c : phone_digits(m))
        v = v * 10 + uint64_t(c.unicode() - '0');
    *number = v;
    return true;
}

QString elevenDigits(uint64_t v)
{
    // The string starts uninitialised, so all eleven places are written, zeros in front included:
    // 1012345678 gives "01012345678".
    QString s(11, Qt::Uninitialized);
    QChar *d = s.data();
    for (int i = 10; i >= 0; --i, v /= 10)
        d[i] = QChar(ushort('0' + v % 10));
    return s;
}

constexpr int kRowShift = 37; // eleven digits stay below 2^37
constexpr uint64_t kKeyMask = (uint64_t(1) << kRowShift) - 1;

size_t slotOf(uint64_t key, size_t mask)
{
    // The row bits are masked off, so a stored slot hashes like its bare key and grow can pass
    // slots in unchanged. The mask must be a power of two less one.
    return size_t(((key & kKeyMask) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

} // namespace

BookRecipients::BookRecipients(int expectedEntries)
{
    // The size stays a power of two, at least twice the expected entries: 600 entries give 2048
    // slots.
    size_t size = 1024;
    while (size < size_t(std::max(expectedEntries, 0)) * 2)
        size *= 2;
    m_slots.assign(size, 0);
    m_batch.pairs.reserve(expectedEntries);
}

void BookRecipients::grow()
{
    std::vector<uint64_t> old(m_slots.size() * 2, 0);
    // After the swap m_slots is the empty, doubled table and old holds the entries. They are known
    // to differ, so they need only a free slot, not a comparison.
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const uint64_t key : old) {
        if (!key)
            continue;
        size_t i = slotOf(key, mask);
        while (m_slots[i])
            i = (i + 1) & mask;
        m_slots[i] = key;
    }
}

quint32 BookRecipients::firstTime(uint64_t number, quint32 row)
{
    // At most half the slots are in use, so the probing below always meets a free one and ends.
    // With 1024 slots the 513th number makes the table grow.
    if ((m_used + 1) * 2 > m_slots.size())
        grow();
    // One is added because 0 marks a free slot.
    const uint64_t key = number + 1;
    const size_t mask = m_slots.size() - 1;
    size_t i = slotOf(key, mask);
    while (m_slots[i]) {
        if ((m_slots[i] & kKeyMask) == key)
            return std::max<quint32>(quint32(m_slots[i] >> kRowShift), 1);
        i = (i + 1) & mask;
    }
    // Rows past 2^27 are not kept (the book answers a million at most); such a repeat names row 1.
    m_slots[i] = key | (uint64_t(row < (1u << 27) ? row : 0) << kRowShift);
    ++m_used;
    return 0;
}

void BookRecipients::add(std::string_view name, bool nameIsNull, std::string_view phone, quint32 row)
{
    ++m_batch.total;
    if (row == 0)
        row = quint32(m_batch.total);
    uint64_t number = 0;
    auto reject = [&](RejectReason reason, quint32 firstRow) {
        // The source is entered with the first rejected row; later ones reuse its index.
        if (m_source < 0)
            m_source = m_batch.rejected.source(QStringLiteral("주소록"));
        m_batch.rejected.add(m_source, row, QString::fromUtf8(name.data(), int(name.size())),
                             QString::fromUtf8(phone.data(), int(phone.size())), reason, firstRow);
    };
    if (!mobileNumber(phone, &number)) {
        reject(RejectReason::NotMobile, 0);
        return;
    }
    // Repeats count as valid too, so valid is the number of pairs plus the number of repeats.
    ++m_batch.valid;
    if (const quint32 first = firstTime(number, row)) {
        reject(RejectReason::Repeat, first);
        return;
    }
    m_batch.pairs.append(
        {nameIsNull ? QString() : QString::fromUtf8(name.data(), int(name.size())), elevenDigits(number)});
    // Kept in step with pairs: the same index gives the row of a pair.
    m_batch.pairRows.push_back(row);
}

RecipientBatch BookRecipients::take()
{
    // Everything is reset so that the object can take a new list: the source index belonged to the
    // batch handed out, and numbers seen before count as new again.
    RecipientBatch out = std::move(m_batch);
    m_batch = RecipientBatch();
    m_source = -1;
    m_slots.assign(1024, 0);
    m_used = 0;
    return out;
}

} // namespace core::sheet
