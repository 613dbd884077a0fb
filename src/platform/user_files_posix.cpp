// Owner-only folders and files on POSIX: 0700 and 0600, never through a link.
#include "user_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr mode_t kUserOnlyFolder = 0700;
constexpr mode_t kUserOnlyFile = 0600;

std::string why(int error)
{
    return std::strerror(error);
}

// Reads errno, so it has to run before any other call can change it. The constant false lets
// callers report and return in one statement.
bool failWith(std::string *error, const std::string &what)
{
    if (error)
        *error = what + ": " + why(errno);
    return false;
}

// The kind of what is at `path`, without following a link: 0 nothing, 1 plain file, 2 other.
int kindAt(const std::filesystem::path &path)
{
    struct stat st
    {};
    // A path that cannot be inspected for a reason other than ENOENT counts as 2, so callers
    // refuse it instead of taking it for free.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : 2;
    return S_ISREG(st.st_mode) ? 1 : 2;
}

// Takes group and other access away from this user's own open file; what another user owns is left.
bool narrowToUser(int fd, const struct stat &st)
{
    if ((st.st_mode & 077) == 0 || st.st_uid != ::geteuid())
        return true;
    // The mask keeps the owner's bits and drops the rest: 0644 becomes 0600, 0750 becomes 0700.
    return ::fchmod(fd, st.st_mode & 0700) == 0;
}

} // namespace

bool makeUserOnlyDirectory(const std::filesystem::path &dir, std::string *error)
{
    if (dir.empty()) {
        // No system call has failed here, so errno is set by hand for failWith to read.
        errno = ENOENT;
        return failWith(error, "empty path");
    }
    // Each missing folder on the way is made with owner-only access; the umask can only narrow it.
    std::filesystem::path sofar;
    // The path grows by one part per round: "/a/b/" tries "/", "/a" and "/a/b", and the empty part
    // after the last slash is skipped. EEXIST is accepted even if a plain file is in the way; the
    // stat below settles whether the result is a folder.
    for (const auto &part : dir.lexically_normal()) {
        if (part.empty())
            continue;
        sofar /= part;
        if (::mkdir(sofar.c_str(), kUserOnlyFolder) != 0 && errno != EEXIST)
            return failWith(error, sofar.string());
    }
    struct stat st
    {};
    // stat follows links, so a symbolic link to a folder is accepted as `dir`.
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
    // Without O_TRUNC, existing content survives. O_NONBLOCK keeps the open from waiting for a
    // reader when the path is a FIFO.
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kUserOnlyFile);
    if (fd < 0)
        return failWith(error, file.string());
    struct stat st
    {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && S_ISREG(st.st_mode))
        ok = narrowToUser(fd, st);
    // The message is built before the close, which could overwrite errno.
    if (!ok)
        failWith(error, file.string());
    ::close(fd);
    return ok;
}

void replaceUserOnlyFile(const std::filesystem::path &target, const char *data, std::size_t size)
{
    if (kindAt(target) == 2)
        throw UserFileError("not a plain file: " + target.string());
    // The temporary file sits in the target's folder so that the rename stays within one file
    // system, where it is atomic.
    const std::filesystem::path temp = target.string() + ".tmp";
    ::unlink(temp.c_str()); // a leftover of an earlier crash, or a link someone put there
    // O_EXCL makes the open fail if something has appeared at this name since the unlink, so the
    // data goes only into a file made here.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kUserOnlyFile);
    if (fd < 0)
        throw UserFileError("cannot create " + temp.string() + ": " + why(errno));
    // Holds the first error. Later steps are skipped once it is set, except the close, which must
    // run either way.
    int failure = 0;
    // The umask may have taken bits away from the mode given to open; this sets exactly 0600.
    if (::fchmod(fd, kUserOnlyFile) != 0)
        failure = errno;
    std::size_t done = 0;
    // write may accept only part of the data: with 10 bytes and a first write of 4, the next round
    // sends the remaining 6 from offset 4. A size of 0 skips the loop and yields an empty file.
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
    // The content must be on the disk before the rename; otherwise a crash could leave the
    // target's name on incomplete data.
    if (!failure && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && !failure)
        failure = errno;
    // The target is looked at again because it may have changed during the write. Whatever the
    // kind found, the error reads as EISDIR.
    if (!failure && kindAt(target) == 2)
        failure = EISDIR;
    if (!failure && ::rename(temp.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure) {
        ::unlink(temp.c_str());
        throw UserFileError("cannot write " + target.string() + ": " + why(failure));
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::optional<std::string> readUserOnlyFile(const std::filesystem::path &path, std::size_t maxBytes)
{
    // A link fails the open and ends in the exception below. With O_NONBLOCK a FIFO opens at once
    // and is then turned away by the type check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw UserFileError("cannot open " + path.string() + ": " + why(errno));
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st
    {};
    if (::fstat(fd, &st) != 0)
        throw UserFileError("cannot read " + path.string() + ": " + why(errno));
    if (!S_ISREG(st.st_mode))
        throw UserFileError("not a plain file: " + path.string());
    // Checked before the buffer is allocated, with the sign tested first because the cast would
    // turn a negative size into a huge one.
    if (st.st_size < 0 || std::size_t(st.st_size) > maxBytes)
        throw UserFileError("too large: " + path.string());
    std::string content;
    content.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw UserFileError("cannot read " + path.string() + ": " + why(errno));
        }
        // The file got shorter after fstat; the resize below cuts the buffer to what was read.
        // Bytes added meanwhile are not read, so `maxBytes` holds.
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    content.resize(done);
    return content;
}

bool removeUserOnlyFile(const std::filesystem::path &path)
{
    return ::unlink(path.c_str()) == 0;
}

bool setAsideFile(const std::filesystem::path &path, const std::string &suffix)
{
    const std::filesystem::path aside = path.string() + suffix;
    // An older plain file at this name is replaced by the rename, but a folder or link there is
    // refused.
    if (kindAt(aside) == 2)
        return false;
    return ::rename(path.c_str(), aside.c_str()) == 0;
}

} // namespace plat
