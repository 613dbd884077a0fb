/*
 * Uses a lock file named after the key to tell whether another instance runs.
 */
#include "lib/single.h"

#include "lib/func.h"
#include "platform/env.h"

#include <QDir>

SingleInstance::SingleInstance(const QString &key)
{
    const auto fallback = plat::pathFromUtf8(get_appdata_dir(QString()).toStdString());
    const QString dir = QString::fromStdString(plat::pathToUtf8(plat::lockDirectory(fallback)));
    m_path = QDir::cleanPath(QDir(dir).filePath(key + QStringLiteral(".lock")));
}

bool SingleInstance::already_running()
{
    // Once this object holds the lock, later calls answer false without trying to take it again.
    if (m_lock.isLocked())
        return false;
    std::string error;
    return !m_lock.tryLock(plat::pathFromUtf8(QDir::toNativeSeparators(m_path).toStdString()), &error);
}
