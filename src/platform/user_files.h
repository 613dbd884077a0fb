// Folders and files that belong to this user alone: the program's data folders and what it writes
// there (send payloads, logs, installers, an account's drafts and send marks) are nobody else's to
// read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace plat {

class UserFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Creates `dir` with any missing parent and leaves it open to this user only. Parents this call
// creates are the user's only too; parents that exist are left as they are; `dir` itself, when it
// exists with wider access and belongs to this user, is narrowed. On Windows the folders are made
// and left with the access they inherit: the per-user application data location is private already.
// False (with `error` set when given) when `dir` is not a folder afterwards.
bool makeUserOnlyDirectory(const std::filesystem::path &dir, std::string *error = nullptr);

// Makes sure `file` exists and that only this user may read or write it, before anything is written
// into it: a missing file is created empty with that access, an existing one of this user's is
// narrowed. A symbolic link is never followed. Nothing changes on Windows (see above).
bool makeUserOnlyFile(const std::filesystem::path &file, std::string *error = nullptr);

// Writes `data` into a new file beside `target` that only this user may open (0600 on POSIX, an
// access list granting the owner alone on Windows), forces it to the disk and moves it over
// `target` in one step: whatever happens, `target` is either its old self or the new content.
// Refuses a `target` that is a directory, a symbolic link or anything but a plain file. Throws
// UserFileError (a full disk included); the temporary file is gone then and `target` untouched.
void replaceUserOnlyFile(const std::filesystem::path &target, const char *data, std::size_t size);

// The content of a plain file, read without following a symbolic link; nullopt when there is no
// file. Throws UserFileError for a directory, a link, anything larger than `maxBytes` or a read
// failure.
std::optional<std::string> readUserOnlyFile(const std::filesystem::path &path, std::size_t maxBytes);

// Removes a plain file or a symbolic link (never what it points to); false when nothing was there
// or it could not be removed.
bool removeUserOnlyFile(const std::filesystem::path &path);

// Renames `path` to `path` + `suffix` (a file set aside), replacing an older one; false on failure.
bool setAsideFile(const std::filesystem::path &path, const std::string &suffix);

} // namespace plat
