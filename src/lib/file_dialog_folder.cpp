/*
 * Keeps one folder per dialog key in QSettings, written by remember() and checked again by
 * lastFolder().
 */
#include "lib/file_dialog_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace dialog_folder {

namespace {

QString key(const char *dialog)
{
    return QStringLiteral("last_folder/") + QLatin1String(dialog);
}

} // namespace

QString lastFolder(const char *dialog)
{
    const QSettings settings(QStringLiteral("Plumora"), QStringLiteral("PC"));
    const QString folder = settings.value(key(dialog)).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void remember(const char *dialog, const QString &chosenPath)
{
    if (chosenPath.isEmpty())
        return;
    QSettings settings(QStringLiteral("Plumora"), QStringLiteral("PC"));
    // absolutePath() drops the last part: "C:/docs/list.xlsx" is stored as "C:\docs" on Windows.
    // Given a folder's path, it would store the parent.
    settings.setValue(key(dialog), QDir::toNativeSeparators(QFileInfo(chosenPath).absolutePath()));
}

} // namespace dialog_folder
