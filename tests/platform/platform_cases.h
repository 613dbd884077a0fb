// Cases shared by the POSIX test and the Windows test of the platform layer: both systems must
// give the same answers for them.
#pragma once

#include "platform/env.h"
#include "platform/registry.h"
#include "platform/trust.h"
#include "platform/user_files.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace platcases {

inline std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::filesystem::path &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// What a started child writes down: its working folder, then one line per argument it received.
inline std::string expectedRecord(const std::filesystem::path &cwd, const std::vector<std::string> &arguments)
{
    std::string content = "cwd=" + plat::pathToUtf8(cwd) + "\n";
    for (const auto &a : arguments)
        content += "arg=" + a + "\n";
    return content;
}

struct EnvCase
{
    const char *label;
    const char *name;
    std::string value;
};

// Values that must read back byte for byte after setEnv.
inline std::vector<EnvCase> envRoundTrip()
{
    return {
        {"ascii", "PLUMORA_T_ASCII", "value 1"},
        {"korean", "PLUMORA_T_KOREAN", "플루모라 시작"},
        {"empty", "PLUMORA_T_EMPTY", ""},
        {"path list", "PLUMORA_T_PATH", "C:\\Qt\\bin;C:\\Windows;/usr/bin:/bin"},
        {"equals signs", "PLUMORA_T_EQ", "a=b=c"},
        // Longer than any first guess at a buffer size.
        {"long", "PLUMORA_T_LONG", std::string(5000, 'x') + "끝"},
    };
}

// Names setEnv must refuse.
inline std::vector<std::string> refusedEnvNames()
{
    return {"", "PLUMORA=T"};
}

struct ArgumentCase
{
    const char *label;
    std::vector<std::string> arguments;
};

// Arguments a detached start must deliver to the child exactly as given, one by one.
inline std::vector<ArgumentCase> detachedArguments()
{
    return {
        {"none", {}},
        {"address", {"https://127.0.0.1:8443/rboard/rboard.html?db=notice&page=2"}},
        {"blanks and quotes", {"two words", "say \"hi\"", "\"", ""}},
        {"backslashes", {"C:\\dir with blank\\", "a\\\\b", "tail\\", "q\\\"q", "\\\\server\\share"}},
        {"korean", {"플루모라 주소록.xlsx", "가"}},
    };
}

// Lock file names: the program's own and one that needs more than ASCII.
inline std::vector<std::string> lockFileNames()
{
    return {"Vantoli_Plumora_UniqueKey.lock", "플루모라 잠금 파일.lock"};
}

// Registry values the Windows test writes under its own key and reads back; elsewhere every one of
// these reads gives no value and no error.
enum class RegKind
{
    String,
    ExpandString,
    UnterminatedString,
    Number,
    Absent
};

struct RegistryCase
{
    const char *label;
    plat::RegistryHive hive;
    std::string subKey;
    std::string valueName; // empty: the key's default value
    RegKind kind;
    std::string data;                    // what is written (String kinds)
    std::optional<std::string> expected; // what the read must give; nullopt: a failure
};

constexpr const char *kRegistryTestKey = "Software\\PlumoraPlatformTest";
// A ProgId of the test's own, laid out like a browser's: shell\open\command holds its command line.
constexpr const char *kRegistryTestProgId = "PlumoraPlatformTest.Url";
constexpr const char *kExpandVariable = "PLUMORA_T_EXPAND";
constexpr const char *kExpandValue = "C:\\펼친 폴더";

inline std::vector<RegistryCase> registryReads()
{
    const std::string key = kRegistryTestKey;
    const std::string command = std::string(kRegistryTestProgId) + "\\shell\\open\\command";
    const std::string browser = "\"C:\\Program Files\\플루모라 브라우저\\browser.exe\" --single-argument %1";
    const std::string longText = std::string(3000, 'k') + "끝";
    return {
        {"ascii value", plat::RegistryHive::CurrentUser, key, "ProgId", RegKind::String, "PlumoraHTML",
         "PlumoraHTML"},
        {"korean value", plat::RegistryHive::CurrentUser, key, "Korean", RegKind::String, "플루모라",
         "플루모라"},
        {"empty value", plat::RegistryHive::CurrentUser, key, "Empty", RegKind::String, "", ""},
        {"long value", plat::RegistryHive::CurrentUser, key, "Long", RegKind::String, longText, longText},
        {"default value", plat::RegistryHive::CurrentUser, key, "", RegKind::String, "default", "default"},
        {"no terminator stored", plat::RegistryHive::CurrentUser, key, "Bare", RegKind::UnterminatedString,
         "bare", "bare"},
        {"expandable value", plat::RegistryHive::CurrentUser, key, "Expand", RegKind::ExpandString,
         std::string("%") + kExpandVariable + "%\\a.exe", std::string(kExpandValue) + "\\a.exe"},
        {"a number is no string", plat::RegistryHive::CurrentUser, key, "Number", RegKind::Number, "",
         std::nullopt},
        {"missing value", plat::RegistryHive::CurrentUser, key, "Missing", RegKind::Absent, "", std::nullopt},
        {"missing key", plat::RegistryHive::CurrentUser, key + "\\Missing", "x", RegKind::Absent, "",
         std::nullopt},
        {"open command of a ProgId", plat::RegistryHive::ClassesRoot, command, "", RegKind::String, browser,
         browser},
    };
}

