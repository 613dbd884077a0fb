// Environment and folders on POSIX systems.
#include "env.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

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
        struct stat st {};
        // The runtime directory is ours only when we own it and nobody else may enter it.
        if (::lstat(runtime->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 077) == 0)
            return *runtime;
    }
    return fallback;
}

std::filesystem::path documentsDirectory()
{
    const auto home = getEnv("HOME");
    return std::filesystem::path(home ? *home : std::string()) / "Documents";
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
