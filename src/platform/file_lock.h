// An exclusive lock on the first byte of a file, held until the object dies or the process ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace plat {

class ExclusiveFileLock
{
public:
    ExclusiveFileLock() = default;
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock &) = delete;
    ExclusiveFileLock &operator=(const ExclusiveFileLock &) = delete;

    // Opens `path` for writing, creating or emptying it, and locks its first byte without waiting
    // (LockFileEx on Windows, an fcntl lock of the open file elsewhere). False when either step fails,
    // with the reason in `error`; a lock held by another process, or by another object in this one,
    // is such a failure. On POSIX systems the file is never opened through a symbolic link and is
    // created readable by this user only. The system drops the lock when the process ends, however.
    bool tryLock(const std::filesystem::path &path, std::string *error);
    bool isLocked() const { return m_handle != invalidHandle(); }
    void release();

private:
    static std::intptr_t invalidHandle();
    std::intptr_t m_handle = invalidHandle();
};

} // namespace plat
