// tamarindle-guard: stands between the program and one helper it starts, so
// that nothing the helper starts outlives the program or the run.
//
//     tamarindle-guard [--session] <program> <argv[0]> [<argument>...]
//
// Only cc_spawn starts it, and hands it: its standard descriptors; the write
// end of a report pipe as descriptor 3; every signal blocked; a real-time
// signal as its parent-death signal (guardParentDeathSignal, core/sys/Spawn.h);
// a process group of its own, whose id is its pid.
//
// The guard becomes a child subreaper, so that whatever the helper's
// processes leave behind when they end is handed to the guard instead of to
// the system's first process. It starts the helper in its group, then moves
// back into its parent's group: the signals the program sends to the group
// (SIGTERM, then SIGKILL) reach the helper and what it starts there, never the
// guard. When the helper has ended, or the program has (its parent-death
// signal, sent by the kernel on the program's behalf), the guard
// kills every process still below it, whatever group or session it moved to,
// and ends the way the helper did.
//
// With --session the helper starts in a session of its own (setsid before
// its exec), which no terminal controls: its group is its own, which the
// guard signals instead of its own group, and the program signals through
// the helper's pid.
//
// The report pipe stays open until the helper's exec: an exec that fails
// writes its error number there, which cc_spawn returns; at the exec the
// pipe closes and cc_spawn returns the guard's pid.
//
// Plain system calls only; no allocation.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/sys/Spawn.h"

extern char** environ;

namespace {

constexpr int kReport = 3;
constexpr int kFailed = 127;

void reportError(int error) {
    while (::write(kReport, &error, sizeof error) < 0 && errno == EINTR) {
    }
}

// The whole mask, the C library's own signals included.
void setSignalMask(const sigset_t* mask) { ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, mask, nullptr, _NSIG / 8); }

// Parses a decimal pid; 0 when the text is not one.
pid_t parsePid(const char* text, const char* end) {
    pid_t value = 0;
    if (text == end) return 0;
    for (; text != end; ++text) {
        if (*text < '0' || *text > '9' || value > 100'000'000) return 0;
        value = value * 10 + (*text - '0');
    }
    return value;
}

// Sends SIGKILL to every child of this process (its zombies included) as
// the kernel lists them; false when the list cannot be read.
bool killListedChildren(pid_t self) {
    char path[64] = "/proc/self/task/";
    char number[16];
    int length = 0;
    for (pid_t rest = self; rest > 0; rest /= 10) number[length++] = static_cast<char>('0' + rest % 10);
    char* at = path + std::strlen(path);
    while (length > 0) *at++ = number[--length];
    std::strcpy(at, "/children");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    char word[16];
    int wordLength = 0;
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) {
            if (buffer[i] >= '0' && buffer[i] <= '9' && wordLength < static_cast<int>(sizeof word)) {
                word[wordLength++] = buffer[i];
            } else if (wordLength > 0) {
                if (const pid_t child = parsePid(word, word + wordLength)) ::kill(child, SIGKILL);
                wordLength = 0;
            }
        }
    }
    if (wordLength > 0)
        if (const pid_t child = parsePid(word, word + wordLength)) ::kill(child, SIGKILL);
    ::close(fd);
    return true;
}

// The same from every process's status, for a kernel without the list.
void killChildrenFromStatus(pid_t self) {
    const int folder = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    alignas(8) char entries[4096];
    for (;;) {
        const long count = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (count <= 0) break;
        for (long offset = 0; offset < count;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
            offset += entry->d_reclen;
            const pid_t pid = parsePid(entry->d_name, entry->d_name + std::strlen(entry->d_name));
            if (pid == 0 || pid == self) continue;
            char path[64] = "/proc/";
            std::strcat(path, entry->d_name);
            std::strcat(path, "/stat");
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char stat[512];
            const ssize_t length = ::read(fd, stat, sizeof stat - 1);
            ::close(fd);
            if (length <= 0) continue;
            stat[length] = '\0';
            // "pid (name) state ppid ...": the name may hold anything.
            const char* close = std::strrchr(stat, ')');
            if (!close || close[1] != ' ' || close[2] == '\0' || close[3] != ' ') continue;
            const char* parent = close + 4;
            const char* parentEnd = std::strchr(parent, ' ');
            if (parentEnd && parsePid(parent, parentEnd) == self) ::kill(pid, SIGKILL);
        }
    }
    ::close(folder);
}

// Kills every process below this one. The helper's group goes first; a
// process that left it is, or becomes once its parent is killed, a child of
// this subreaper, which kills it in the next round. Ends when no child is
// left.
void endEverythingBelow(pid_t self, pid_t helperGroup, bool groupIsTheHelpers) {
    sigset_t childEnded;
    std::memset(&childEnded, 0, sizeof childEnded);
    sigaddset(&childEnded, SIGCHLD);
    for (;;) {
        if (groupIsTheHelpers) ::kill(-helperGroup, SIGKILL);
        if (!killListedChildren(self)) killChildrenFromStatus(self);
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if (ended < 0 && errno == ECHILD) return;
        // A child handed over after the list was read is killed in the next
        // round, which the end of one killed child brings on.
        const timespec pause{0, 20'000'000};
        ::sigtimedwait(&childEnded, nullptr, &pause);
    }
}

