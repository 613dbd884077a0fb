// Code-signature trust checks on downloaded installers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace plat {

// A file held open so that, on Windows, no other process can write, rename or delete it while this
// object lives: what is verified is what gets started. Elsewhere it is merely held open.
// Only regular files can be pinned.
class PinnedFile
{
public:
    PinnedFile() = default;
    ~PinnedFile();
    PinnedFile(const PinnedFile &) = delete;
    PinnedFile &operator=(const PinnedFile &) = delete;

    bool open(const std::filesystem::path &path, std::string *error);
    void close();
    bool isOpen() const { return m_handle != invalidHandle(); }
    const std::filesystem::path &path() const { return m_path; }
    std::intptr_t nativeHandle() const { return m_handle; }

private:
    static std::intptr_t invalidHandle();
    std::intptr_t m_handle = invalidHandle();
    std::filesystem::path m_path;
};

enum class TrustVerdict
{
    Trusted,
    Untrusted,
    Unsupported
};

struct TrustResult
{
    TrustVerdict verdict = TrustVerdict::Unsupported;
    long status = 0;     // WinVerifyTrust's answer; 0 elsewhere
    std::string message; // why it is not trusted, in English for the log
    // Of a trusted file, the certificate that signed it (its leaf, not the authority above it):
    std::string signerSha256;  // SHA-256 of its DER encoding, 64 upper-case hex digits
    std::string signerSubject; // its subject as Windows writes it, most specific first: "CN=..., O=..., C=KR"
};

// Windows: WinVerifyTrust with WINTRUST_ACTION_GENERIC_VERIFY_V2 on the pinned file's handle, no UI,
// no revocation check; a closed PinnedFile is Untrusted, and so is a trusted file whose signer cannot
// be read. Elsewhere there is no such check: Unsupported.
TrustResult verifyCodeSignature(const PinnedFile &file);

// Whether a trusted result was signed by the pinned publisher. A valid signature only says that some
// authority the system trusts vouches for the signer; the pin says which signer may install. The pin
// is the signing certificate's SHA-256 thumbprint (64 hex digits; letter case, blanks and colons do
// not matter) or, when it is not of that form, its subject exactly as signerSubject writes it
// (blanks at either end ignored). An empty pin matches no one.
bool signerMatchesPin(const TrustResult &result, const std::string &pin);

} // namespace plat
