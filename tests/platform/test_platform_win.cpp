// Test of the Windows platform layer: a plain program (no Qt exists for the cross build), run under
// wine by CTest or directly on Windows. It starts copies of itself as the other processes it needs;
// the environment variable PLUMORA_WINTEST_ROLE tells a copy what to do.
//
// usage: test_platform_win.exe [scratch folder]     (default: %TEMP%\plumora_platform_test)
#include "platform/clipboard.h"
#include "platform/env.h"
#include "platform/file_lock.h"
#include "platform/library.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/trust.h"
#include "platform/user_files.h"
#include "platform/win_util.h" // <windows.h> comes first
#include "platform_cases.h"

#include <aclapi.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <shellapi.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>
#include <wincrypt.h>

namespace fs = std::filesystem;

namespace {

constexpr const char *kRoleVariable = "PLUMORA_WINTEST_ROLE";
constexpr const char *kMarkerVariable = "PLUMORA_WINTEST_MARKER";

int g_checks = 0;
int g_failures = 0;
std::string g_case;

void check(bool ok, const char *what, int line, const std::string &detail = {})
{
    ++g_checks;
    if (ok)
        return;
    ++g_failures;
    std::printf("FAIL line %d [%s]: %s%s%s\n", line, g_case.c_str(), what, detail.empty() ? "" : " -- ",
                detail.c_str());
    std::fflush(stdout);
}

std::string show(const std::optional<std::string> &value)
{
    return value ? "\"" + *value + "\"" : "(none)";
}
std::string show(const std::string &value)
{
    return "\"" + value + "\"";
}
std::string show(const fs::path &value)
{
    return "\"" + plat::pathToUtf8(value) + "\"";
}
std::string show(unsigned long value)
{
    return std::to_string(value);
}
std::string show(long value)
{
    return std::to_string(value);
}
std::string show(char value)
{
    return std::string("'") + value + "'";
}

template<typename A, typename B>
void checkEqual(const A &actual, const B &expected, const char *what, int line)
{
    const bool same = actual == expected;
    check(same, what, line, same ? std::string() : "got " + show(actual) + ", expected " + show(expected));
}

#define CHECK(cond) check((cond), #cond, __LINE__)
#define CHECK_DETAIL(cond, detail) check((cond), #cond, __LINE__, (detail))
#define CHECK_EQ(actual, expected) checkEqual((actual), (expected), #actual " == " #expected, __LINE__)

// What the system answered, for the log of the run.
void note(const std::string &text)
{
    std::printf("note [%s]: %s\n", g_case.c_str(), text.c_str());
    std::fflush(stdout);
}

void section(const char *name)
{
    g_case = name;
    std::printf("-- %s\n", name);
    std::fflush(stdout);
}

std::wstring wide(const std::string &text)
{
    return plat::pathFromUtf8(text).native();
}

std::string utf8(const std::wstring &text)
{
    return plat::pathToUtf8(fs::path(text));
}

fs::path selfPath()
{
    wchar_t buffer[32768];
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, 32768);
    return fs::path(std::wstring(buffer, n));
}

