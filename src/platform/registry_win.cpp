// Reading string values from the registry.
#include "registry.h"
#include "win_util.h"

#include <vector>

namespace plat {
namespace {

HKEY rootKey(RegistryHive hive)
{
    switch (hive) {
    case RegistryHive::CurrentUser:
        return HKEY_CURRENT_USER;
    case RegistryHive::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case RegistryHive::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    }
    // Reached only by a value outside the enumeration.
    return HKEY_CURRENT_USER;
}

RegistryRead failure(long code, const std::string &what)
{
    RegistryRead read;
    read.code = code;
    read.error = what + ": " + win::errorText(static_cast<DWORD>(code));
    return read;
}

// Expands environment variables, growing the buffer until the result fits. A text of 10 characters
// starts with room for 74; if the call answers 200, the buffer becomes 200 and the next call fills
// it, leaving 199 without the terminator. If the expansion fails, the text comes back unexpanded.
std::wstring expanded(const std::wstring &text)
{
    std::wstring buffer(text.size() + 64, L'\0');
    for (;;) {
        const DWORD n =
            ::ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return text;
        if (n <= buffer.size()) {
            buffer.resize(n - 1); // n counts the terminator
            return buffer;
        }
        buffer.resize(n);
    }
}

// Owns one open key and closes it on every way out of the reader. out() is meant to be filled
// once: a second key written there would replace the first without closing it.
class KeyHandle
{
public:
    ~KeyHandle()
    {
        if (m_key)
            ::RegCloseKey(m_key);
    }
    HKEY *out() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

} // namespace

RegistryRead readRegistryString(RegistryHive hive, const std::string &subKey, const std::string &valueName)
{
    KeyHandle key;
    LSTATUS rc = ::RegOpenKeyExW(rootKey(hive), win::widen(subKey).c_str(), 0, KEY_QUERY_VALUE, key.out());
    if (rc != ERROR_SUCCESS)
        return failure(rc, "cannot open the key " + subKey);

    const std::wstring name = win::widen(valueName);
    // A null name asks for the key's default value.
    const wchar_t *namePtr = name.empty() ? nullptr : name.c_str();
    std::vector<wchar_t> buffer(128);
    DWORD type = 0;
    DWORD bytes = 0;
    // The value may change between two calls: read until the buffer holds all of it.
    for (;;) {
        // Holds the buffer's size going in and the value's size coming out, so it is set anew each
        // round.
        bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        rc = ::RegQueryValueExW(key.get(), namePtr, nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()),
                                &bytes);
        if (rc != ERROR_MORE_DATA)
            break;
        // A value of 300 bytes gives 150 + 2 characters; the spare ones also cover an odd byte
        // count lost in the division.
        buffer.resize(bytes / sizeof(wchar_t) + 2);
    }
    const std::string what = "cannot read the value \"" + valueName + "\" of " + subKey;
    if (rc != ERROR_SUCCESS)
        return failure(rc, what);
    // The error names the type by number: a REG_DWORD value ends in "(type 4)".
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return failure(ERROR_UNSUPPORTED_TYPE, what + " (type " + std::to_string(type) + ")");

    // Stored strings need not end with a terminator, nor stop at the first one.
    std::size_t length = bytes / sizeof(wchar_t);
    // Ten bytes holding a, b, a terminator, c and d count as 5 characters and are cut to 2.
    for (std::size_t i = 0; i < length; ++i) {
        if (buffer[i] == L'\0') {
            length = i;
            break;
        }
    }
    std::wstring text(buffer.data(), length);
    // Only this type is expanded; a percent sign in a REG_SZ value stays as stored.
    if (type == REG_EXPAND_SZ)
        text = expanded(text);
    RegistryRead read;
    read.value = win::narrow(text);
    return read;
}

bool hasRegistry()
{
    return true;
}

} // namespace plat
