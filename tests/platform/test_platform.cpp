// The platform layer on POSIX systems. Run with "--hold-lock <path>" the program is instead the
// other process of the lock tests: it takes the lock, says so on standard output and waits.
#include "platform/env.h"
#include "platform/file_lock.h"
#include "platform/library.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/trust.h"
#include "platform/user_files.h"
#include "platform_cases.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// The allocator checks look at glibc's own bookkeeping, which the address sanitizer replaces.
#if defined(__SANITIZE_ADDRESS__)
#define PLUMORA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with its own macro, Clang through __has_feature. The test sits in a
// nested #if because a compiler without __has_feature could not parse the call on the #elif line
// itself.
#define PLUMORA_UNDER_ASAN 1
#endif
#endif
#ifndef PLUMORA_UNDER_ASAN
#define PLUMORA_UNDER_ASAN 0
#endif

namespace fs = std::filesystem;

namespace {

// The shell scripts below spell this name out in their own text, so a change here has to be made
// there too.
constexpr const char *kMarkerVariable = "PLUMORA_WINTEST_MARKER";

// Polls every 20 ms and returns the content as soon as the path exists, so a writer must make the
// file appear complete. After the time limit it returns nullopt, which compares unequal to any
// expected record.
std::optional<std::string> waitForFile(const fs::path &path, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    std::error_code ec;
    while (timer.elapsed() < milliseconds) {
        // The error_code overload does not throw; a failed look counts as "not there yet" and the
        // loop tries again.
        if (fs::exists(path, ec))
            return platcases::readFile(path);
        QThread::msleep(20);
    }
    return std::nullopt;
}

// The record of platcases::expectedRecord, as the Windows test's child writes it. The marker appears whole
// (written beside, then renamed); a relative marker lands in the working folder.
constexpr const char *kRecordScript = "#!/bin/sh\n"
                                      "m=\"$PLUMORA_WINTEST_MARKER\"\n"
                                      "printf 'cwd=%s\\n' \"$(pwd -P)\" > \"$m.part\"\n"
                                      "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done >> \"$m.part\"\n"
                                      "mv \"$m.part\" \"$m\"\n";

// Restores an environment variable when the test function ends, however it ends.
class EnvGuard
{
public:
    // Keeps the pointer, not a copy, so the name must outlive the guard. It has to be constructed
    // before the variable is changed, since the value to restore is read here.
    explicit EnvGuard(const char *name)
        : m_name(name)
        , m_saved(plat::getEnv(name))
    {}
    ~EnvGuard()
    {
        if (m_saved)
            ::setenv(m_name, m_saved->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char *m_name;
    std::optional<std::string> m_saved;
};

} // namespace

// Lets QTest::addColumn and QFETCH carry argument lists in the detachedStart rows. It must stand
// at global scope and ahead of those uses.
Q_DECLARE_METATYPE(std::vector<std::string>)

class TestPlatform : public QObject
{
    Q_OBJECT

private:
    // Link-free folder of the whole run, set once by initTestCase.
    fs::path m_root;
    // Folder of the running test function and data row, emptied by init before each of them.
    fs::path m_work;

    // Writes the script on first use and hands out the same file afterwards. It lives in m_root
    // because init wipes m_work; owner_all gives it the execute bit it needs to be started.
    fs::path recordScript()
    {
        const fs::path script = m_root / "record.sh";
        if (!fs::exists(script)) {
            platcases::writeFile(script, kRecordScript);
            fs::permissions(script, fs::perms::owner_all);
        }
        return script;
    }

private slots:
    void initTestCase()
    {
        const char *data = std::getenv("PLUMORA_TEST_DATA");
        // An empty variable counts as unset. With PLUMORA_TEST_DATA=/x the root is /x/platform,
        // otherwise plumora_test_platform/platform below the system's temporary folder. The added
        // "platform" level keeps remove_all away from anything else in the given folder.
        m_root =
            fs::path(data && *data ? data : fs::temp_directory_path() / "plumora_test_platform") / "platform";
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        // canonical fails on a missing path, so it comes after the creation. The scripts report
        // their folder with pwd -P, which resolves links, and a root reached through a link would
        // be spelled differently.
        m_root = fs::canonical(m_root);
    }

