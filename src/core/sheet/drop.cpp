#include "core/sheet/drop.h"

namespace core::sheet {

bool isSpreadsheetName(const QString &path)
{
    for (const char *suffix : {".xlsx", ".xls", ".csv"})
        if (path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    return false;
}

DropChoice classifyDrop(const QVector<DroppedItem> &files, bool hasText, bool takesText)
{
    if (!files.isEmpty()) {
        if (files.size() == 1 && !files[0].folder && isSpreadsheetName(files[0].path))
            return DropChoice::File;
        return DropChoice::Refuse;
    }
    return hasText && takesText ? DropChoice::Text : DropChoice::Refuse;
}

QString refusedDropText(bool takesText)
{
    return takesText
               ? QStringLiteral("엑셀 파일(.xlsx, .xls, .csv) 하나나 복사한 글만 끌어다 놓을 수 있습니다.")
               : QStringLiteral("엑셀 파일(.xlsx, .xls, .csv) 하나만 끌어다 놓을 수 있습니다.");
}

} // namespace core::sheet
