// Starting programs on POSIX: a double fork, so that the child is nobody's to wait for.
#include "process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace plat {
namespace {

// Returns 0 when the grandchild was started, an errno value otherwise.
int spawnDetached(const std::string &program, const std::vector<std::string> &arguments,
                  const std::string &workDir)
{
    // Everything the child needs is made before the fork: it must not allocate.
    std::vector<char *> argv;
    // The pointers refer to the caller's strings, which must stay alive until the spawn; the list
    // ends with a null pointer.
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec keeps both ends of the pipe out of the started program.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return errno;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The program starts with nothing blocked or ignored, whatever the calling thread had set up.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // One set serves twice: empty as the signal mask, then full as the signals reset to default.
    // SIGKILL and SIGSTOP are left out because their action cannot be changed.
    sigset_t signals;
    ::sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes, &signals);
    ::sigfillset(&signals);
    ::sigdelset(&signals, SIGKILL);
    ::sigdelset(&signals, SIGSTOP);
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const pid_t child = ::fork();
    if (child < 0) {
        // Saved first, as the cleanup calls may overwrite errno.
        const int err = errno;
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return err;
    }
    // The child opens a session of its own, starts the program and leaves through _exit, which
    // skips the exit handlers and stream buffers copied from this process.
    if (child == 0) {
        ::close(pipeFds[0]);
        ::setsid();
        // Changed in the child, so this process keeps its own working directory. A failure travels
        // back as errno and nothing is started.
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) {
            int err = errno;
            (void)!::write(pipeFds[1], &err, sizeof err);
            ::_exit(127);
        }
        pid_t grandchild = 0;
        // Returns its error instead of setting errno, and searches PATH for a name without a
        // slash, such as "xdg-open".
        int err = ::posix_spawnp(&grandchild, program.c_str(), &actions, &attributes, argv.data(), environ);
        (void)!::write(pipeFds[1], &err, sizeof err);
        ::_exit(err == 0 ? 0 : 127);
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    int err = 0;
    ssize_t n;
    // This process has closed its write end, so a child that dies without reporting gives end of
    // file here rather than an endless wait.
    do {
        n = ::read(pipeFds[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    int status = 0;
    // Reaps the short-lived child so that no zombie stays; its status is not needed, as the result
    // came through the pipe.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // No complete report arrived, so whether the program started is unknown; ECHILD makes that a
    // failure.
    if (n != static_cast<ssize_t>(sizeof err))
        return ECHILD;
    return err;
}

} // namespace

bool startDetached(const std::filesystem::path &program, const std::vector<std::string> &arguments)
{
    return spawnDetached(program.string(), arguments, {}) == 0;
}

bool openUrl(const std::string &url)
{
    return spawnDetached("xdg-open", {url}, {}) == 0;
}

ShellExecuteResult shellExecuteOpen(const std::filesystem::path &file,
                                    const std::filesystem::path &workingDirectory)
{
    const int err = spawnDetached(file.string(), {}, workingDirectory.string());
    // The error is 0 after a successful start, so lastError then stays 0 as well.
    return {err == 0, static_cast<unsigned long>(err)};
}

} // namespace plat
