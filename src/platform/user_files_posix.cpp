// Owner-only folders and files on POSIX: 0700 and 0600.
#include "user_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

bool failWith(std::string *error, const std::string &what)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool makeUserOnlyDirectory(const std::filesystem::path &dir, std::string *error)
{
    if (dir.empty()) {
        errno = ENOENT;
        return failWith(error, "empty path");
    }
    // Each missing folder on the way is made with owner-only access; the umask can only narrow it.
    std::filesystem::path sofar;
    for (const auto &part : dir.lexically_normal()) {
        if (part.empty())
            continue;
        sofar /= part;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST)
            return failWith(error, sofar.string());
    }
    struct stat st
    {};
    if (::stat(dir.c_str(), &st) != 0)
        return failWith(error, dir.string());
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return failWith(error, dir.string());
    }
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() && ::chmod(dir.c_str(), st.st_mode & 0700) != 0)
        return failWith(error, dir.string());
    return true;
}

bool makeUserOnlyFile(const std::filesystem::path &file, std::string *error)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return failWith(error, file.string());
    struct stat st
    {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        ok = ::fchmod(fd, st.st_mode & 0700) == 0;
    if (!ok)
        failWith(error, file.string());
    ::close(fd);
    return ok;
}

} // namespace plat
