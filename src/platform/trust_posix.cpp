// No code-signature check exists here; files are still pinned so the updater's flow is the same.
#include "trust.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

std::intptr_t PinnedFile::invalidHandle()
{
    return -1;
}

PinnedFile::~PinnedFile()
{
    close();
}

bool PinnedFile::open(const std::filesystem::path &path, std::string *error)
{
    // Dropping the earlier file first means that a failed open leaves the object closed with an
    // empty path.
    close();
    // O_NOFOLLOW refuses a link only in the last path component; links among the parent folders
    // are still followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    struct stat st
    {};
    // The type is read from the descriptor, not the path, so the file tested is the file held.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error)
            *error = "not a regular file";
        ::close(fd);
        return false;
    }
    m_handle = fd;
    m_path = path;
    return true;
}

void PinnedFile::close()
{
    // Resetting the handle makes a second call harmless, such as the destructor's after an
    // explicit close.
    if (m_handle != invalidHandle()) {
        ::close(static_cast<int>(m_handle));
        m_handle = invalidHandle();
    }
    m_path.clear();
}

TrustResult verifyCodeSignature(const PinnedFile &)
{
    TrustResult result;
    result.verdict = TrustVerdict::Unsupported;
    result.message = "no code-signature check on this system";
    return result;
}

} // namespace plat