std::string hex(long value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

bool underWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// A file another process writes appears whole: it is written beside and renamed into place.
void publish(const fs::path &path, const std::string &content)
{
    fs::path temp = path;
    temp += L".part";
    platcases::writeFile(temp, content);
    ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::optional<std::string> waitForFile(const fs::path &path,
                                       std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::error_code ec;
    // Under load wine has been seen to show the renamed file before its content can be read:
    // an empty read counts as not there yet.
    std::optional<std::string> last;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(path, ec)) {
            last = platcases::readFile(path);
            if (!last->empty())
                return last;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
}

// ---- the roles of the copies this test starts ----

// Writes what the copy was given (see platcases::expectedRecord).
int recordRole()
{
    int argc = 0;
    wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    wchar_t cwd[32768];
    const DWORD n = ::GetCurrentDirectoryW(32768, cwd);
    std::string content = "cwd=" + utf8(std::wstring(cwd, n)) + "\n";
    for (int i = 1; i < argc; ++i)
        content += "arg=" + utf8(argv[i]) + "\n";
    ::LocalFree(argv);
    // A relative marker lands in the working folder, which shows the folder was the one asked for.
    publish(fs::path(wide(plat::getEnv(kMarkerVariable).value_or("marker.txt"))), content);
    return 0;
}

// Takes the lock named by the marker variable's partner, reports, then waits to be killed.
int holdRole()
{
    const std::string marker = plat::getEnv(kMarkerVariable).value_or(std::string());
    const std::string lockPath = plat::getEnv("PLUMORA_WINTEST_LOCK").value_or(std::string());
    plat::ExclusiveFileLock lock;
    std::string error;
    const bool locked = lock.tryLock(plat::pathFromUtf8(lockPath), &error);
    publish(plat::pathFromUtf8(marker), locked ? "locked" : "failed: " + error);
    // The parent kills this process; the time limit only keeps a lost copy from lingering.
    ::Sleep(120000);
    return 0;
}

// ---- the checks ----

void testEnvironment(const fs::path &work)
{
    section("environment");
    for (const auto &c : platcases::envRoundTrip()) {
        g_case = std::string("environment: ") + c.label;
        CHECK(plat::setEnv(c.name, c.value));
        CHECK_EQ(plat::getEnv(c.name), std::optional<std::string>(c.value));
        // The C runtime's copy is what getenv and Qt read.
        const wchar_t *runtime = ::_wgetenv(wide(c.name).c_str());
        if (c.value.empty())
            CHECK(runtime == nullptr || *runtime == L'\0');
        else
            CHECK_DETAIL(runtime && utf8(runtime) == c.value,
                         runtime ? utf8(runtime).substr(0, 80) : "(none)");
    }
    g_case = "environment";
    CHECK_EQ(plat::getEnv("PLUMORA_T_NEVER_SET"), std::optional<std::string>());
    for (const auto &name : platcases::refusedEnvNames())
        CHECK_DETAIL(!plat::setEnv(name, "x"), name);
    CHECK_EQ(plat::pathListSeparator(), ';');

    // %TEMP% is taken as it stands, made a full path without a trailing separator.
    const auto savedTemp = plat::getEnv("TEMP");
    CHECK(plat::setEnv("TEMP", plat::pathToUtf8(work) + "/임시 폴더/../tmp\\"));
    CHECK_EQ(plat::tempDirectory(), work / L"tmp");
    CHECK_EQ(plat::lockDirectory("C:\\elsewhere"), work / L"tmp");
    CHECK(plat::setEnv("TEMP", ""));
    CHECK(plat::tempDirectory().is_absolute());
    note("tempDirectory() without TEMP: " + plat::pathToUtf8(plat::tempDirectory()));
    plat::setEnv("TEMP", savedTemp.value_or(std::string()));

    const fs::path documents = plat::documentsDirectory();
    CHECK_DETAIL(documents.is_absolute(), plat::pathToUtf8(documents));
    note("documentsDirectory(): " + plat::pathToUtf8(documents));

    CHECK_EQ(plat::executableDirectory(), selfPath().parent_path());

    const std::string korean = "C:\\플루모라\\주소록 파일.xlsx";
    CHECK(plat::pathFromUtf8(korean).native() ==
          L"C:\\\uD50C\uB8E8\uBAA8\uB77C\\\uC8FC\uC18C\uB85D \uD30C\uC77C.xlsx");
    CHECK_EQ(plat::pathToUtf8(plat::pathFromUtf8(korean)), korean);
}

// The data folders are made with their parents; files there are left to the folder's access.
void testUserFiles(const fs::path &work)
{
    section("user files");
    const fs::path dir = work / L"데이터" / L"Plumora" / L"tempdata";
    std::string error;
    CHECK_DETAIL(plat::makeUserOnlyDirectory(dir, &error), error);
    CHECK(fs::is_directory(dir));
    CHECK(plat::makeUserOnlyDirectory(dir)); // there already
    CHECK(plat::makeUserOnlyFile(dir / L"plumpc_a_20240101_101010.txt"));
    platcases::writeFile(work / L"a file", "x");
    CHECK(!plat::makeUserOnlyDirectory(work / L"a file", &error));
}

void testLibrary()
{
    section("system library");
    std::string error;
    CHECK_DETAIL(plat::loadSystemLibrary("comctl32.dll", &error), error);
    CHECK(::GetModuleHandleW(L"comctl32.dll") != nullptr);
    error.clear();
    CHECK(!plat::loadSystemLibrary("plumora_no_such_library.dll", &error));
    CHECK_DETAIL(error.find("plumora_no_such_library.dll") != std::string::npos, error);
    note("missing library: " + error);
}

// Starts a copy of this program holding the lock on `lockPath`; the returned handle kills it.
HANDLE startLockHolder(const fs::path &lockPath, const fs::path &marker)
{
    plat::setEnv(kRoleVariable, "hold");
    plat::setEnv(kMarkerVariable, plat::pathToUtf8(marker));
    plat::setEnv("PLUMORA_WINTEST_LOCK", plat::pathToUtf8(lockPath));
    const fs::path self = selfPath();
    std::wstring commandLine = L"\"" + self.native() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    const BOOL started = ::CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, &startup, &info);
    plat::setEnv(kRoleVariable, "");
    if (!started)
        return nullptr;
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

void testUserOnlyFile(const fs::path &work)
{
    section("owner-only files");
    for (const std::string &failure : platcases::userOnlyFileFailures(work / L"private"))
        check(false, "owner-only file", __LINE__, failure);
    // The access list the file was made with: protected, one entry, its owner's.
    const fs::path file = work / L"private" / L"acl.bin";
    plat::replaceUserOnlyFile(file, "x", 1);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = ::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, &dacl, nullptr, &sd);
    check(rc == ERROR_SUCCESS && dacl && dacl->AceCount == 1, "owner-only access list", __LINE__,
          rc == ERROR_SUCCESS && dacl ? "entries: " + std::to_string(dacl->AceCount) : "no access list");
    if (sd)
        ::LocalFree(sd);
}

void testLock(const fs::path &work)
{
    const fs::path dir = work / L"lock";
    fs::create_directories(dir);
    for (const auto &name : platcases::lockFileNames()) {
        section(("lock: " + name).c_str());
        const fs::path path = dir / plat::pathFromUtf8(name);

        // Within one process, two lock objects contend like two processes.
        plat::ExclusiveFileLock first;
        std::string error;
        CHECK_DETAIL(first.tryLock(path, &error), error);
        CHECK(first.isLocked());
        CHECK(fs::exists(path));
        plat::ExclusiveFileLock second;
        error.clear();
        CHECK(!second.tryLock(path, &error));
        CHECK(!second.isLocked());
        CHECK(!error.empty());
        note("lock held in this process: " + error);
        first.release();
        CHECK(!first.isLocked());
        CHECK(second.tryLock(path, nullptr));
        second.release();

        // Another process holds it; once that process is killed the file it leaves behind is stale.
        const fs::path marker = dir / L"holder.txt";
        fs::remove(marker);
        const HANDLE holder = startLockHolder(path, marker);
        CHECK(holder != nullptr);
        if (!holder)
            continue;
        const auto answer = waitForFile(marker);
        CHECK_EQ(answer, std::optional<std::string>("locked"));
        plat::ExclusiveFileLock third;
        error.clear();
        CHECK(!third.tryLock(path, &error));
        note("lock held by another process: " + error);
        ::TerminateProcess(holder, 9);
        CHECK(::WaitForSingleObject(holder, 30000) == WAIT_OBJECT_0);
        ::CloseHandle(holder);
        CHECK(fs::exists(path));
        platcases::writeFile(path, "left by a crashed instance");
        // The system may take a moment to drop a dead process's locks.
        bool relocked = false;
        for (int i = 0; i < 100 && !relocked; ++i) {
            relocked = third.tryLock(path, &error);
            if (!relocked)
                ::Sleep(50);
        }
        CHECK_DETAIL(relocked, error);
        std::error_code ec;
        CHECK_EQ(static_cast<unsigned long>(fs::file_size(path, ec)), 0ul);
    }
    section("lock: unusable path");
    plat::ExclusiveFileLock lock;
    std::string error;
    CHECK(!lock.tryLock(work / L"no such folder" / L"x.lock", &error));
    CHECK(!error.empty());
    note("lock in a missing folder: " + error);
}

// Classes are written where a user writes them, HKCU\Software\Classes, which Windows shows merged
// into HKEY_CLASSES_ROOT; wine does not merge, so there they go to HKEY_CLASSES_ROOT itself.
bool writeRegistry(const platcases::RegistryCase &c)
{
    HKEY root = HKEY_CURRENT_USER;
    std::string subKey = c.subKey;
    if (c.hive == plat::RegistryHive::ClassesRoot) {
        if (underWine())
            root = HKEY_CLASSES_ROOT;
        else
            subKey = "Software\\Classes\\" + subKey;
    }
    if (c.kind == platcases::RegKind::Absent)
        return true;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, wide(subKey).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const std::wstring name = wide(c.valueName);
    const std::wstring data = wide(c.data);
    LSTATUS rc = ERROR_SUCCESS;
    const auto bytes = [](const std::wstring &s, bool terminated) {
        return static_cast<DWORD>((s.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
    };
    switch (c.kind) {
    case platcases::RegKind::String:
        rc = ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                              bytes(data, true));
        break;
    case platcases::RegKind::UnterminatedString:
        rc = ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                              bytes(data, false));
        break;
    case platcases::RegKind::ExpandString:
        rc = ::RegSetValueExW(key, name.c_str(), 0, REG_EXPAND_SZ,
                              reinterpret_cast<const BYTE *>(data.c_str()), bytes(data, true));
        break;
    case platcases::RegKind::Number: {
        const DWORD number = 42;
        rc = ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number),
                              sizeof number);
        break;
    }
    case platcases::RegKind::Absent:
        break;
    }
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void testRegistry()
{
    section("registry");
    CHECK(plat::hasRegistry());
    CHECK(plat::setEnv(platcases::kExpandVariable, platcases::kExpandValue));
    const auto cases = platcases::registryReads();
    for (const auto &c : cases) {
        g_case = std::string("registry: ") + c.label;
        CHECK(writeRegistry(c));
    }
    for (const auto &c : cases) {
        g_case = std::string("registry: ") + c.label;
        const plat::RegistryRead read = plat::readRegistryString(c.hive, c.subKey, c.valueName);
        CHECK_EQ(read.value, c.expected);
        if (c.expected) {
            CHECK_DETAIL(read.error.empty(), read.error);
            CHECK_EQ(read.code, 0l);
        } else {
            CHECK(!read.error.empty());
            if (c.kind == platcases::RegKind::Absent)
                CHECK_EQ(read.code, static_cast<long>(ERROR_FILE_NOT_FOUND));
            else
                CHECK(read.code != 0);
            note(read.error);
        }
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, wide(platcases::kRegistryTestKey).c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER,
                     wide(std::string("Software\\Classes\\") + platcases::kRegistryTestProgId).c_str());
    if (underWine())
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, wide(platcases::kRegistryTestProgId).c_str());
}

