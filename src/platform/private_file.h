// Files only their user may read, replaced whole: the drafts and send marks of an account.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace plat {

class PrivateFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Writes `data` into a new file beside `target` that only this user may open (0600 on POSIX, an
// access list granting the owner alone on Windows), forces it to the disk and moves it over
// `target` in one step: whatever happens, `target` is either its old self or the new content.
// Refuses a `target` that is a directory, a symbolic link or anything but a plain file. Throws
// PrivateFileError (a full disk included); the temporary file is gone then and `target` untouched.
void replacePrivateFile(const std::filesystem::path &target, const char *data, std::size_t size);

// The content of a plain file, read without following a symbolic link; nullopt when there is no
// file. Throws PrivateFileError for a directory, a link, anything larger than `maxBytes` or a read
// failure.
std::optional<std::string> readPrivateFile(const std::filesystem::path &path, std::size_t maxBytes);

// Removes a plain file or a symbolic link (never what it points to); false when nothing was there
// or it could not be removed.
bool removePrivateFile(const std::filesystem::path &path);

// Renames `path` to `path` + `suffix` (a file set aside), replacing an older one; false on failure.
bool setAsideFile(const std::filesystem::path &path, const std::string &suffix);

} // namespace plat
