// Folders and files that belong to this user alone: the program's data folders and what it writes
// there (send payloads, logs, installers) are nobody else's to read.
#pragma once

#include <filesystem>
#include <string>

namespace plat {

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

} // namespace plat
