// Helpers shared by the Windows sources: UTF-8 <-> UTF-16 and the system's error texts.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <string>
#include <windows.h>

namespace plat::win {

// Invalid UTF-8 becomes U+FFFD rather than failing: these texts are names and paths to pass on.
inline std::wstring widen(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(count), L'\0');
    if (count > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), count);
    return out;
}

inline std::string narrow(const wchar_t *text, std::size_t length)
{
    if (length == 0)
        return {};
    const int size = static_cast<int>(length);
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(count), '\0');
    if (count > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), count, nullptr, nullptr);
    return out;
}

inline std::string narrow(const std::wstring &text)
{
    return narrow(text.data(), text.size());
}

// The system's text for an error code, followed by the code, e.g. "Access is denied. (5)".
inline std::string errorText(DWORD code)
{
    wchar_t *buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer)
        text = narrow(buffer, length);
    if (buffer)
        ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        text = "error";
    return text + " (" + std::to_string(code) + ")";
}

} // namespace plat::win