// Puts `text` (UTF-16, without its NUL) on the clipboard as Unicode text; an empty clipboard when null.
bool putOnClipboard(const std::wstring *text)
{
    if (!::OpenClipboard(nullptr))
        return false;
    bool ok = ::EmptyClipboard() != 0;
    if (ok && text) {
        const std::size_t bytes = (text->size() + 1) * sizeof(wchar_t);
        HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
        ok = memory != nullptr;
        if (ok) {
            std::memcpy(::GlobalLock(memory), text->c_str(), bytes);
            ::GlobalUnlock(memory);
            ok = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
            if (!ok)
                ::GlobalFree(memory);
        }
    }
    ::CloseClipboard();
    return ok;
}

void testClipboard()
{
    section("clipboard");
    // Read on a thread of its own, as the paste box reads it.
    const auto readOnThread = [] {
        plat::clipboard::TextRead read;
        std::thread([&read] { read = plat::clipboard::readText(); }).join();
        return read;
    };
    std::wstring lines = L"\uC774\uB984\t010-1234-5678\r\n\uB2E4\t01087654321\r\n";
    for (int i = 0; i < 50000; ++i)
        lines += L"0101234" + std::to_wstring(1000 + i % 9000) + L"\r\n";
    std::wstring expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!(lines[i] == L'\r' && i + 1 < lines.size() && lines[i + 1] == L'\n'))
            expected.push_back(lines[i]);
    }
    CHECK(putOnClipboard(&lines));
    plat::clipboard::TextRead read = readOnThread();
    CHECK_EQ(static_cast<long>(read.status), static_cast<long>(plat::clipboard::TextRead::Status::Text));
    CHECK_EQ(static_cast<long>(read.encoding), static_cast<long>(plat::clipboard::Encoding::Utf16));
    CHECK(read.bytes.size() == expected.size() * sizeof(wchar_t));
    CHECK(std::memcmp(read.bytes.data(), expected.data(),
                      std::min(read.bytes.size(), expected.size() * sizeof(wchar_t))) == 0);

    CHECK(putOnClipboard(nullptr));
    read = readOnThread();
    CHECK_EQ(static_cast<long>(read.status), static_cast<long>(plat::clipboard::TextRead::Status::NoText));
    CHECK(read.bytes.empty());
}