// Ends this process as the helper ended: with its exit status, or by its
// signal (without a core dump of the guard).
[[noreturn]] void endAs(int status) {
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    const int signal = WTERMSIG(status);
    ::prctl(PR_SET_DUMPABLE, 0);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(signal, &defaults, nullptr);
    ::kill(::getpid(), signal);
    sigset_t allBut;
    std::memset(&allBut, 0xff, sizeof allBut);
    sigdelset(&allBut, signal);
    setSignalMask(&allBut);
    ::_exit(128 + signal);
}

// What the helper's process needs before its exec: the program and its
// arguments, whether it leads a session of its own, and the guard's pid.
struct HelperStart {
    char** argv;
    bool ownSession;
    pid_t guard;
};

// The helper's process until its exec. It shares the guard's memory (see
// startHelper): plain system calls only.
int helperMain(void* argument) {
    const HelperStart& start = *static_cast<const HelperStart*>(argument);
    // The helper dies with the guard, however the guard ends.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        reportError(errno);
        ::_exit(kFailed);
    }
    if (::getppid() != start.guard) ::_exit(kFailed);
    if (start.ownSession && ::setsid() < 0) {
        reportError(errno);
        ::_exit(kFailed);
    }
    sigset_t none;
    std::memset(&none, 0, sizeof none);
    setSignalMask(&none);
    ::execve(start.argv[0], start.argv + 1, environ);
    reportError(errno);
    ::_exit(kFailed);
}

// The helper's stack until its exec.
alignas(64) char helperStack[64 * 1024];

// Starts the helper's process in the guard's memory, the guard suspended
// until it execs or exits, as vfork does: a copy of the guard's memory, made
// and torn down again for every helper, costs more than the guard's whole
// start. The guard's pid of the helper, or -1 with errno set.
pid_t startHelper(HelperStart& start) {
    return ::clone(helperMain, helperStack + sizeof helperStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
}

}  // namespace

int main(int argc, char** argv) {
    const bool ownSession = argc > 1 && std::strcmp(argv[1], tamarindle::guardSessionOption) == 0;
    if (ownSession) {
        --argc;
        ++argv;
    }
    if (argc < 3) return kFailed;
    sigset_t all;
    std::memset(&all, 0xff, sizeof all);
    setSignalMask(&all);
    const pid_t self = ::getpid();
    const pid_t parent = ::getppid();

    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || ::fcntl(kReport, F_SETFD, FD_CLOEXEC) != 0) {
        reportError(errno);
        return kFailed;
    }
    HelperStart start{argv + 1, ownSession, self};
    const pid_t helper = startHelper(start);
    if (helper < 0) {
        reportError(errno);
        return kFailed;
    }

    // Out of the helper's group. Where that is refused, the guard stays in
    // it and a kill of the group takes it along: its parent-death signal
    // still covers the program's end.
    const pid_t parentGroup = ::getpgid(parent);
    const bool leftTheGroup = parentGroup > 0 && ::setpgid(0, parentGroup) == 0;
    // The group the helper starts in, which a signal to it reaches; one the
    // guard is no part of.
    const bool groupIsTheHelpers = ownSession || leftTheGroup;
    const pid_t helperGroup = ownSession ? helper : self;
    ::close(kReport);

    int helperStatus = 0;
    for (;;) {
        siginfo_t info;
        const int signal = ::sigwaitinfo(&all, &info);
        if (signal < 0) continue;
        if (signal == SIGCHLD) {
            bool helperEnded = false;
            int status = 0;
            for (pid_t ended; (ended = ::waitpid(-1, &status, WNOHANG)) > 0;) {
                if (ended != helper) continue;
                helperStatus = status;
                helperEnded = true;
            }
            if (helperEnded) break;
        } else if ((signal == tamarindle::guardParentDeathSignal() && info.si_pid == parent) ||
                   ::getppid() != parent) {
            // The program (or the thread that started the guard) has ended:
            // the kernel sends the parent-death signal in its name. A hangup
            // of the program's terminal (SIGHUP to its process group, which
            // the guard shares) is not its end: under nohup it lives on.
            endEverythingBelow(self, helperGroup, groupIsTheHelpers);
            ::_exit(kFailed);
        } else if (signal == SIGTERM && groupIsTheHelpers) {
            // Sent to the guard itself: passed on as a cancellation would be.
            ::kill(-helperGroup, SIGTERM);
        }
        // Anything else (an interrupt from the terminal, which the program
        // answers for itself) is no business of the guard's.
    }
    endEverythingBelow(self, helperGroup, groupIsTheHelpers);
    endAs(helperStatus);
}
