// Environment and folders on POSIX systems.
#include "env.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

std::optional<std::string> getEnv(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool setEnv(const std::string &name, const std::string &value)
{
    // setenv refuses these too; the check keeps the rule the same on every system.
    if (name.empty() || name.find('=') != std::string::npos)
        return false;
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

char pathListSeparator()
{
    return ':';
}

std::filesystem::path tempDirectory()
{
    const auto dir = getEnv("TMPDIR");
    if (dir && !dir->empty())
        return *dir;
    return "/tmp";
}

std::filesystem::path lockDirectory(const std::filesystem::path &fallback)
{
    const auto runtime = getEnv("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty()) {
        struct stat st
        {};
        // The runtime directory is ours only when we own it and nobody else may enter it.
        if (::lstat(runtime->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 077) == 0)
            return *runtime;
    }
    return fallback;
}

std::filesystem::path documentsDirectory()
{
    std::string home = getEnv("HOME").value_or(std::string());
    if (home.empty()) {
        // Without HOME a relative "Documents" would land wherever the program happens to run.
        std::vector<char> buffer(16384);
        struct passwd entry
        {};
        struct passwd *found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
    }
    return std::filesystem::path(home) / "Documents";
}

std::string pathToUtf8(const std::filesystem::path &path)
{
    return path.string();
}

std::filesystem::path pathFromUtf8(const std::string &text)
{
    return std::filesystem::path(text);
}

} // namespace plat

namespace plat {

std::filesystem::path executableDirectory()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path(ec);
    return exe.parent_path();
}

} // namespace plat