fs::path copyOfSelf(const fs::path &dir, const wchar_t *name)
{
    fs::create_directories(dir);
    const fs::path target = dir / name;
    fs::copy_file(selfPath(), target, fs::copy_options::overwrite_existing);
    return target;
}

void testDetachedStart(const fs::path &work)
{
    section("detached start");
    const fs::path dir = work / L"자식 프로그램";
    const fs::path child = copyOfSelf(dir, L"child.exe");
    int i = 0;
    for (const auto &c : platcases::detachedArguments()) {
        g_case = std::string("detached start: ") + c.label;
        const fs::path marker = work / (L"detached-" + std::to_wstring(i++) + L".txt");
        plat::setEnv(kRoleVariable, "record");
        plat::setEnv(kMarkerVariable, plat::pathToUtf8(marker));
        CHECK(plat::startDetached(child, c.arguments));
        plat::setEnv(kRoleVariable, "");
        const auto record = waitForFile(marker);
        // The child works where this process works.
        CHECK_EQ(record,
                 std::optional<std::string>(platcases::expectedRecord(fs::current_path(), c.arguments)));
    }
    g_case = "detached start";
    CHECK(!plat::startDetached(work / L"missing.exe", {"x"}));

    // The URL opener is the shell's "open": handed a program, it starts it. (An address would
    // start the host's browser under wine.)
    g_case = "url opener";
    const fs::path marker = work / L"opened.txt";
    plat::setEnv(kRoleVariable, "record");
    plat::setEnv(kMarkerVariable, plat::pathToUtf8(marker));
    CHECK(plat::openUrl(plat::pathToUtf8(child)));
    plat::setEnv(kRoleVariable, "");
    CHECK(waitForFile(marker).has_value());
    CHECK(!plat::openUrl(plat::pathToUtf8(work / L"missing.exe")));
}

