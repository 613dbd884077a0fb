// The single-instance lock on Windows: LockFileEx on the first byte of the lock file.
#include "file_lock.h"
#include "win_util.h"

namespace plat {

std::intptr_t ExclusiveFileLock::invalidHandle()
{
    return reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    release();
}

void ExclusiveFileLock::release()
{
    if (m_handle == invalidHandle())
        return;
    const HANDLE handle = reinterpret_cast<HANDLE>(m_handle);
    // Unlocking first frees the byte at once; a lock left to CloseHandle may linger a while.
    OVERLAPPED overlapped = {};
    ::UnlockFileEx(handle, 0, 1, 0, &overlapped);
    ::CloseHandle(handle);
    m_handle = invalidHandle();
}

bool ExclusiveFileLock::tryLock(const std::filesystem::path &path, std::string *error)
{
    release();
    // Others may open the file too, so that a second instance gets as far as the lock and fails there.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error)
            *error = win::errorText(::GetLastError());
        return false;
    }
    OVERLAPPED overlapped = {};
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &overlapped)) {
        if (error)
            *error = win::errorText(::GetLastError());
        ::CloseHandle(handle);
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

} // namespace plat
