#include "core/sys/Spawn.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace tamarindle {

namespace {

// Room for the few calls the child makes before exec; the argument and
// environment vectors are not copied onto it.
constexpr std::size_t kChildStackSize = 64 * 1024;
constexpr std::size_t kSignalSetBytes = _NSIG / 8;

// What the child needs, and where it leaves the error of the step that
// failed. The child shares this process's memory until it execs or exits,
// and this thread waits for that, so the struct on this stack is safe.
struct ChildSetup {
    const char* guard;
    char* const* argv;
    char* const* envp;
    const char* workingDirectory;
    int standardOutput;
    int standardError;
    int report;
    pid_t parent;
    volatile int error;
};

// Blocks or sets the whole signal mask, the C library's own signals
// included (its sigset functions leave those out), so that no handler of
// this process runs in the child while the two share memory.
void setSignalMask(const sigset_t* mask, sigset_t* previous) {
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, mask, previous, kSignalSetBytes);
}

// The child runs on a stack the sanitizers know nothing of.
#define CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

[[noreturn]] CHILD_CODE void childFailed(ChildSetup& setup, int error) {
    setup.error = error;
    ::_exit(127);
}

// The guard's report pipe, where its helper's exec error arrives.
constexpr int kReport = 3;

// Closes every descriptor from `lowest` up, for a kernel or a filter that
// refuses close_range: each one /proc lists, until a pass finds none, or
// every number below the descriptor limit where /proc cannot be read.
CHILD_CODE int closeFrom(int lowest) {
    const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        alignas(8) char entries[1024];
        for (bool closed = true; closed;) {
            closed = false;
            if (::lseek(folder, 0, SEEK_SET) != 0) break;
            for (;;) {
                const long count = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
                if (count < 0) {
                    const int error = errno;
                    ::close(folder);
                    return error;
                }
                if (count == 0) break;
                for (long offset = 0; offset < count;) {
                    const auto* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
                    offset += entry->d_reclen;
                    int fd = 0;
                    const char* digit = entry->d_name;
                    if (*digit == '\0') continue;
                    for (; *digit >= '0' && *digit <= '9' && fd < INT_MAX / 10; ++digit) fd = fd * 10 + (*digit - '0');
                    if (*digit != '\0' || fd < lowest || fd == folder) continue;
                    ::close(fd);
                    closed = true;
                }
            }
        }
        ::close(folder);
        return 0;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return errno;
    const rlim_t end = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX ? INT_MAX : limit.rlim_cur;
    for (rlim_t fd = static_cast<rlim_t>(lowest); fd < end; ++fd) ::close(static_cast<int>(fd));
    return 0;
}

// Runs in the child, on its own stack, in the memory of this process: only
// plain system calls, no allocation, nothing that takes a lock.
CHILD_CODE int childMain(void* argument) {
    ChildSetup& setup = *static_cast<ChildSetup*>(argument);

    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    // SIGKILL, SIGSTOP and the C library's own signals refuse; exec resets
    // the latter's handlers anyway.
    for (int signal = 1; signal < _NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);

    // The guard leads a new group whose id is its pid; its helper and
    // whatever the helper starts stay in it, so that a signal to the group
    // reaches them.
    if (::setpgid(0, 0) != 0) childFailed(setup, errno);
    // The guard hears of this process's end, even when it is killed
    // outright. The signal stays blocked (as every signal does until the
    // guard's helper execs), so it waits for the guard.
    if (::prctl(PR_SET_PDEATHSIG, guardParentDeathSignal()) != 0) childFailed(setup, errno);
    // A parent that died before the line above was set would never send
    // the signal: the child was handed to another process meanwhile.
    if (::getppid() != setup.parent) ::_exit(127);

    // Above 2 first, so that a descriptor given as 0, 1 or 2 is not lost
    // when standard input is opened or the outputs are placed.
    const int output = ::fcntl(setup.standardOutput, F_DUPFD, 3);
    if (output < 0) childFailed(setup, errno);
    const int errors = ::fcntl(setup.standardError, F_DUPFD, 3);
    if (errors < 0) childFailed(setup, errno);
    const int report = ::fcntl(setup.report, F_DUPFD, 3);
    if (report < 0) childFailed(setup, errno);
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0) childFailed(setup, errno);
    if (input != 0) {
        if (::dup2(input, 0) < 0) childFailed(setup, errno);
        ::close(input);
    }
    if (::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0) childFailed(setup, errno);
    if (report != kReport && ::dup2(report, kReport) < 0) childFailed(setup, errno);
    if (setup.workingDirectory && ::chdir(setup.workingDirectory) != 0) childFailed(setup, errno);
    // Descriptors opened by other threads without O_CLOEXEC (or pipes of
    // concurrent spawns) must never reach the child. Kernels before 5.9 and
    // some sandboxes refuse close_range.
    if (::syscall(SYS_close_range, kReport + 1u, UINT_MAX, 0u) != 0) {
        if (const int error = closeFrom(kReport + 1)) childFailed(setup, error);
    }

    // Every signal stays blocked into the guard, which unblocks them for
    // the helper.
    ::execve(setup.guard, setup.argv, setup.envp);
    childFailed(setup, errno);
}