plat::TrustResult verifyFile(const fs::path &path)
{
    plat::PinnedFile pin;
    std::string error;
    CHECK_DETAIL(pin.open(path, &error), error);
    return plat::verifyCodeSignature(pin);
}

// Trusts a certificate (DER file) as a root of the current user; null when that failed.
PCCERT_CONTEXT trustRoot(HCERTSTORE store, const std::string &derPath)
{
    const std::string der = platcases::readFile(plat::pathFromUtf8(derPath));
    PCCERT_CONTEXT root = nullptr;
    CHECK(::CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der.data()), static_cast<DWORD>(der.size()),
        CERT_STORE_ADD_REPLACE_EXISTING, &root));
    return root;
}

// "AB:CD:..." as openssl prints a fingerprint, in the form the trust check gives it.
std::string bareThumbprint(std::string text)
{
    std::string out;
    for (const char c : text) {
        if (c != ':' && c != ' ' && c != '\r' && c != '\n')
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The wine runner signs two copies of this program, each with a certificate of its own making.
// With those certificates trusted both copies pass; altered after signing a copy is refused; the
// publisher pin tells the two signers apart. Windows also refuses a copy while its certificate is
// unknown, wine does not: that answer is only noted. Trusting a root on Windows itself would ask
// the user, so only wine does this part.
void testSignedCopy(const fs::path &dir)
{
    const auto signedPath = plat::getEnv("PLUMORA_WINTEST_SIGNED");
    const auto rootPath = plat::getEnv("PLUMORA_WINTEST_SIGNER");
    const auto signedPath2 = plat::getEnv("PLUMORA_WINTEST_SIGNED2");
    const auto rootPath2 = plat::getEnv("PLUMORA_WINTEST_SIGNER2");
    if (!signedPath || signedPath->empty() || !rootPath || rootPath->empty() || !signedPath2 || !rootPath2 ||
        !underWine())
        return;
    section("trust check: signed");
    const fs::path good = plat::pathFromUtf8(*signedPath);
    const fs::path other = plat::pathFromUtf8(*signedPath2);
    const plat::TrustResult unknown = verifyFile(good);
    note("signed by an unknown signer: " + hex(unknown.status) + " " + unknown.message);

    HCERTSTORE store =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    CHECK(store != nullptr);
    if (!store)
        return;
    PCCERT_CONTEXT root = trustRoot(store, *rootPath);
    PCCERT_CONTEXT root2 = trustRoot(store, *rootPath2);

    const plat::TrustResult trusted = verifyFile(good);
    CHECK_DETAIL(trusted.verdict == plat::TrustVerdict::Trusted, hex(trusted.status) + " " + trusted.message);
    CHECK_EQ(trusted.status, 0l);
    note("signed by a trusted signer: " + hex(trusted.status));

    // Both validly signed, by two publishers: the result names each one's own certificate.
    const std::string sha = bareThumbprint(plat::getEnv("PLUMORA_WINTEST_SIGNER_SHA256").value_or(""));
    const std::string sha2 = bareThumbprint(plat::getEnv("PLUMORA_WINTEST_SIGNER_SHA2562").value_or(""));
    const plat::TrustResult trusted2 = verifyFile(other);
    CHECK_DETAIL(trusted2.verdict == plat::TrustVerdict::Trusted,
                 hex(trusted2.status) + " " + trusted2.message);
    CHECK_EQ(static_cast<unsigned long>(sha.size()), 64ul);
    CHECK_EQ(trusted.signerSha256, sha);
    CHECK_EQ(trusted2.signerSha256, sha2);
    CHECK_EQ(trusted.signerSubject, std::string("CN=Plumora Platform Test Signer"));
    CHECK_EQ(trusted2.signerSubject, std::string("CN=Plumora Other Signer, O=Plumora Test, C=KR"));

    section("trust check: publisher pin");
    const std::string printed = plat::getEnv("PLUMORA_WINTEST_SIGNER_SHA256").value_or("");
    CHECK(plat::signerMatchesPin(trusted, printed)); // "AB:CD:..." as openssl prints it
    CHECK(!plat::signerMatchesPin(trusted2, printed));
    CHECK(plat::signerMatchesPin(trusted2, sha2));
    CHECK(!plat::signerMatchesPin(trusted, sha2));
    CHECK(plat::signerMatchesPin(trusted2, "CN=Plumora Other Signer, O=Plumora Test, C=KR"));
    CHECK(!plat::signerMatchesPin(trusted, "CN=Plumora Other Signer, O=Plumora Test, C=KR"));
    CHECK(!plat::signerMatchesPin(trusted2, "CN=Plumora Other Signer"));
    for (const platcases::PinCase &c : platcases::pinCases())
        CHECK_DETAIL(plat::signerMatchesPin(platcases::pinSigner(c.verdict), c.pin) == c.matches, c.name);

    section("trust check: altered");
    const fs::path altered = dir / L"altered.exe";
    fs::copy_file(good, altered, fs::copy_options::overwrite_existing);
    {
        // A byte of the code section: covered by the signature's digest.
        std::fstream f(altered, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0x1000);
        f.put('\x5A');
    }
    const plat::TrustResult bad = verifyFile(altered);
    CHECK(bad.verdict == plat::TrustVerdict::Untrusted);
    CHECK(bad.signerSha256.empty());
    CHECK(!plat::signerMatchesPin(bad, sha));
    note("altered after signing: " + hex(bad.status) + " " + bad.message);

    for (PCCERT_CONTEXT cert : {root, root2}) {
        if (cert)
            ::CertDeleteCertificateFromStore(cert);
    }
    ::CertCloseStore(store, 0);
}

void testPinnedFileAndShellExecute(const fs::path &work)
{
    section("pinned file");
    const fs::path dir = work / L"작업 폴더";
    const fs::path installer = copyOfSelf(dir, L"plumora_9.9.9.exe");
    plat::PinnedFile pin;
    std::string error;
    CHECK_DETAIL(pin.open(installer, &error), error);
    CHECK(pin.isOpen());
    CHECK_EQ(pin.path(), installer);

    // Nobody may change the file while it is pinned; reading it stays possible.
    const HANDLE writer = ::CreateFileW(installer.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(writer == INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE)
        ::CloseHandle(writer);
    else
        note("open for writing while pinned: error " + std::to_string(::GetLastError()));
    CHECK(!::DeleteFileW(installer.c_str()));
    CHECK(!::MoveFileW(installer.c_str(), (dir / L"renamed.exe").c_str()));
    const HANDLE reader =
        ::CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(reader != INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE)
        ::CloseHandle(reader);

    section("trust check");
    const plat::TrustResult unsignedProgram = plat::verifyCodeSignature(pin);
    CHECK(unsignedProgram.verdict == plat::TrustVerdict::Untrusted);
    CHECK(unsignedProgram.status != 0);
    CHECK(!unsignedProgram.message.empty());
    note("unsigned program: " + hex(unsignedProgram.status) + " " + unsignedProgram.message);

    {
        const fs::path text = dir / L"not_a_program.exe";
        platcases::writeFile(text, std::string(4096, 'z'));
        plat::PinnedFile other;
        CHECK(other.open(text, nullptr));
        const plat::TrustResult r = plat::verifyCodeSignature(other);
        CHECK(r.verdict == plat::TrustVerdict::Untrusted);
        CHECK(r.status != 0);
        note("not a program: " + hex(r.status) + " " + r.message);
    }
    {
        plat::PinnedFile closed;
        CHECK(plat::verifyCodeSignature(closed).verdict == plat::TrustVerdict::Untrusted);
        error.clear();
        CHECK(!closed.open(dir / L"missing.exe", &error));
        CHECK(!error.empty());
        CHECK(!closed.open(dir, nullptr));
        CHECK(!closed.isOpen());
    }
    testSignedCopy(dir);

    // What was verified is started while still pinned, as the updater does.
    section("shell execute");
    plat::setEnv(kRoleVariable, "record");
    plat::setEnv(kMarkerVariable, "shell-marker.txt");
    const plat::ShellExecuteResult started = plat::shellExecuteOpen(installer, dir);
    plat::setEnv(kRoleVariable, "");
    CHECK_DETAIL(started.ok, "error " + std::to_string(started.lastError));
    // No parameters are passed, and the installer's folder is its working folder.
    CHECK_EQ(waitForFile(dir / L"shell-marker.txt"),
             std::optional<std::string>(platcases::expectedRecord(dir, {})));
    pin.close();

    const plat::ShellExecuteResult missing = plat::shellExecuteOpen(dir / L"missing.exe", dir);
    CHECK(!missing.ok);
    CHECK(missing.lastError != 0);
    // Windows answers ERROR_FILE_NOT_FOUND. Headless wine fails to show its error box first and
    // answers with that failure instead (ERROR_INVALID_WINDOW_HANDLE).
    if (!underWine())
        CHECK_EQ(missing.lastError, static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    note("missing installer: error " + std::to_string(missing.lastError));
    CHECK_EQ(plat::kErrorCancelled, static_cast<unsigned long>(ERROR_CANCELLED));
}

} // namespace

int main()
{
    const std::string role = plat::getEnv(kRoleVariable).value_or(std::string());
    if (role == "record")
        return recordRole();
    if (role == "hold")
        return holdRole();

    // The wide command line: argv would arrive in the ANSI code page.
    int argc = 0;
    wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    fs::path work = argc > 1 ? fs::path(argv[1]) : plat::tempDirectory() / L"plumora_platform_test";
    ::LocalFree(argv);
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work);
    work = fs::canonical(work);
    fs::current_path(work);

    const auto started = std::chrono::steady_clock::now();
    try {
        testEnvironment(work);
        testLibrary();
        testUserFiles(work);
        testLock(work);
        testUserOnlyFile(work);
        testRegistry();
        testClipboard();
        testDetachedStart(work);
        testPinnedFileAndShellExecute(work);
    } catch (const std::exception &e) {
        check(false, "no exception", __LINE__, e.what());
    }

    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count() /
        1000.0;
    std::printf("%d checks, %d failed, %.1f s\n", g_checks, g_failures, seconds);
    return g_failures == 0 ? 0 : 1;
}
