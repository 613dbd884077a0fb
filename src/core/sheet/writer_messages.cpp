// What the workbook writer's failures mean to the user: our words first, the writer library's own
// (English) text after them as the detail. And the path the writers move their finished file to.
#include "core/sheet/detail.h"

#include <xlsxwriter.h>

#include <QFile>

namespace core::sheet::detail {

QString writerErrorDescription(int error)
{
    QString words;
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        words = QStringLiteral("엑셀 파일을 쓸 메모리가 부족합니다");
        break;
    case LXW_ERROR_CREATING_XLSX_FILE:
        words = QStringLiteral("엑셀 파일을 만들 수 없습니다. 폴더에 쓸 권한이 있는지, 같은 이름의 파일이 "
                               "다른 프로그램에 열려 있지 않은지 확인해 주세요");
        break;
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        words = QStringLiteral("엑셀 파일을 쓰는 데 필요한 임시 파일을 만들거나 읽을 수 없습니다");
        break;
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        words = QStringLiteral("엑셀 파일을 끝까지 쓰지 못했습니다. 디스크 공간이 남아 있는지 확인해 주세요");
        break;
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        words = QStringLiteral("셀 하나의 글자 수가 32,767자를 넘습니다");
        break;
    default:
        words = QStringLiteral("엑셀 파일을 쓸 수 없습니다");
        break;
    }
    const char *detail = error > 0 && error < LXW_MAX_ERRNO ? lxw_strerror(lxw_error(error)) : nullptr;
    if (!detail)
        return QStringLiteral("%1 (오류 %2).").arg(words).arg(error);
    return QStringLiteral("%1 (%2).").arg(words, QString::fromUtf8(detail));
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

} // namespace core::sheet::detail
