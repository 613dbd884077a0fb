#include "config/appdata.h"

#include "platform/env.h"
#include "platform/user_files.h"

#include <QDir>

namespace {

std::filesystem::path nativePath(const QString &path)
{
    return plat::pathFromUtf8(QDir::toNativeSeparators(path).toStdString());
}

} // namespace

QString get_appdata_dir(const QString &name)
{
    QString base;
    if (const auto local = plat::getEnv("LOCALAPPDATA"); local && !local->empty()) {
        base = QDir(QString::fromStdString(*local)).filePath(QStringLiteral("Plumora"));
    } else if (const auto xdg = plat::getEnv("XDG_DATA_HOME"); xdg && !xdg->empty()) {
        base = QDir(QString::fromStdString(*xdg)).filePath(QStringLiteral("Plumora"));
    } else {
        base = QDir::home().filePath(QStringLiteral(".local/share/Plumora"));
    }
    const QString dir = name.isEmpty() ? base : QDir(base).filePath(name);
    // The folder may fail to appear (a full disk, a file in its place); as before, the path is
    // answered all the same and whoever writes there reports the failure in its own words.
    plat::makeUserOnlyDirectory(nativePath(base));
    if (!name.isEmpty())
        plat::makeUserOnlyDirectory(nativePath(dir));
    return QDir::toNativeSeparators(dir);
}
