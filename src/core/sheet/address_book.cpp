// The address-book export: seven columns under a bold, bordered header, written in constant
// memory so that a book of any size streams to disk row by row.
#include "core/sheet/detail.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

void check(lxw_error err)
{
    if (err != LXW_NO_ERROR)
        writeFailed(err);
}

} // namespace

void writeAddressBook(const QString &path, const QVector<AddressRow> &rows, qint64 total)
{
    const QByteArray file = nativeName(QDir::toNativeSeparators(path));
    // Temporary row data goes next to the target rather than to a possibly small system folder.
    const QByteArray tmp = nativeName(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(tmp.constData());
    lxw_workbook *wb = workbook_new_opt(file.constData(), &options);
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
                const QByteArray utf8 = texts[c].toUtf8();
                check(worksheet_write_string(ws, r, lxw_col_t(c + 1), utf8.constData(), nullptr));
            }
            ++r;
            --number;
        }
    } catch (...) {
        workbook_close(wb);
        QFile::remove(path);
        throw;
    }
    check(workbook_close(wb));
}

} // namespace core::sheet
