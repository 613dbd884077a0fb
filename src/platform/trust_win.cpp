// Authenticode checks on Windows: WinVerifyTrust on the handle of a file nobody else may change.
#include "trust.h"
#include "win_util.h"

#include <bcrypt.h>
#include <cstdio>
#include <softpub.h>
#include <wincrypt.h>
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

// The leaf certificate of the first signer, read from the verification's state before it is closed:
// its SHA-256 thumbprint and its subject. False when the state holds no signer certificate.
bool readSigner(HANDLE state, TrustResult &result)
{
    CRYPT_PROVIDER_DATA *provider = ::WTHelperProvDataFromStateData(state);
    if (!provider)
        return false;
    CRYPT_PROVIDER_SGNR *signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert)
        return false;
    PCCERT_CONTEXT cert = signer->pasCertChain[0].pCert;

    BYTE hash[32];
    DWORD hashSize = sizeof hash;
    if (!::CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, cert->pbCertEncoded,
                                 cert->cbCertEncoded, hash, &hashSize) ||
        hashSize != sizeof hash)
        return false;
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const BYTE b : hash) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }

    // Most specific part first, as Windows shows a subject: "CN=..., O=..., C=KR".
    const DWORD type = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
    const DWORD length = ::CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, type, nullptr, 0);
    if (length <= 1)
        return false;
    std::wstring subject(length, L'\0');
    ::CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, type, subject.data(), length);
    subject.resize(length - 1); // the count includes the closing zero

    result.signerSha256 = hex;
    result.signerSubject = win::narrow(subject);
    return true;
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
    // Who signed is only known while the state is open; without a signer the publisher cannot be
    // told apart from anyone else, so such a file is not trusted.
    const bool signerRead = status == ERROR_SUCCESS && readSigner(data.hWVTStateData, result);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(noUser, &action, &data);

    result.status = status;
    if (status == ERROR_SUCCESS) {
        if (signerRead) {
            result.verdict = TrustVerdict::Trusted;
        } else {
            result.signerSha256.clear();
            result.signerSubject.clear();
            result.message = "the signing certificate cannot be read";
        }
        return result;
    }
    result.message = reason(status) + " (WinVerifyTrust " + hex(status) + ")";
    return result;
}

} // namespace plat
