// The address-book export: seven columns under a bold, bordered header, written in constant
// memory so that a book of any size streams to disk row by row. The workbook is made beside the
// target and takes its place only when whole, so a failure never costs the file already there.
#include "core/sheet/address_book.h"

#include "core/sheet/detail.h"
#include "core/sheet/zip.h"

#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace core::sheet {

namespace {

[[noreturn]] void writeFailed(lxw_error err)
{
    throw SheetError(
        ErrorKind::Write,
        QStringLiteral("엑셀 파일을 쓸 수 없습니다: %1").arg(QString::fromUtf8(lxw_strerror(err))));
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

// The writer does not notice when the temporary files it assembles the sheet from could not be
// written (a full disk): it then closes a workbook with rows missing and reports success. Read the
// sheet back and count its rows before the file may take anyone's place.
void verifyWritten(const QString &file, int rows)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw SheetError(ErrorKind::Write, QStringLiteral("저장한 엑셀 파일을 읽을 수 없습니다."));
    const QByteArray bytes = f.readAll();
    ReadLimits limits; // our own file: only the sizes need room
    limits.maxPartBytes = limits.maxFileBytes = qint64(16) << 30;
    limits.maxRatio = std::numeric_limits<int>::max();
    size_t found = 0;
    try {
        detail::ZipArchive zip(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                               limits);
        const detail::Bytes sheet = zip.read("xl/worksheets/sheet1.xml");
        const std::string_view xml = sheet.view();
        constexpr std::string_view kEnd = "</worksheet>";
        if (xml.size() < kEnd.size() || xml.substr(xml.size() - kEnd.size()) != kEnd)
            throw SheetError(ErrorKind::Write, QStringLiteral("엑셀 파일이 끝까지 쓰이지 않았습니다."));
        for (size_t at = xml.find("<row "); at != std::string_view::npos; at = xml.find("<row ", at + 5))
            ++found;
    } catch (const SheetError &e) {
        if (e.kind() == ErrorKind::Write)
            throw;
        throw SheetError(ErrorKind::Write,
                         QStringLiteral("엑셀 파일이 온전히 쓰이지 않았습니다: %1").arg(e.description()));
    }
    if (found != size_t(rows) + 1)
        throw SheetError(
            ErrorKind::Write,
            QStringLiteral("엑셀 파일에 %1행 중 %2행만 쓰였습니다.").arg(rows + 1).arg(qulonglong(found)));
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

size_t slotOf(uint64_t key, size_t mask)
{
    return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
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

bool BookRecipients::firstTime(uint64_t number)
{
    if ((m_used + 1) * 2 > m_slots.size())
        grow();
    const uint64_t key = number + 1;
    const size_t mask = m_slots.size() - 1;
    size_t i = slotOf(key, mask);
    while (m_slots[i]) {
        if (m_slots[i] == key)
            return false;
        i = (i + 1) & mask;
    }
    m_slots[i] = key;
    ++m_used;
    return true;
}

void BookRecipients::add(std::string_view name, bool nameIsNull, std::string_view phone)
{
    ++m_batch.total;
    uint64_t number = 0;
    if (!mobileNumber(phone, &number))
        return;
    ++m_batch.valid;
    if (!firstTime(number))
        return;
    m_batch.pairs.append(
        {nameIsNull ? QString() : QString::fromUtf8(name.data(), int(name.size())), elevenDigits(number)});
}

RecipientBatch BookRecipients::take()
{
    RecipientBatch out = std::move(m_batch);
    m_batch = RecipientBatch();
    m_slots.assign(1024, 0);
    m_used = 0;
    return out;
}

} // namespace core::sheet
