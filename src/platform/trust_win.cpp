// Authenticode checks on Windows: WinVerifyTrust on the handle of a file nobody else may change.
#include "trust.h"
#include "win_util.h"

#include <cstdio>
#include <softpub.h>
#include <wintrust.h>

namespace plat {

std::intptr_t PinnedFile::invalidHandle()
{
    return reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

PinnedFile::~PinnedFile()
{
    close();
}

bool PinnedFile::open(const std::filesystem::path &path, std::string *error)
{
    close();
    // Sharing reading only: while this handle lives nobody can write, rename or delete the file,
    // and starting it (which reads it) still works.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error)
            *error = win::errorText(::GetLastError());
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    m_path = path;
    return true;
}

void PinnedFile::close()
{
    if (m_handle != invalidHandle()) {
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
        m_handle = invalidHandle();
    }
    m_path.clear();
}

namespace {

std::string hex(long status)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

std::string reason(long status)
{
    switch (static_cast<HRESULT>(status)) {
    case TRUST_E_NOSIGNATURE:
        return "the file carries no signature";
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
        return "the file is of no kind that can carry a signature";
    case TRUST_E_BAD_DIGEST:
        return "the file was changed after it was signed";
    case TRUST_E_EXPLICIT_DISTRUST:
        return "the signature is explicitly distrusted";
    case TRUST_E_SUBJECT_NOT_TRUSTED:
        return "the signature is not trusted";
    case CRYPT_E_SECURITY_SETTINGS:
        return "the signature is refused by the local security policy";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
        return "the signing certificate does not lead to a trusted root";
    case CERT_E_EXPIRED:
        return "the signing certificate has expired";
    default:
        return "the signature does not verify";
    }
}

} // namespace

TrustResult verifyCodeSignature(const PinnedFile &file)
{
    TrustResult result;
    result.verdict = TrustVerdict::Untrusted;
    if (!file.isOpen()) {
        result.status = ERROR_INVALID_HANDLE;
        result.message = "no file to check";
        return result;
    }
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = file.path().c_str();
    fileInfo.hFile = reinterpret_cast<HANDLE>(file.nativeHandle());

    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE: there is no interactive user to ask.
    const HWND noUser = static_cast<HWND>(INVALID_HANDLE_VALUE);
    const LONG status = ::WinVerifyTrust(noUser, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(noUser, &action, &data);

    result.status = status;
    if (status == ERROR_SUCCESS) {
        result.verdict = TrustVerdict::Trusted;
        return result;
    }
    result.message = reason(status) + " (WinVerifyTrust " + hex(status) + ")";
    return result;
}

} // namespace plat
