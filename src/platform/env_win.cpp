// Environment and folders on Windows, through the wide-character API.
#include "env.h"
#include "win_util.h"

#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <stdlib.h>

namespace plat {

using win::narrow;
using win::widen;

// Gives nullopt only when the read fails, as for a variable that is not set; one that is set but
// empty gives an empty string.
std::optional<std::string> getEnv(const std::string &name)
{
    const std::wstring wideName = widen(name);
    std::wstring buffer(256, L'\0');
    // The value may grow between the size query and the read: ask again until it fits.
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        // A zero return means either failure or an empty value, and success need not reset the
        // last error, so it is cleared before each call to tell the two apart.
        const DWORD n =
            ::GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_SUCCESS)
                return std::string();
            return std::nullopt;
        }
        // On success n leaves out the terminator; when the buffer is too small it counts it. A
        // 256-character value first returns 257, and after the resize returns 256, which fits.
        if (n < buffer.size()) {
            buffer.resize(n);
            return narrow(buffer);
        }
        buffer.resize(n);
    }
}

bool setEnv(const std::string &name, const std::string &value)
{
    if (name.empty() || name.find('=') != std::string::npos)
        return false;
    const std::wstring wideName = widen(name);
    const std::wstring wideValue = widen(value);
    // Qt and getenv read the C runtime's copy, which SetEnvironmentVariableW alone leaves stale.
    const bool runtimeOk = ::_wputenv_s(wideName.c_str(), wideValue.c_str()) == 0 || wideValue.empty();
    // Comes second because _wputenv_s removes a variable given an empty value; this call then sets
    // it to empty, so getEnv still finds it. It runs even if the runtime's update failed.
    return ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) != 0 && runtimeOk;
}

char pathListSeparator()
{
    return ';';
}

namespace {

std::filesystem::path withoutTrailingSeparator(std::filesystem::path path)
{
    // "C:\Temp\" has no filename part and becomes "C:\Temp"; a bare root such as "C:\" has no
    // relative part and keeps its separator.
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

// Makes a path absolute against the current directory; if Windows cannot, the path comes back
// unchanged.
std::filesystem::path fullPath(const std::wstring &path)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0)
            return path;
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(n);
    }
}

} // namespace

std::filesystem::path tempDirectory()
{
    // GetTempPathW would look at TMP first, so reading TEMP here gives it precedence.
    if (const auto temp = getEnv("TEMP"); temp && !temp->empty())
        return withoutTrailingSeparator(fullPath(widen(*temp)));
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH + 1)
        return std::filesystem::path(L"C:\\Windows\\Temp");
    return withoutTrailingSeparator(fullPath(std::wstring(buffer, n)));
}

std::filesystem::path lockDirectory(const std::filesystem::path &)
{
    // %TEMP% belongs to the user on Windows; nothing like a shared /tmp is involved.
    return tempDirectory();
}

std::filesystem::path documentsDirectory()
{
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &raw);
    std::filesystem::path result;
    // Copies the text before the shell's buffer is freed; the free is needed on failure too and
    // accepts null.
    if (SUCCEEDED(hr) && raw)
        result = std::filesystem::path(raw);
    ::CoTaskMemFree(raw);
    if (!result.empty())
        return result;
    const auto profile = getEnv("USERPROFILE");
    return pathFromUtf8(profile.value_or(std::string())) / L"Documents";
}

std::string pathToUtf8(const std::filesystem::path &path)
{
    return narrow(path.native());
}

std::filesystem::path pathFromUtf8(const std::string &text)
{
    // std::filesystem::path(std::string) would read the text in the ANSI code page.
    return std::filesystem::path(widen(text));
}

std::filesystem::path executableDirectory()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // On truncation this returns the buffer size, not the size needed, so the buffer is
        // doubled (260, 520, ...) until n is smaller.
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            std::error_code ec;
            // The error_code overload returns an empty path on failure instead of throwing.
            return std::filesystem::current_path(ec);
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer).parent_path();
        }
        // Truncated: the name did not fit.
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace plat
