// Starting programs on Windows: CreateProcessW for detached starts, the shell for everything else.
#include "process.h"
#include "win_util.h"

#include <objbase.h>
#include <shellapi.h>

namespace plat {
namespace {

// The shell may hand work to COM objects; a thread that has not joined an apartment joins one for
// the call (a thread that already has one keeps it).
class ComScope
{
public:
    ComScope()
        : m_hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))
    {}
    ~ComScope()
    {
        if (SUCCEEDED(m_hr))
            ::CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    HRESULT m_hr;
};

// Quotes one argument so that CommandLineToArgvW and the C runtime read it back unchanged: a text
// with blanks or quotes (an address from a web page, say) must stay one argument.
void appendQuoted(std::wstring &line, const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

} // namespace

bool startDetached(const std::filesystem::path &program, const std::vector<std::string> &arguments)
{
    // The program name is read without escapes: it only needs quotes around it.
    std::wstring commandLine = L"\"" + program.native() + L"\"";
    for (const auto &argument : arguments) {
        commandLine += L' ';
        appendQuoted(commandLine, win::widen(argument));
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // No handles are inherited and no console is shared: the child owes this process nothing.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info))
        return false;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return true;
}

bool openUrl(const std::string &url)
{
    ComScope com;
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, L"open", win::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

ShellExecuteResult shellExecuteOpen(const std::filesystem::path &file,
                                    const std::filesystem::path &workingDirectory)
{
    ComScope com;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = nullptr;
    info.lpDirectory = workingDirectory.empty() ? nullptr : workingDirectory.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteResult result;
    if (!::ShellExecuteExW(&info)) {
        result.lastError = ::GetLastError();
        // Some shell failures leave only the old-style code (SE_ERR_*, at most 32) behind.
        if (result.lastError == ERROR_SUCCESS)
            result.lastError = static_cast<unsigned long>(reinterpret_cast<INT_PTR>(info.hInstApp));
        return result;
    }
    // The installer runs on its own; it is never waited for.
    if (info.hProcess)
        ::CloseHandle(info.hProcess);
    result.ok = true;
    return result;
}

} // namespace plat