    void init()
    {
        // The row "unset" of lockDirectoryRules, for example, works in
        // m_root/lockDirectoryRules/unset. Row labels therefore become folder names and must not
        // start with a slash, which would replace the path instead of extending it.
        m_work = m_root / QTest::currentTestFunction();
        if (const char *row = QTest::currentDataTag())
            m_work /= std::string(row);
        fs::remove_all(m_work);
        fs::create_directories(m_work);
    }

    void userOnlyFile()
    {
        // The shared cases report problems as texts; QFAIL returns from the function, so the first
        // one ends the test.
        for (const std::string &failure : platcases::userOnlyFileFailures(m_work))
            QFAIL(failure.c_str());
        const fs::path file = m_work / "mode.bin";
        plat::replaceUserOnlyFile(file, "x", 1);
        // The mask keeps only the nine read, write and execute bits, so what is compared is
        // exactly 0600.
        QCOMPARE(fs::status(file).permissions() & fs::perms::all,
                 fs::perms::owner_read | fs::perms::owner_write);
        // A link in the file's place is neither followed when read nor written through.
        const fs::path target = m_work / "target.txt";
        platcases::writeFile(target, "keep me");
        const fs::path link = m_work / "link.bin";
        fs::create_symlink(target, link);
        QVERIFY_EXCEPTION_THROWN(plat::readUserOnlyFile(link, 100), plat::UserFileError);
        QVERIFY_EXCEPTION_THROWN(plat::replaceUserOnlyFile(link, "y", 1), plat::UserFileError);
        QCOMPARE(platcases::readFile(target), std::string("keep me"));
    }

    void envRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        for (const auto &c : platcases::envRoundTrip())
            QTest::newRow(c.label) << QByteArray(c.name) << QByteArray::fromStdString(c.value);
    }
    void envRoundTrip()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QVERIFY(plat::setEnv(name.toStdString(), value.toStdString()));
        // QCOMPARE wants the same type on both sides, hence the wrapped value; a missing variable
        // would differ from an empty one.
        QCOMPARE(plat::getEnv(name.toStdString()), std::optional<std::string>(value.toStdString()));
        // What Qt and child processes read.
        QCOMPARE(qgetenv(name.constData()), value);
        // The comparison above cannot tell an empty variable from a missing one, because a null
        // QByteArray equals an empty one. This check can.
        QVERIFY(qEnvironmentVariableIsSet(name.constData()));
    }

    void envMissingAndRefused()
    {
        QCOMPARE(plat::getEnv("PLUMORA_T_NEVER_SET"), std::optional<std::string>());
        for (const auto &name : platcases::refusedEnvNames())
            QVERIFY2(!plat::setEnv(name, "x"), name.c_str());
        // Asked after the refusals, so a refused call that still set a variable of this name would
        // show up. The test also relies on PLUMORA not being set in the environment it is started
        // from.
        QCOMPARE(plat::getEnv("PLUMORA"), std::optional<std::string>());
        QCOMPARE(plat::pathListSeparator(), ':');
    }

    void folders()
    {
        // Both guards come before the first setenv, so the real values return even when a check
        // below ends the function early.
        EnvGuard home("HOME");
        EnvGuard tmp("TMPDIR");
        ::setenv("HOME", "/some/home", 1);
        QCOMPARE(plat::documentsDirectory(), fs::path("/some/home/Documents"));
        // Without HOME the user database names the home folder; never a relative "Documents".
        ::unsetenv("HOME");
        const passwd *entry = ::getpwuid(::getuid());
        QVERIFY(entry);
        QCOMPARE(plat::documentsDirectory(), fs::path(entry->pw_dir) / "Documents");
        ::setenv("HOME", "", 1);
        // Joining an empty HOME with "Documents" would give just the relative path "Documents".
        QVERIFY(plat::documentsDirectory().is_absolute());

        ::setenv("TMPDIR", "/var/tmp", 1);
        // /var/tmp differs from the /tmp expected for an empty variable, so this result can only
        // come from reading TMPDIR.
        QCOMPARE(plat::tempDirectory(), fs::path("/var/tmp"));
        ::setenv("TMPDIR", "", 1);
        QCOMPARE(plat::tempDirectory(), fs::path("/tmp"));

        QCOMPARE(QString::fromStdString(plat::pathToUtf8(plat::executableDirectory())),
                 QCoreApplication::applicationDirPath());
        const std::string korean = "/home/사용자/주소록 파일.xlsx";
        // On POSIX a native path is a plain byte string, so the UTF-8 bytes, including the space,
        // must come through unchanged in both directions.
        QCOMPARE(plat::pathFromUtf8(korean).native(), korean);
        QCOMPARE(plat::pathToUtf8(plat::pathFromUtf8(korean)), korean);
    }

