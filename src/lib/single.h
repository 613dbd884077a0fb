// Keeps the program to one running instance per user.
#pragma once

#include "platform/file_lock.h"

#include <QString>

class SingleInstance
{
public:
    explicit SingleInstance(const QString &key);

    // True when another running instance holds the lock; false when this process now holds it.
    bool already_running();
    const QString &lockPath() const { return m_path; }

private:
    QString m_path;
    plat::ExclusiveFileLock m_lock;
};
