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

    // Opens `path` for writing (creating or emptying it, never through a symbolic link, readable by
    // this user only) and locks its first byte without waiting. False when either step fails, with
    // the reason in `error`; a lock held by another process is such a failure.
    bool tryLock(const std::filesystem::path &path, std::string *error);
    bool isLocked() const { return m_handle != invalidHandle(); }
    void release();

private:
    static std::intptr_t invalidHandle();
    std::intptr_t m_handle = invalidHandle();
};

} // namespace plat
