// Owner-only folders and files on Windows. The program's folders live under %LOCALAPPDATA%, whose
// access list already keeps other users out; what is made there inherits it. A file replaced whole
// gets a protected access list with one entry, full control for the file's owner, set when the file
// is made (so there is no moment the file is open to others).
#include "user_files.h"
#include "win_util.h"

#include <algorithm>
#include <cstdint>
#include <sddl.h>
#include <system_error>

namespace plat {

namespace {

// 0 nothing, 1 plain file, 2 anything else (a folder, a link or junction, a device).
int kindAt(const std::filesystem::path &path)
{
    // For a link this returns the link's own attributes, including the reparse flag, not those of
    // its target. A missing parent folder also counts as nothing there.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : 2;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return 2;
    return 1;
}

std::string utf8(const std::filesystem::path &path)
{
    return win::narrow(path.wstring());
}

// Owns the descriptor that `attributes` points to, so the object has to outlive the CreateFileW
// call using it. Copying is disabled because two destructors would free the same memory. If the
// conversion fails, the constructor throws and no file has been created yet.
struct OwnerOnly
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{};
    OwnerOnly()
    {
        // Protected (no inherited entries), owner rights: full access.
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                                    &descriptor, nullptr))
            throw UserFileError("cannot build an owner-only access list: " +
                                win::errorText(::GetLastError()));
        attributes.nLength = sizeof(attributes);
        attributes.lpSecurityDescriptor = descriptor;
        attributes.bInheritHandle = FALSE;
    }
    ~OwnerOnly() { ::LocalFree(descriptor); }
    OwnerOnly(const OwnerOnly &) = delete;
    OwnerOnly &operator=(const OwnerOnly &) = delete;
};

} // namespace

bool makeUserOnlyDirectory(const std::filesystem::path &dir, std::string *error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Success is judged by what exists now, not by how the creation went. This call overwrites
    // `ec`, so the message below describes this check.
    if (std::filesystem::is_directory(dir, ec))
        return true;
    if (error)
        *error = ec ? ec.message() : std::string("not a folder");
    return false;
}

bool makeUserOnlyFile(const std::filesystem::path &, std::string *)
{
    // Reports success without creating the file, so a caller cannot conclude from true that it
    // exists.
    return true;
}

void replaceUserOnlyFile(const std::filesystem::path &target, const char *data, std::size_t size)
{
    if (kindAt(target) == 2)
        throw UserFileError("not a plain file: " + utf8(target));
    const std::filesystem::path temp = target.wstring() + L".tmp";
    ::DeleteFileW(temp.c_str());
    OwnerOnly security;
    // CREATE_NEW matters for the access list: CreateFileW applies a security descriptor only to a
    // file it creates, not to one it opens. Share mode 0 keeps others from opening the file while
    // it is being written.
    const HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, &security.attributes, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw UserFileError("cannot create " + utf8(temp) + ": " + win::errorText(::GetLastError()));
    DWORD failure = 0;
    std::size_t done = 0;
    while (!failure && done < size) {
        // WriteFile counts in a DWORD, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
        // takes rounds of 1, 1 and 0.5.
        const DWORD chunk = DWORD(std::min<std::size_t>(size - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, data + done, chunk, &written, nullptr))
            failure = ::GetLastError();
        done += written;
    }
    // Flushed before the move, so the target's name never passes to data still in the cache. The
    // handle is then closed because, opened without sharing, it would block the move.
    if (!failure && !::FlushFileBuffers(file))
        failure = ::GetLastError();
    ::CloseHandle(file);
    // Second look at the target, which may have changed during the write; any kind other than a
    // plain file is reported as ERROR_DIRECTORY.
    if (!failure && kindAt(target) == 2)
        failure = ERROR_DIRECTORY;
    // Write-through makes the call return only once the move itself has reached the disk.
    if (!failure &&
        !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failure = ::GetLastError();
    // `failure` already holds the first error code, so the cleanup's own result cannot replace it
    // in the message.
    if (failure) {
        ::DeleteFileW(temp.c_str());
        throw UserFileError("cannot write " + utf8(target) + ": " + win::errorText(failure));
    }
}

std::optional<std::string> readUserOnlyFile(const std::filesystem::path &path, std::size_t maxBytes)
{
    const int kind = kindAt(path);
    if (kind == 0)
        return std::nullopt;
    if (kind == 2)
        throw UserFileError("not a plain file: " + utf8(path));
    // The reparse flag opens a link itself instead of its target, should one have taken the file's
    // place since kindAt. Sharing only reading shuts out writers until the handle is closed.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // The file may have vanished since kindAt; that gives the same answer as if it had never
        // been there.
        if (error == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        throw UserFileError("cannot open " + utf8(path) + ": " + win::errorText(error));
    }
    struct Closer
    {
        HANDLE h;
        ~Closer() { ::CloseHandle(h); }
    } closer{file};
    LARGE_INTEGER size{};
    // Devices and pipes have no size to rely on, so the handle's type is tested first.
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size))
        throw UserFileError("not a plain file: " + utf8(path));
    // The limit is applied before the string is allocated, so an oversized file costs no memory.
    if (size.QuadPart < 0 || std::uint64_t(size.QuadPart) > maxBytes)
        throw UserFileError("too large: " + utf8(path));
    std::string content(std::size_t(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(content.size() - done, 1u << 30));
        DWORD read = 0;
        if (!::ReadFile(file, content.data() + done, chunk, &read, nullptr))
            throw UserFileError("cannot read " + utf8(path) + ": " + win::errorText(::GetLastError()));
        // A successful read of 0 bytes means the end came earlier than the size promised; the
        // string is then cut to `done`.
        if (read == 0)
            break;
        done += read;
    }
    content.resize(done);
    return content;
}

bool removeUserOnlyFile(const std::filesystem::path &path)
{
    // DeleteFileW fails on a folder, so a folder at this path stays and the result is false.
    return ::DeleteFileW(path.c_str()) != 0;
}

bool setAsideFile(const std::filesystem::path &path, const std::string &suffix)
{
    const std::filesystem::path aside = path.wstring() + win::widen(suffix);
    // Only nothing or a plain file may be at the new name; a folder, link or device there stops
    // the rename.
    if (kindAt(aside) == 2)
        return false;
    return ::MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace plat
