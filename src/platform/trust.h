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
};

// Windows: WinVerifyTrust with WINTRUST_ACTION_GENERIC_VERIFY_V2 on the pinned file's handle, no UI,
// no revocation check; a closed PinnedFile is Untrusted. Elsewhere there is no such check: Unsupported.
TrustResult verifyCodeSignature(const PinnedFile &file);

} // namespace plat
