// The address-book export: seven columns under a bold, bordered header, written in constant
// memory so that a book of any size streams to disk row by row. The workbook is made beside the
// target and takes its place only when whole, so a failure never costs the file already there.
#include "core/sheet/address_book.h"

#include "core/sheet/detail.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>
#include <xlsxwriter.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace core::sheet {

namespace {

[[noreturn]] void writeFailed(lxw_error err)
{
    throw SheetError(ErrorKind::Write, detail::writerErrorDescription(err));
}

// The writer opens files by UTF-8 names on Windows (it widens them itself) and by the
// system's encoding elsewhere.
QByteArray nativeName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray name = QFile::encodeName(path);
    return std::filesystem::path(std::string(name.constData(), size_t(name.size())));
#endif
}

void check(lxw_error err)
{
    if (err != LXW_NO_ERROR)
        writeFailed(err);
}

// A name beside the target that no other file has, reserved by creating it empty: the workbook is
// written there and moved over the target only once it is whole.
QString reserveTemporaryBeside(const QString &path)
{
    const QFileInfo target(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = target.absoluteDir().filePath(
            QStringLiteral("%1.%2.tmp")
                .arg(target.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        QFile f(name);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
        if (!f.exists())
            break; // not a name clash: the folder cannot take files
    }
    throw SheetError(ErrorKind::Write, QStringLiteral("엑셀 파일을 만들 수 없습니다."));
}

// A cell takes at most kMaxCellChars UTF-16 units; a longer text is cut there, never inside a
// surrogate pair.
constexpr int kMaxCellChars = 32767;

QString fitCell(QString text, int *cut)
{
    if (text.size() <= kMaxCellChars)
        return text;
    text.truncate(text.at(kMaxCellChars - 1).isHighSurrogate() ? kMaxCellChars - 1 : kMaxCellChars);
    ++*cut;
    return text;
}

void writeWorkbook(const QString &file, const QString &tmpDir, const QVector<AddressRow> &rows, qint64 total,
                   int *cut)
{
    const QByteArray name = nativeName(QDir::toNativeSeparators(file));
    const QByteArray tmp = nativeName(QDir::toNativeSeparators(tmpDir));
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(tmp.constData());
    lxw_workbook *wb = workbook_new_opt(name.constData(), &options);
    if (!wb)
        throw SheetError(ErrorKind::Write, QStringLiteral("엑셀 파일을 만들 수 없습니다."));
    try {
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
        lxw_format *header = workbook_add_format(wb);
        if (!ws || !header)
            writeFailed(LXW_ERROR_MEMORY_MALLOC_FAILED);
        format_set_bold(header);
        format_set_border(header, LXW_BORDER_THIN);
        format_set_align(header, LXW_ALIGN_CENTER);
        format_set_align(header, LXW_ALIGN_VERTICAL_TOP);
        static const char *const kHeadings[] = {"번호",   "대분류", "중분류", "이름",
                                                "연락처", "메모1",  "메모2"};
        for (int c = 0; c < 7; ++c)
            check(worksheet_write_string(ws, 0, lxw_col_t(c), kHeadings[c], header));

        lxw_row_t r = 1;
        qint64 number = total;
        for (const AddressRow &row : rows) {
            check(worksheet_write_number(ws, r, 0, double(number), nullptr));
            const QString texts[6] = {row.parentname, row.midname, row.name, format_phone_number(row.phone),
                                      row.memo1,      row.memo2};
            for (int c = 0; c < 6; ++c) {
                if (texts[c].isEmpty())
                    continue; // missing values are empty text: no cell
                const QByteArray utf8 = fitCell(texts[c], cut).toUtf8();
                check(worksheet_write_string(ws, r, lxw_col_t(c + 1), utf8.constData(), nullptr));
            }
            ++r;
            --number;
        }
    } catch (...) {
        workbook_close(wb);
        throw;
    }
    check(workbook_close(wb));
}

[[noreturn]] void notWhole(const QString &why)
{
    throw SheetError(ErrorKind::Write, QStringLiteral("엑셀 파일이 온전히 쓰이지 않았습니다: %1").arg(why));
}

uint32_t le(const uchar *p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Counts the rows of a sheet's XML handed over in pieces, and keeps its last bytes.
class SheetScan
{
public:
    void feed(const char *data, size_t n)
    {
        // The last bytes of the piece before are scanned again with this one, so that a tag split
        // between two pieces is found once: a match lying wholly in them was counted already.
        const size_t carried = m_tail.size();
        m_tail.append(data, n);
        for (size_t at = m_tail.find(kRow); at != std::string::npos; at = m_tail.find(kRow, at + 1))
            if (at + kRow.size() > carried)
                ++m_rows;
        if (m_tail.size() > kKeep)
            m_tail.erase(0, m_tail.size() - kKeep);
    }
    size_t rows() const { return m_rows; }
    bool ended() const
    {
        constexpr std::string_view kEnd = "</worksheet>";
        return m_tail.size() >= kEnd.size() &&
               std::string_view(m_tail).substr(m_tail.size() - kEnd.size()) == kEnd;
    }

private:
    static constexpr std::string_view kRow = "<row ";
    static constexpr size_t kKeep = 16;
    std::string m_tail;
    size_t m_rows = 0;
};

// The writer does not notice when the temporary files it assembles the sheet from could not be
// written (a full disk): it then closes a workbook with rows missing and reports success. Inflate
// the sheet back, piece by piece, and count its rows before the file may take anyone's place.
void verifyWritten(const QString &file, int rows)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        notWhole(QStringLiteral("다시 열 수 없습니다"));
    const qint64 size = f.size();
    const uchar *zip = size > 0 ? f.map(0, size) : nullptr;
    if (!zip)
        notWhole(QStringLiteral("다시 읽을 수 없습니다"));

    // The central directory, from the record that ends the file (the writer adds no comment).
    if (size < 22 || le(zip + size - 22, 4) != 0x06054b50)
        notWhole(QStringLiteral("zip 끝 레코드가 없습니다"));
    const uint32_t dirSize = le(zip + size - 22 + 12, 4), dirAt = le(zip + size - 22 + 16, 4);
    if (qint64(dirAt) + dirSize > size - 22)
        notWhole(QStringLiteral("zip 목록이 파일 밖을 가리킵니다"));
    constexpr std::string_view kSheet = "xl/worksheets/sheet1.xml";
    const uchar *entry = nullptr;
    for (const uchar *p = zip + dirAt, *end = zip + dirAt + dirSize; p + 46 <= end;) {
        if (le(p, 4) != 0x02014b50)
            notWhole(QStringLiteral("zip 목록이 어긋납니다"));
        const uint32_t nameLength = le(p + 28, 2), extra = le(p + 30, 2), comment = le(p + 32, 2);
        if (p + 46 + nameLength > end)
            notWhole(QStringLiteral("zip 목록이 어긋납니다"));
        if (std::string_view(reinterpret_cast<const char *>(p + 46), nameLength) == kSheet)
            entry = p;
        p += 46 + nameLength + extra + comment;
    }
    if (!entry)
        notWhole(QStringLiteral("시트가 없습니다"));
    const uint32_t method = le(entry + 10, 2), compressed = le(entry + 20, 4), local = le(entry + 42, 4);
    if (compressed == 0xFFFFFFFFu || local == 0xFFFFFFFFu || qint64(local) + 30 > size ||
        le(zip + local, 4) != 0x04034b50)
        notWhole(QStringLiteral("시트의 위치를 읽을 수 없습니다"));
    const qint64 dataAt = qint64(local) + 30 + le(zip + local + 26, 2) + le(zip + local + 28, 2);
    if (dataAt + compressed > size)
        notWhole(QStringLiteral("시트가 파일 밖을 가리킵니다"));

    SheetScan scan;
    if (method == 0) {
        scan.feed(reinterpret_cast<const char *>(zip + dataAt), compressed);
    } else if (method == 8) {
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            notWhole(QStringLiteral("압축을 풀 수 없습니다"));
        std::vector<char> out(size_t(1) << 20);
        z.next_in = const_cast<Bytef *>(zip + dataAt);
        z.avail_in = compressed;
        int rc = Z_OK;
        while (rc == Z_OK) {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            scan.feed(out.data(), out.size() - z.avail_out);
            if (rc == Z_BUF_ERROR && z.avail_in == 0)
                break; // the data ends before the stream does
        }
        inflateEnd(&z);
        if (rc != Z_STREAM_END)
            notWhole(QStringLiteral("시트의 압축이 끝나지 않습니다"));
    } else {
        notWhole(QStringLiteral("시트의 압축 방식을 모릅니다"));
    }
    if (!scan.ended())
        notWhole(QStringLiteral("시트가 끝까지 쓰이지 않았습니다"));
    if (scan.rows() != size_t(rows) + 1)
        notWhole(QStringLiteral("%1행 중 %2행만 쓰였습니다").arg(rows + 1).arg(qulonglong(scan.rows())));
}

} // namespace

void writeAddressBook(const QString &path, const QVector<AddressRow> &rows, qint64 total)
{
    writeAddressBook(path, rows, total, nullptr);
}

void writeAddressBook(const QString &path, const QVector<AddressRow> &rows, qint64 total, int *cutCells)
{
    int cut = 0;
    const QString folder = QFileInfo(path).absolutePath();
    const QString tmp = reserveTemporaryBeside(path);
    try {
        // Temporary row data goes next to the target rather than to a possibly small system folder.
        writeWorkbook(tmp, folder, rows, total, &cut);
        verifyWritten(tmp, rows.size());
        // Replaces an existing file in one step (MoveFileEx with replacing on Windows).
        std::error_code error;
        std::filesystem::rename(nativePath(tmp), nativePath(path), error);
        if (error)
            throw SheetError(ErrorKind::Write, QStringLiteral("엑셀 파일을 저장할 수 없습니다: %1")
                                                   .arg(QString::fromLocal8Bit(error.message().c_str())));
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    if (cutCells)
        *cutCells = cut;
}

// ---- Other one-sheet workbooks ----------------------------------------------------------------

int detail::writeSheetBeside(const QString &path, const QStringList &headings,
                             const std::vector<bool> &numbers, qint64 rows,
                             const std::function<void(qint64, QString *, double *)> &fill)
{
    int cut = 0;
    const int columns = int(headings.size());
    const QString tmp = reserveTemporaryBeside(path);
    try {
        const QByteArray name = nativeName(QDir::toNativeSeparators(tmp));
        const QByteArray tmpDir = nativeName(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char *>(tmpDir.constData());
        lxw_workbook *wb = workbook_new_opt(name.constData(), &options);
        if (!wb)
            throw SheetError(ErrorKind::Write, QStringLiteral("엑셀 파일을 만들 수 없습니다."));
        try {
            lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
            lxw_format *header = workbook_add_format(wb);
            if (!ws || !header)
                writeFailed(LXW_ERROR_MEMORY_MALLOC_FAILED);
            format_set_bold(header);
            format_set_border(header, LXW_BORDER_THIN);
            format_set_align(header, LXW_ALIGN_CENTER);
            format_set_align(header, LXW_ALIGN_VERTICAL_TOP);
            for (int c = 0; c < columns; ++c)
                check(worksheet_write_string(ws, 0, lxw_col_t(c), headings[c].toUtf8().constData(), header));
            std::vector<QString> texts(size_t(columns) + 1);
            std::vector<double> values(size_t(columns) + 1, 0);
            for (qint64 r = 0; r < rows; ++r) {
                for (QString &t : texts)
                    t.clear();
                fill(r, texts.data(), values.data());
                for (int c = 0; c < columns; ++c) {
                    const lxw_row_t at = lxw_row_t(r + 1);
                    if (size_t(c) < numbers.size() && numbers[size_t(c)]) {
                        check(worksheet_write_number(ws, at, lxw_col_t(c), values[size_t(c)], nullptr));
                    } else if (!texts[size_t(c)].isEmpty()) {
                        const QByteArray utf8 = fitCell(std::move(texts[size_t(c)]), &cut).toUtf8();
                        check(worksheet_write_string(ws, at, lxw_col_t(c), utf8.constData(), nullptr));
                    }
                }
            }
        } catch (...) {
            workbook_close(wb);
            throw;
        }
        check(workbook_close(wb));
        verifyWritten(tmp, int(rows));
        std::error_code error;
        std::filesystem::rename(nativePath(tmp), nativePath(path), error);
        if (error)
            throw SheetError(ErrorKind::Write, QStringLiteral("엑셀 파일을 저장할 수 없습니다: %1")
                                                   .arg(QString::fromLocal8Bit(error.message().c_str())));
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    return cut;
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
        if (++count <= 11)
            v = v * 10 + (c - '0');
    }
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
    return size_t(((key & kKeyMask) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

} // namespace

BookRecipients::BookRecipients(int expectedEntries)
{
    size_t size = 1024;
    while (size < size_t(std::max(expectedEntries, 0)) * 2)
        size *= 2;
    m_slots.assign(size, 0);
    m_batch.pairs.reserve(expectedEntries);
}

void BookRecipients::grow()
{
    std::vector<uint64_t> old(m_slots.size() * 2, 0);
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
    if ((m_used + 1) * 2 > m_slots.size())
        grow();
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
        if (m_source < 0)
            m_source = m_batch.rejected.source(QStringLiteral("주소록"));
        m_batch.rejected.add(m_source, row, QString::fromUtf8(name.data(), int(name.size())),
                             QString::fromUtf8(phone.data(), int(phone.size())), reason, firstRow);
    };
    if (!mobileNumber(phone, &number)) {
        reject(RejectReason::NotMobile, 0);
        return;
    }
    ++m_batch.valid;
    if (const quint32 first = firstTime(number, row)) {
        reject(RejectReason::Repeat, first);
        return;
    }
    m_batch.pairs.append(
        {nameIsNull ? QString() : QString::fromUtf8(name.data(), int(name.size())), elevenDigits(number)});
    m_batch.pairRows.push_back(row);
}

RecipientBatch BookRecipients::take()
{
    RecipientBatch out = std::move(m_batch);
    m_batch = RecipientBatch();
    m_source = -1;
    m_slots.assign(1024, 0);
    m_used = 0;
    return out;
}

} // namespace core::sheet
