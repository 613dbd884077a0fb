// One-sheet workbooks of texts under a bold, bordered heading, through the workbook library in
// constant memory: written beside the target, checked row by row and moved over it once whole.
#include "core/sheet/detail.h"

#include <cmath>
#include <filesystem>
#include <string>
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
                        if (!std::isnan(values[size_t(c)])) // NaN: no cell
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
        std::filesystem::rename(detail::nativePath(tmp), detail::nativePath(path), error);
        if (error)
            throw SheetError(ErrorKind::Write, QStringLiteral("엑셀 파일을 저장할 수 없습니다: %1")
                                                   .arg(QString::fromLocal8Bit(error.message().c_str())));
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    return cut;
}

} // namespace core::sheet
