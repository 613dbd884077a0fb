// The single-instance lock on POSIX: an fcntl byte-range lock on the first byte.
#include "file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

std::intptr_t ExclusiveFileLock::invalidHandle()
{
    return -1;
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    release();
}

void ExclusiveFileLock::release()
{
    if (m_handle != invalidHandle()) {
        ::close(static_cast<int>(m_handle));
        m_handle = invalidHandle();
    }
}

bool ExclusiveFileLock::tryLock(const std::filesystem::path &path, std::string *error)
{
    release();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
#ifdef F_OFD_SETLK
    // Open-file-description locks belong to this descriptor, not to the process, so two locks taken
    // in one process contend like two processes would.
    const int rc = ::fcntl(fd, F_OFD_SETLK, &fl);
#else
    const int rc = ::fcntl(fd, F_SETLK, &fl);
#endif
    if (rc != 0) {
        if (error)
            *error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

} // namespace plat
