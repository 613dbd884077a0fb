/*
 * Turns a drag's mime data into one choice: dropContents gathers the items, then classifyDrop
 * judges them by count, folder mark and name, without opening a file.
 */
#include "core/sheet/drop.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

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
    // Once anything is listed, text is out of play: two .csv files with text beside them give
    // Refuse, not Text.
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

DropContents dropContents(const QMimeData *mime, bool takesText)
{
    DropContents contents;
    if (!mime)
        return contents;
    if (mime->hasUrls())
        for (const QUrl &url : mime->urls()) {
            const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
            // The && keeps isDir, which asks the disk, from running on a remote URL's string.
            contents.files.append({path, url.isLocalFile() && QFileInfo(path).isDir()});
        }
    // Without takesText the blank check is skipped, as classifyDrop then ignores hasText anyway.
    const bool hasText = mime->hasText() && (!takesText || !mime->text().trimmed().isEmpty());
    contents.choice = classifyDrop(contents.files, hasText, takesText);
    return contents;
}

} // namespace core::sheet
