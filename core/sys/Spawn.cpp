#include "core/sys/Spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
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
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* workingDirectory;
    int standardOutput;
    int standardError;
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

// Runs in the child, on its own stack, in the memory of this process: only
// plain system calls, no allocation, nothing that takes a lock.
CHILD_CODE int childMain(void* argument) {
    ChildSetup& setup = *static_cast<ChildSetup*>(argument);

    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    // SIGKILL, SIGSTOP and the C library's own signals refuse; exec resets
    // the latter's handlers anyway.
    for (int signal = 1; signal < _NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);

    // The child leads a new group whose id is its pid, so that a signal to
    // the group also reaches whatever the child starts.
    if (::setpgid(0, 0) != 0) childFailed(setup, errno);
    // The child dies with this process, even when it is killed outright.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) childFailed(setup, errno);
    // A parent that died before the line above was set would never send
    // the signal: the child was handed to another process meanwhile.
    if (::getppid() != setup.parent) ::_exit(127);

    // Above 2 first, so that a descriptor given as 0, 1 or 2 is not lost
    // when standard input is opened or the outputs are placed.
    const int output = ::fcntl(setup.standardOutput, F_DUPFD, 3);
    if (output < 0) childFailed(setup, errno);
    const int errors = ::fcntl(setup.standardError, F_DUPFD, 3);
    if (errors < 0) childFailed(setup, errno);
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0) childFailed(setup, errno);
    if (input != 0) {
        if (::dup2(input, 0) < 0) childFailed(setup, errno);
        ::close(input);
    }
    if (::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0) childFailed(setup, errno);
    if (setup.workingDirectory && ::chdir(setup.workingDirectory) != 0) childFailed(setup, errno);
    // Descriptors opened by other threads without O_CLOEXEC (or pipes of
    // concurrent spawns) must never reach the child.
    if (::syscall(SYS_close_range, 3u, UINT_MAX, 0u) != 0) childFailed(setup, errno);

    sigset_t none;
    std::memset(&none, 0, sizeof none);
    setSignalMask(&none, nullptr);
    ::execve(setup.path, setup.argv, setup.envp);
    childFailed(setup, errno);
}

}  // namespace

int cc_spawn(const char* path, char* const argv[], char* const envp[], const char* workingDirectory,
             int standardOutput, int standardError, pid_t* pid) noexcept {
    void* stack = ::mmap(nullptr, kChildStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                         -1, 0);
    if (stack == MAP_FAILED) return errno;

    ChildSetup setup{path, argv, envp, workingDirectory, standardOutput, standardError, ::getpid(), 0};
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

    if (child < 0) return cloneError;
    if (const int error = setup.error) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    *pid = child;
    return 0;
}

}  // namespace tamarindle