// The publisher pin against a signer's thumbprint and subject.
struct PinCase
{
    const char *name;
    plat::TrustVerdict verdict;
    std::string pin;
    bool matches;
};

inline const char *const kPinSha256 = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
inline const char *const kPinSubject = "CN=Plumora Soft, O=Plumora Soft, L=Seoul, C=KR";

inline std::vector<PinCase> pinCases()
{
    using V = plat::TrustVerdict;
    const std::string sha = kPinSha256;
    std::string colons; // "01:23:45:...", lower case, as openssl prints a fingerprint
    for (std::size_t i = 0; i < sha.size(); i += 2)
        colons += (i ? ":" : "") + sha.substr(i, 2);
    for (char &c : colons)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string otherSha = sha;
    otherSha.back() = '0';
    return {
        {"same thumbprint", V::Trusted, sha, true},
        {"thumbprint with colons, lower case", V::Trusted, colons, true},
        {"thumbprint with blanks around", V::Trusted, "  " + sha + "\n", true},
        {"another thumbprint", V::Trusted, otherSha, false},
        {"a thumbprint cut short", V::Trusted, sha.substr(0, 40), false},
        {"same subject", V::Trusted, kPinSubject, true},
        {"subject with blanks around", V::Trusted, std::string(" ") + kPinSubject + " ", true},
        {"subject of another letter case", V::Trusted, "CN=PLUMORA SOFT, O=Plumora Soft, L=Seoul, C=KR",
         false},
        {"only the common name", V::Trusted, "CN=Plumora Soft", false},
        {"no pin matches no one", V::Trusted, "", false},
        {"a blank pin matches no one", V::Trusted, "   ", false},
        {"untrusted file, right thumbprint", V::Untrusted, sha, false},
        {"no check, right subject", V::Unsupported, kPinSubject, false},
    };
}

// A signer result as the trust check gives it for the cases above.
inline plat::TrustResult pinSigner(plat::TrustVerdict verdict)
{
    plat::TrustResult r;
    r.verdict = verdict;
    r.signerSha256 = kPinSha256;
    r.signerSubject = kPinSubject;
    return r;
}

// The owner-only file: written whole, replaced whole, read back; a folder in its place, a file too
// large and a missing one answered alike on both systems. The failures, described; none is right.
inline std::vector<std::string> userOnlyFileFailures(const std::filesystem::path &work)
{
    std::vector<std::string> failures;
    const auto fail = [&](const std::string &what) { failures.push_back(what); };
    std::filesystem::create_directories(work);
    const std::filesystem::path file = work / "draft.bin";
    std::filesystem::remove(file);
    try {
        if (plat::readUserOnlyFile(file, 100))
            fail("a missing file was read");
        const std::string first("first\0draft", 11);
        plat::replaceUserOnlyFile(file, first.data(), first.size());
        if (plat::readUserOnlyFile(file, 100).value_or("") != first)
            fail("the first content did not read back");
        plat::replaceUserOnlyFile(file, "second", 6);
        if (plat::readUserOnlyFile(file, 100).value_or("") != "second")
            fail("the replacement did not read back");
        if (std::filesystem::exists(work / "draft.bin.tmp"))
            fail("the temporary file was left");
    } catch (const std::exception &e) {
        fail(std::string("unexpected failure: ") + e.what());
    }
    try {
        plat::readUserOnlyFile(file, 3);
        fail("a file past the limit was read");
    } catch (const plat::UserFileError &) {
    }
    const std::filesystem::path folder = work / "folder.bin";
    std::filesystem::create_directories(folder);
    try {
        plat::replaceUserOnlyFile(folder, "x", 1);
        fail("a folder was written over");
    } catch (const plat::UserFileError &) {
    }
    try {
        plat::readUserOnlyFile(folder, 100);
        fail("a folder was read");
    } catch (const plat::UserFileError &) {
    }
    if (!std::filesystem::is_directory(folder))
        fail("the folder is gone");
    if (!plat::setAsideFile(file, ".bad") || std::filesystem::exists(file) ||
        !std::filesystem::exists(work / "draft.bin.bad"))
        fail("the file was not set aside");
    if (plat::removeUserOnlyFile(file))
        fail("a missing file was removed");
    return failures;
}

} // namespace platcases