    void systemLibraryIsNoOp()
    {
        std::string error;
        QVERIFY(plat::loadSystemLibrary("comctl32.dll", &error));
        QVERIFY(error.empty());
    }

    void lockContention_data()
    {
        QTest::addColumn<QString>("name");
        for (const auto &name : platcases::lockFileNames())
            QTest::newRow(name.c_str()) << QString::fromStdString(name);
    }
    // Two lock objects in one process contend like two processes; releasing frees the byte.
    void lockContention()
    {
        QFETCH(QString, name);
        const fs::path path = m_work / name.toStdString();
        plat::ExclusiveFileLock first;
        std::string error;
        QVERIFY2(first.tryLock(path, &error), error.c_str());
        QVERIFY(first.isLocked());
        // Classic fcntl record locks belong to the process, so a second attempt from here would
        // succeed with them alone. The refusal below demands a lock that also counts between two
        // objects of one process.
        plat::ExclusiveFileLock second;
        QVERIFY(!second.tryLock(path, &error));
        QVERIFY(!second.isLocked());
        QVERIFY(!error.empty());
        first.release();
        QVERIFY(!first.isLocked());
        // An object that was refused can try again, and the error pointer may be null.
        QVERIFY(second.tryLock(path, nullptr));
    }

    // A lock held by a live process counts; the file it leaves when killed does not.
    void lockHeldThenStaleAfterKill()
    {
        const fs::path path = m_work / "Vantoli_Plumora_UniqueKey.lock";
        QProcess holder;
        // The child's error output goes to the test's own, while its standard output stays
        // readable here for the "locked" line.
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same program again; main sees the option and runs holdLock instead of the
        // tests.
        holder.start(QCoreApplication::applicationFilePath(),
                     {"--hold-lock", QString::fromStdString(path.string())});
        QVERIFY(holder.waitForStarted());
        // Having started is not enough: the child prints only after its attempt to lock, so
        // waiting for the line keeps the attempt below from winning a race.
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

        plat::ExclusiveFileLock lock;
        std::string error;
        QVERIFY(!lock.tryLock(path, &error));
        QVERIFY(!error.empty());

        holder.kill(); // SIGKILL: no chance to clean anything up
        // The system drops the lock when the process ends, so the next attempt has to wait for
        // that.
        QVERIFY(holder.waitForFinished(20000));
        QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
        QVERIFY(fs::exists(path));
        // Puts 26 bytes into the leftover file, so that the size of 0 checked below proves that
        // taking the lock empties it.
        platcases::writeFile(path, "left by a crashed instance");
        QVERIFY2(lock.tryLock(path, &error), error.c_str());
        QCOMPARE(fs::file_size(path), std::uintmax_t(0));
    }

