// Environment variables and well-known folders, in UTF-8 on every system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace plat {

// nullopt when the variable is not set; a set but empty variable gives "".
std::optional<std::string> getEnv(const std::string &name);

// False for a name that is empty or holds "=". On Windows the C runtime's copy of the environment
// (what getenv and Qt read) is updated as well as the process's own (what child processes inherit);
// an empty value leaves the variable set but empty in the latter and absent from the former.
bool setEnv(const std::string &name, const std::string &value);

// The separator between entries of PATH: ';' on Windows, ':' elsewhere.
char pathListSeparator();

// %TEMP% on Windows (the system's temporary folder when TEMP is not set), as a full path without a
// trailing separator; TMPDIR or /tmp elsewhere.
std::filesystem::path tempDirectory();

// Where the single-instance lock file lives: %TEMP% on Windows; elsewhere the per-user runtime
// directory (XDG_RUNTIME_DIR, when it is a directory owned by this user and closed to others), else
// the fallback the caller gives (the program's own data directory). A shared /tmp is never used.
std::filesystem::path lockDirectory(const std::filesystem::path &fallback);

// The user's Documents folder (the known folder on Windows, ~/Documents elsewhere, the home folder
// taken from the user database when HOME is not set).
std::filesystem::path documentsDirectory();

// Converts between the system's native path form and UTF-8 text.
std::string pathToUtf8(const std::filesystem::path &path);
std::filesystem::path pathFromUtf8(const std::string &text);

// The folder that holds the running executable.
std::filesystem::path executableDirectory();

} // namespace plat
