// Starting other programs: detached processes, the default URL opener and the shell's "open".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// Starts `program` with `arguments` as a process of its own that outlives this one; each argument
// arrives as one argument, whatever blanks, quotes or backslashes it holds. False when it could not
// be started.
bool startDetached(const std::filesystem::path &program, const std::vector<std::string> &arguments);

// Hands an address to the system's default URL opener (ShellExecute "open" on Windows, xdg-open
// elsewhere). The caller decides which schemes may reach it.
bool openUrl(const std::string &url);

struct ShellExecuteResult
{
    bool ok = false;
    unsigned long lastError = 0; // GetLastError() after a failed ShellExecuteExW; errno elsewhere
};

// Windows: ShellExecuteExW with verb "open", SEE_MASK_NOCLOSEPROCESS, no owner, no parameters, the
// given working directory and SW_SHOWNORMAL; returns once the process exists (after any elevation
// prompt) and closes its handle. Elsewhere: a plain detached start of the file.
ShellExecuteResult shellExecuteOpen(const std::filesystem::path &file, const std::filesystem::path &workingDirectory);

// The error code Windows gives when the user declines the elevation prompt.
constexpr unsigned long kErrorCancelled = 1223;

} // namespace plat