    void lockNeverFollowsSymlink_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("to a file") << true;
        // Opening a dangling link with the create flag would normally create the file it names,
        // which is why this row expects the target to stay missing.
        QTest::newRow("dangling") << false;
    }
    // Someone else's link at the lock path must not let the lock empty or create the file it names.
    void lockNeverFollowsSymlink()
    {
        QFETCH(bool, targetExists);
        const fs::path target = m_work / "victim.txt";
        if (targetExists)
            platcases::writeFile(target, "keep me");
        const fs::path path = m_work / "Vantoli_Plumora_UniqueKey.lock";
        fs::create_symlink(target, path);
        plat::ExclusiveFileLock lock;
        std::string error;
        QVERIFY(!lock.tryLock(path, &error));
        QVERIFY(!error.empty());
        QCOMPARE(fs::exists(target), targetExists);
        if (targetExists)
            QCOMPARE(platcases::readFile(target), std::string("keep me"));
    }

    void lockFileReadableByUserOnly()
    {
        const fs::path path = m_work / "Vantoli_Plumora_UniqueKey.lock";
        // With a cleared umask the file shows the mode it was really created with. Under 077 a
        // file asked for with 0666 would also end up as 0600 and the check would prove nothing.
        const mode_t saved = ::umask(0);
        plat::ExclusiveFileLock lock;
        const bool locked = lock.tryLock(path, nullptr);
        ::umask(saved);
        // Checked only after the umask is back, because a failing QVERIFY returns from the
        // function at once.
        QVERIFY(locked);
        struct stat st
        {};
        // lstat looks at the entry itself, so a link in this place would fail the regular-file
        // check.
        QCOMPARE(::lstat(path.c_str(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    // The program's folders and files: nobody else may read them, whatever the umask.
    void userOnlyFolders()
    {
        const mode_t saved = ::umask(0);
        // Gives the permission bits of the entry itself, without following a link, or -1 if it
        // cannot be read, which matches no expected mode.
        const auto modeOf = [](const fs::path &p) {
            struct stat st
            {};
            return ::lstat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        const fs::path open = m_work / "open";
        QCOMPARE(::mkdir(open.c_str(), 0755), 0);
        std::string error;
        // Three levels are missing here. Each one created on the way must be closed, not just the
        // last, as the checks below go through them one by one.
        QVERIFY(plat::makeUserOnlyDirectory(open / "new" / "Plumora" / "tempdata", &error));
        QCOMPARE(modeOf(open), 0755); // a folder that was there before stays as it was
        QCOMPARE(modeOf(open / "new"), 0700);
        QCOMPARE(modeOf(open / "new" / "Plumora"), 0700);
        QCOMPARE(modeOf(open / "new" / "Plumora" / "tempdata"), 0700);
        QVERIFY(plat::makeUserOnlyDirectory(open, &error)); // the folder asked for is narrowed
        QCOMPARE(modeOf(open), 0700);
        platcases::writeFile(m_work / "file", "x");
        // A regular file in the folder's place is an error with a text.
        QVERIFY(!plat::makeUserOnlyDirectory(m_work / "file", &error));
        QVERIFY(!error.empty());
        ::umask(saved);
    }

    void userOnlyFiles()
    {
        const mode_t saved = ::umask(0);
        const auto modeOf = [](const fs::path &p) {
            struct stat st
            {};
            return ::lstat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        const fs::path fresh = m_work / "fresh.txt";
        QVERIFY(plat::makeUserOnlyFile(fresh));
        QCOMPARE(modeOf(fresh), 0600);
        QCOMPARE(platcases::readFile(fresh), std::string());
        const fs::path old = m_work / "old.log";
        platcases::writeFile(old, "kept");
        // Sets the starting mode explicitly, so that the 0600 below can only come from
        // makeUserOnlyFile.
        QCOMPARE(::chmod(old.c_str(), 0644), 0);
        QVERIFY(plat::makeUserOnlyFile(old));
        QCOMPARE(modeOf(old), 0600);
        QCOMPARE(platcases::readFile(old), std::string("kept")); // narrowed, not emptied
        // A link planted in the folder is neither followed nor narrowed through.
        const fs::path target = m_work / "elsewhere";
        platcases::writeFile(target, "theirs");
        QCOMPARE(::chmod(target.c_str(), 0644), 0);
        fs::create_symlink(target, m_work / "planted");
        std::string error;
        QVERIFY(!plat::makeUserOnlyFile(m_work / "planted", &error));
        // A chmod through the link would have turned this into 0600.
        QCOMPARE(modeOf(target), 0644);
        // Nor does a pipe in its place hold the program up.
        QCOMPARE(::mkfifo((m_work / "pipe").c_str(), 0644), 0);
        QVERIFY(!plat::makeUserOnlyFile(m_work / "pipe")); // no reader: refused at once
        QCOMPARE(modeOf(m_work / "pipe"), 0644);
        ::umask(saved);
    }

    void lockInMissingFolderFails()
    {
        plat::ExclusiveFileLock lock;
        std::string error;
        // The lock does not create missing parent folders; the object stays unlocked and can say
        // why.
        QVERIFY(!lock.tryLock(m_work / "no such folder" / "x.lock", &error));
        QVERIFY(!error.empty());
        QVERIFY(!lock.isLocked());
    }

    void lockDirectoryRules_data()
    {
        // Either a word for a special case or an octal mode, which the test reads with base 8:
        // "0755" becomes 493, that is rwxr-xr-x.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("usesRuntime");
        QTest::newRow("unset") << "unset" << false;
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("own, closed") << "0700" << true;
        QTest::newRow("open to others") << "0755" << false;
        QTest::newRow("open to the group") << "0770" << false;
        QTest::newRow("link to an own closed folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("missing") << "missing" << false;
    }
    void lockDirectoryRules()
    {
        QFETCH(QString, setup);
        QFETCH(bool, usesRuntime);
        EnvGuard guard("XDG_RUNTIME_DIR");
        const fs::path runtime = m_work / "runtime";
        const fs::path fallback = m_work / "data";
        if (setup == "unset") {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else if (setup == "empty") {
            ::setenv("XDG_RUNTIME_DIR", "", 1);
        } else {
            if (setup == "link") {
                // The folder behind the link is closed and the user's own, so the link itself is
                // the only reason left to refuse it.
                fs::create_directory(m_work / "real");
                ::chmod((m_work / "real").c_str(), 0700);
                fs::create_directory_symlink(m_work / "real", runtime);
            } else if (setup == "file") {
                platcases::writeFile(runtime, "");
            } else if (setup != "missing") {
                // create_directory applies the umask, so the exact mode is set by a separate
                // chmod; under 022 the group's write bit of 0770 would otherwise be lost.
                fs::create_directory(runtime);
                ::chmod(runtime.c_str(), static_cast<mode_t>(setup.toUInt(nullptr, 8)));
            }
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
        // The fallback folder is not created by this test; only the returned path is compared.
        QCOMPARE(plat::lockDirectory(fallback), usesRuntime ? runtime : fallback);
    }

    void lockDirectoryOwnedByAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("only root can hand a folder to another user");
        EnvGuard guard("XDG_RUNTIME_DIR");
        const fs::path runtime = m_work / "runtime";
        fs::create_directory(runtime);
        ::chmod(runtime.c_str(), 0700);
        // The mode is already 0700, which leaves the foreign owner as the only reason to fall
        // back.
        QCOMPARE(::chown(runtime.c_str(), 65534, 65534), 0);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        QCOMPARE(plat::lockDirectory(m_work / "data"), m_work / "data");
    }

    void detachedStart_data()
    {
        QTest::addColumn<std::vector<std::string>>("arguments");
        for (const auto &c : platcases::detachedArguments())
            QTest::newRow(c.label) << c.arguments;
    }
    // Every argument arrives as given, one by one; the child works where this process works.
    void detachedStart()
    {
        QFETCH(std::vector<std::string>, arguments);
        EnvGuard guard(kMarkerVariable);
        const fs::path marker = m_work / "marker.txt";
        ::setenv(kMarkerVariable, marker.c_str(), 1);
        QVERIFY(plat::startDetached(recordScript(), arguments));
        // Started in /w with the arguments "a" and "b c", the script writes the lines cwd=/w,
        // arg=a and arg=b c. An argument that was split, joined or dropped would change the lines.
        QCOMPARE(waitForFile(marker),
                 std::optional<std::string>(platcases::expectedRecord(fs::current_path(), arguments)));
    }

    // The child is nobody's to wait for, leads a session of its own and has no signal blocked,
    // even when the thread that starts it blocks some.
    void detachedChildIsOnItsOwn()
    {
        EnvGuard guard(kMarkerVariable);
        const fs::path marker = m_work / "marker.txt";
        ::setenv(kMarkerVariable, marker.c_str(), 1);
        // In /proc/PID/stat the fourth field is the parent and the sixth the session: "123 (sh) S
        // 1 123 123" gives ppid 1 and sid 123. Splitting at blanks works because the name "(sh)"
        // contains none. SigBlk in the status file is the blocked-signal mask in hexadecimal.
        const std::string script = "set -- $(cat /proc/$$/stat); ppid=$4; sid=$6; "
                                   "blocked=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status); "
                                   "echo \"$ppid $sid $blocked\" > \"$PLUMORA_WINTEST_MARKER.part\"; "
                                   "mv \"$PLUMORA_WINTEST_MARKER.part\" \"$PLUMORA_WINTEST_MARKER\"";
        // A signal mask is inherited through fork and exec. If it were passed on, the blocked
        // SIGTERM, signal 15, would appear in the record as 0000000000004000.
        sigset_t block, saved;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &block, &saved);
        const bool started = plat::startDetached("/bin/sh", {"-c", script});
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        // Checked after the old mask is restored, so a failure here cannot leave SIGTERM blocked
        // for the tests that follow.
        QVERIFY(started);
        const auto record = waitForFile(marker);
        QVERIFY(record);
        std::istringstream in(*record);
        long ppid = 0, sid = 0;
        std::string blocked;
        in >> ppid >> sid >> blocked;
        // A direct child would have to be waited for by this process; the recorded parent must be
        // another one.
        QVERIFY(ppid != ::getpid());
        QVERIFY(sid != ::getsid(0));
        QCOMPARE(blocked, std::string("0000000000000000"));
    }

    // The missing file has to show in the return value, so startDetached must know the outcome
    // before it returns.
    void startOfMissingProgramFails() { QVERIFY(!plat::startDetached(m_work / "missing", {"x"})); }

    // The stand-in for ShellExecuteExW: no arguments, the given working folder; a missing file
    // answers 2 like Windows' ERROR_FILE_NOT_FOUND.
    void shellExecuteOpen()
    {
        EnvGuard guard(kMarkerVariable);
        const fs::path dir = m_work / "작업 폴더";
        fs::create_directories(dir);
        const fs::path installer = dir / "plumora_9.9.9.run";
        // copy_file carries the permissions over, so the copy can be executed like the script.
        fs::copy_file(recordScript(), installer);
        ::setenv(kMarkerVariable, "shell-marker.txt", 1);
        const plat::ShellExecuteResult started = plat::shellExecuteOpen(installer, dir);
        QVERIFY(started.ok);
        QCOMPARE(started.lastError, 0ul);
        // The marker's name is relative, so finding it in dir already proves the working folder;
        // the empty list means that no arg line may appear.
        QCOMPARE(waitForFile(dir / "shell-marker.txt"),
                 std::optional<std::string>(platcases::expectedRecord(dir, {})));

        const plat::ShellExecuteResult missing = plat::shellExecuteOpen(dir / "missing.exe", dir);
        QVERIFY(!missing.ok);
        QCOMPARE(missing.lastError, static_cast<unsigned long>(ENOENT));
        QCOMPARE(plat::kErrorCancelled, 1223ul);
    }

    // Every read the Windows test makes gives no value and no error here.
    void registryReadsGiveNothing()
    {
        QVERIFY(!plat::hasRegistry());
        for (const auto &c : platcases::registryReads()) {
            const plat::RegistryRead read = plat::readRegistryString(c.hive, c.subKey, c.valueName);
            // The value must be absent rather than an empty string, and with no error text or code
            // beside it, so a caller sees "not there" and not a failed read.
            QVERIFY2(!read.value, c.label);
            QVERIFY2(read.error.empty(), c.label);
            QCOMPARE(read.code, 0l);
        }
    }

    void pinnedFileAndNoTrustCheck()
    {
        const fs::path file = m_work / "plumora_9.9.9.exe";
        platcases::writeFile(file, std::string(2048, 'z'));
        plat::PinnedFile pin;
        std::string error;
        QVERIFY2(pin.open(file, &error), error.c_str());
        QVERIFY(pin.isOpen());
        QCOMPARE(pin.path(), file);
        const plat::TrustResult result = plat::verifyCodeSignature(pin);
        // Unsupported is a verdict of its own, with status 0 but a message that is not empty. The
        // enum values are compared as int so that a failure prints numbers.
        QCOMPARE(int(result.verdict), int(plat::TrustVerdict::Unsupported));
        QCOMPARE(result.status, 0l);
        QVERIFY(!result.message.empty());
        pin.close();
        QVERIFY(!pin.isOpen());
        QVERIFY(pin.path().empty());

        // Only regular files, never through a link, never a missing one.
        fs::create_symlink(file, m_work / "link.exe");
        // The object closed above is used again for all three. Each refusal must leave it closed,
        // and the text is cleared first so that it can only come from the current attempt.
        for (const fs::path &bad : {m_work / "link.exe", m_work, m_work / "missing.exe"}) {
            error.clear();
            QVERIFY2(!pin.open(bad, &error), bad.c_str());
            QVERIFY(!error.empty());
            QVERIFY(!pin.isOpen());
        }
    }

    void publisherPin()
    {
        // Comparing with c.matches lets the same loop check signers that must be accepted and
        // signers that must be refused.
        for (const platcases::PinCase &c : platcases::pinCases())
            QVERIFY2(plat::signerMatchesPin(platcases::pinSigner(c.verdict), c.pin) == c.matches, c.name);
    }

    // A block of a megabyte gets pages of its own even after a larger one has been freed, which
    // would otherwise move such blocks into the heap for good.
    void largeBlocksGetTheirOwnPages()
    {
#if PLUMORA_UNDER_ASAN
        QSKIP("the address sanitizer's allocator stands in for glibc's");
#elif !defined(__GLIBC__)
        QSKIP("only glibc moves the mark");
#else
        plat::returnLargeBlocksWhenFreed();
        // By default glibc raises its mmap threshold to the size of a freed mapped block, up to 32
        // MB on 64-bit systems. Freeing these 16 MB would then send the 1 MB block below to the
        // heap. The volatile reads keep the compiler from removing the allocations.
        auto *large = static_cast<volatile char *>(std::malloc(16 << 20));
        std::memset(const_cast<char *>(large), 1, 16 << 20);
        QCOMPARE(int(large[1 << 20]), 1);
        std::free(const_cast<char *>(large));
        // hblkhd is the number of bytes in blocks that have their own mapping. It is read after
        // the free, so the 1048576 bytes expected below belong to the new block alone.
        const size_t mapped = mallinfo2().hblkhd;
        auto *block = static_cast<volatile char *>(std::malloc(1 << 20));
        std::memset(const_cast<char *>(block), 2, 1 << 20);
        QCOMPARE(int(block[4096]), 2);
        QVERIFY(mallinfo2().hblkhd >= mapped + (1 << 20));
        std::free(const_cast<char *>(block));
#endif
    }

    // Freed small blocks stay in the process until they are handed back.
    void freedMemoryGoesBack()
    {
#if PLUMORA_UNDER_ASAN
        QSKIP("the address sanitizer's allocator stands in for glibc's");
#elif !defined(__GLIBC__)
        QSKIP("only glibc keeps freed small blocks");
#else
        // The second number in statm is the count of resident pages: 25600 pages of 4096 bytes
        // give 100 MB. An unreadable file gives 0.
        const auto residentMB = [] {
            long pages = 0, resident = 0;
            if (FILE *f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
                    resident = 0;
                std::fclose(f);
            }
            return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1 << 20);
        };
        // On 64-bit glibc a 40-byte request takes 48 bytes with its header, so two million of them
        // hold about 92 MB. Writing to each block makes its pages resident.
        std::vector<char *> blocks(2000000);
        for (char *&b : blocks) {
            b = static_cast<char *>(std::malloc(40));
            std::memset(b, 1, 40);
        }
        char *top = static_cast<char *>(std::malloc(40)); // keeps the heap from shrinking at its end
        std::memset(top, 1, 40);
        const double full = residentMB();
        for (char *b : blocks)
            std::free(b);
        // clear() would keep the array's capacity; the swap frees its roughly 15 MB of pointers as
        // well, which the 40 MB allowed below covers.
        std::vector<char *>().swap(blocks);
        const double freed = residentMB();
        plat::releaseFreedMemory();
        const double released = residentMB();
        // Freed only after the last measurement, since it has to hold the heap's end in place for
        // all of them.
        std::free(top);
        // Shows first that freeing alone gives little back; without this the next check could pass
        // with releaseFreedMemory doing nothing.
        QVERIFY2(freed > full - 40, qPrintable(QStringLiteral("%1 -> %2 MB").arg(full).arg(freed)));
        // Asks for 60 of the roughly 92 MB, which leaves room for pages the allocator still keeps.
        QVERIFY2(released < freed - 60, qPrintable(QStringLiteral("%1 -> %2 MB").arg(freed).arg(released)));
#endif
    }
};

namespace {

// The other process of lockHeldThenStaleAfterKill: it holds the lock until it is killed.
int holdLock(const char *path)
{
    plat::ExclusiveFileLock lock;
    std::string error;
    // On failure the parent reads this text instead of "locked", and its comparison shows the
    // reason.
    if (!lock.tryLock(path, &error)) {
        std::printf("failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("locked\n");
    // Standard output to a pipe is buffered in full, so without the flush the line would stay here
    // and the parent's wait would run out.
    std::fflush(stdout);
    // Ends by itself after about ten minutes, so a holder whose test has died does not keep the
    // lock forever.
    for (int i = 0; i < 600; ++i)
        ::sleep(1);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Decided before Qt Test sees the arguments, because it would reject an option it does not
    // know.
    if (argc == 3 && std::strcmp(argv[1], "--hold-lock") == 0)
        return holdLock(argv[2]);
    QCoreApplication app(argc, argv);
    TestPlatform test;
    // qExec returns 0 when no test has failed, which makes it usable as the exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "test_platform.moc"