// Starts the guard with the given arguments, and waits until it has started
// its helper (see core/sys/guard/ChildGuard.cpp).
int spawnGuarded(const char* guard, char* const* guardArgv, char* const envp[], const char* workingDirectory,
                 int standardOutput, int standardError, pid_t* pid) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    void* stack = ::mmap(nullptr, kChildStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                         -1, 0);
    if (stack == MAP_FAILED) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }

    ChildSetup setup{guard, guardArgv, envp, workingDirectory, standardOutput, standardError, report[1], ::getpid(), 0};
    sigset_t all;
    std::memset(&all, 0xff, sizeof all);
    sigset_t previous;
    setSignalMask(&all, &previous);
    // Shares this process's memory and suspends this thread until the child
    // execs or exits, as posix_spawn does; unlike posix_spawn, the child can
    // set its parent-death signal before exec.
    const pid_t child = ::clone(childMain, static_cast<char*>(stack) + kChildStackSize,
                                CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    const int cloneError = errno;
    setSignalMask(&previous, nullptr);
    ::munmap(stack, kChildStackSize);
    ::close(report[1]);

    if (child < 0) {
        ::close(report[0]);
        return cloneError;
    }
    int error = setup.error;
    if (error == 0) {
        // The guard writes the error of its helper's exec, or nothing: the
        // pipe closes at the exec.
        int reported = 0;
        ssize_t count = 0;
        while ((count = ::read(report[0], &reported, sizeof reported)) < 0 && errno == EINTR) {
        }
        if (count < 0) error = errno;
        else if (count == sizeof reported) error = reported;
    }
    ::close(report[0]);
    if (error != 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    *pid = child;
    return 0;
}

}  // namespace

int cc_spawn(const char* guard, const char* path, char* const argv[], char* const envp[],
             const char* workingDirectory, int standardOutput, int standardError, pid_t* pid,
             bool ownSession) noexcept {
    // The guard's arguments: its option, the program's path, then the
    // program's own arguments.
    std::size_t count = 0;
    while (argv[count]) ++count;
    auto** guardArgv = static_cast<char**>(std::calloc(count + 4, sizeof(char*)));
    if (!guardArgv) return ENOMEM;
    std::size_t at = 0;
    guardArgv[at++] = const_cast<char*>(guard);
    if (ownSession) guardArgv[at++] = const_cast<char*>(guardSessionOption);
    guardArgv[at++] = const_cast<char*>(path);
    for (std::size_t i = 0; i < count; ++i) guardArgv[at + i] = argv[i];
    const int error = spawnGuarded(guard, guardArgv, envp, workingDirectory, standardOutput, standardError, pid);
    std::free(guardArgv);
    return error;
}

}  // namespace tamarindle
