/*
 * Replaces, reads, removes and renames single files through plain POSIX calls. A write goes into a
 * sibling named after the target with ".tmp" appended, which is synced, closed and then renamed
 * over the target. That name is fixed for each target, so writes to one target have to come one
 * after another. Failed writes and reads end in PrivateFileError, while removing and setting aside
 * only return false.
 */
#include "platform/private_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

std::string why(int error)
{
    return std::strerror(error);
}

// The kind of what is at `path`, without following a link: 0 nothing, 1 plain file, 2 other.
int kindAt(const std::filesystem::path &path)
{
    // A path that cannot be examined, for instance for lack of permission, counts as 2, so callers
    // refuse it instead of taking it for absent.
    struct stat st
    {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : 2;
    return S_ISREG(st.st_mode) ? 1 : 2;
}

} // namespace

void replacePrivateFile(const std::filesystem::path &target, const char *data, std::size_t size)
{
    if (kindAt(target) == 2)
        throw PrivateFileError("not a plain file: " + target.string());
    const std::filesystem::path temp = target.string() + ".tmp";
    ::unlink(temp.c_str()); // a leftover of an earlier crash, or a link someone put there
    // O_EXCL makes the open fail if the name has reappeared since the unlink, so the data only
    // goes into a file created here.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PrivateFileError("cannot create " + temp.string() + ": " + why(errno));
    int failure = 0;
    // The umask may have taken bits from the mode given to open; this sets exactly 0600.
    if (::fchmod(fd, 0600) != 0)
        failure = errno;
    std::size_t done = 0;
    // One write may take less than asked: of 10 bytes the first call may store 4, and the next
    // starts at data + 4 with 6 left.
    while (!failure && done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
        } else {
            done += std::size_t(n);
        }
    }
    // Synced before the rename; otherwise a crash could leave the target's name on content that
    // never reached the disk.
    if (!failure && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && !failure)
        failure = errno;
    // Looked at again because the target may have changed during the write. EISDIR stands for any
    // refused kind here, a link included.
    if (!failure && kindAt(target) == 2)
        failure = EISDIR;
    if (!failure && ::rename(temp.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure) {
        ::unlink(temp.c_str());
        throw PrivateFileError("cannot write " + target.string() + ": " + why(failure));
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::optional<std::string> readPrivateFile(const std::filesystem::path &path, std::size_t maxBytes)
{
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the type check below then
    // turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw PrivateFileError("cannot open " + path.string() + ": " + why(errno));
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st
    {};
    // Asked of the descriptor, not the path, so the file checked is the file read.
    if (::fstat(fd, &st) != 0)
        throw PrivateFileError("cannot read " + path.string() + ": " + why(errno));
    if (!S_ISREG(st.st_mode))
        throw PrivateFileError("not a plain file: " + path.string());
    if (st.st_size < 0 || std::size_t(st.st_size) > maxBytes)
        throw PrivateFileError("too large: " + path.string());
    std::string content;
    content.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw PrivateFileError("cannot read " + path.string() + ": " + why(errno));
        }
        // The file shrank after fstat: if 100 bytes were expected and 60 came, the content is cut
        // to 60.
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    content.resize(done);
    return content;
}

bool removePrivateFile(const std::filesystem::path &path)
{
    return ::unlink(path.c_str()) == 0;
}

bool setAsideFile(const std::filesystem::path &path, const std::string &suffix)
{
    const std::filesystem::path aside = path.string() + suffix;
    // An older plain file there is fine, since rename replaces it.
    if (kindAt(aside) == 2)
        return false;
    return ::rename(path.c_str(), aside.c_str()) == 0;
}

} // namespace plat
