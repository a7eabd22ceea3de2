/*
 * Puts limits on forked children, lets each try one operation and compares the errno it met with
 * the expected one. The first tests use system call filters, and later ones use Landlock rules for
 * signals and files, skipped where the kernel lacks them. The last tests compare the folder lists
 * that feed the readable side of those rules. Forking keeps the limits, which can't be lifted
 * again, off the test process and off the other cases.
 */
#include "core/sys/Confinement.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

// Runs `confine` and then `attempt` in a child process, which the limits
// stay with; the errno the attempt met, 0 when it succeeded.
int errorInConfinedChild(const std::function<bool()>& confine, const std::function<bool()>& attempt) {
    // The child leaves through _exit, so it neither runs the test program's exit handlers nor
    // flushes output buffers copied from the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        // 255 is kept for a failed confine, so it can't be mistaken for the result of the attempt.
        if (!confine()) ::_exit(255);
        // Cleared so that an errno left over from confining isn't reported as the attempt's.
        errno = 0;
        // An exit status has only eight bits. An attempt that fails without setting errno gives
        // 254, larger errnos are capped there too, and a refusal such as EACCES arrives as 13.
        const bool done = attempt();
        ::_exit(done ? 0 : std::min(errno == 0 ? 254 : errno, 254));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // 253 stands for a child that didn't exit by itself, for example one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 253;
}

// On failure nothing runs after open, so its errno is still there for errorInConfinedChild to
// report. The mode 0600 matters only when the flags create the file.
bool opens(const fs::path& path, int flags) {
    const int file = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (file >= 0) ::close(file);
    return file >= 0;
}

TEST(Confinement, TheSystemCallFiltersRefuseWhatReachesBeyondTheRequest) {
    const auto intrusion = [] { return forbidIntrusion(); };
    // Compiled here and loaded by each child, as an engine worker's copies
    // load theirs; compiling it loads nothing here. The test process stands
    // for the program a copy must not signal.
    const SystemCallFilter localFilter = SystemCallFilter::forRequest(false, {});
    // The first argument decides whether internet sockets may be opened, and the second lists the
    // processes that must not be signalled.
    const SystemCallFilter internetFilter = SystemCallFilter::forRequest(true, {::getpid()});
    ASSERT_FALSE(localFilter.empty());
    ASSERT_FALSE(internetFilter.empty());
    // The control: this process can still open a local socket after both compilations, so the
    // EACCES in the children comes from loading the filter.
    const int unfiltered = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(unfiltered, 0);
    if (unfiltered >= 0) ::close(unfiltered);
    const auto sockets = [&] { return localFilter.load(); };
    const auto internet = [&] { return internetFilter.load(); };
    // Taken before any fork, so in the children it still means the test process, whereas getpid()
    // called there gives the child's own id.
    const pid_t program = ::getpid();
    const auto opened = [](int family, int type) {
        const int made = ::socket(family, type | SOCK_CLOEXEC, 0);
        if (made >= 0) ::close(made);
        return made >= 0;
    };
    // One operation under one filter; an error of 0 means that it must succeed.
    struct Case {
        const char* name;
        std::function<bool()> confine;
        std::function<bool()> attempt;
        int error;
    };
    // Refused sockets answer EACCES and the other refused calls EPERM. The signal cases send
    // signal 0, which checks permission without delivering anything, so a filter that lets one
    // through harms no process.
    const Case cases[] = {
#ifndef TAMARINDLE_SANITIZED
        {"ptrace", intrusion, [] { return ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0; }, EPERM},
#endif
        {"reading another process", intrusion,
         [] {
             // The target is the child itself, which the kernel would normally allow, so EPERM
             // shows that the call as such is refused.
             char byte = 0;
             iovec local{&byte, 1};
             iovec remote{&byte, 1};
             return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) >= 0;
         },
         EPERM},
        {"user namespace", intrusion, [] { return ::unshare(CLONE_NEWUSER) == 0; }, EPERM},
        {"threads still start", intrusion,
         [] {
             // Starting a thread uses the clone family of calls, which can also create namespaces,
             // so the filter has to tell the two uses apart.
             std::thread thread([] {});
             thread.join();
             return true;
         },
         0},
        {"network socket", sockets, [] { return ::socket(AF_INET, SOCK_STREAM, 0) >= 0; }, EACCES},
        {"local socket", sockets, [] { return ::socket(AF_UNIX, SOCK_STREAM, 0) >= 0; }, EACCES},
        {"socket pair", sockets,
         [] {
             // A pair is connected only to itself and reaches nothing outside, so it stays allowed
             // where socket() is refused.
             int pair[2];
             return ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0;
         },
         0},
        {"a download's TCP/IP socket", internet, [&] { return opened(AF_INET, SOCK_STREAM); }, 0},
        {"a download's IPv6 socket", internet, [&] { return opened(AF_INET6, SOCK_DGRAM); }, 0},
        {"a download's local socket", internet, [&] { return opened(AF_UNIX, SOCK_STREAM); }, EACCES},
        {"a download's netlink socket", internet, [&] { return opened(AF_NETLINK, SOCK_RAW); }, EACCES},
        {"a family in the upper bits", internet,
         [] { return ::syscall(SYS_socket, (1L << 32) | AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) >= 0; }, EACCES},
        {"its own limits", sockets,
         [] {
             // Process id 0 means the caller. Reading and setting are both tried, since a program
             // may adjust its own limits.
             rlimit limit{};
             return ::prlimit(0, RLIMIT_NOFILE, nullptr, &limit) == 0 && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
         },
         0},
        {"another process's limits", sockets,
         [&] {
             // Only reads the limit, so even looking at another process's limits has to be
             // refused.
             rlimit limit{};
             return ::prlimit(program, RLIMIT_NOFILE, nullptr, &limit) == 0;
         },
         EPERM},
        {"its own priority", sockets, [] { return ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0)) == 0; },
         0},
        {"another process's priority", sockets,
         [&] { return ::setpriority(PRIO_PROCESS, static_cast<id_t>(program), 0) == 0; }, EPERM},
        {"its group's priority", sockets, [] { return ::setpriority(PRIO_PGRP, 0, 0) == 0; }, EPERM},
        {"input pushed into a terminal", sockets,
         [] {
             // If standard input is no terminal, the kernel itself would answer ENOTTY, so EPERM
             // shows that the filter stepped in first.
             char byte = 'x';
             return ::ioctl(STDIN_FILENO, TIOCSTI, &byte) == 0;
         },
         EPERM},
        {"the same with the upper bits set", sockets,
         [] {
             // The kernel reads the ioctl command as 32 bits, so (1 << 32) | TIOCSTI does the same
             // as plain TIOCSTI. A filter comparing all 64 bits would see a different number and
             // let it pass. The socket family above is tried this way for the same reason.
             char byte = 'x';
             return ::syscall(SYS_ioctl, STDIN_FILENO, (1UL << 32) | TIOCSTI, &byte) == 0;
         },
         EPERM},
        {"a listed process signalled", internet, [&] { return ::kill(program, 0) == 0; }, EPERM},
        {"every process signalled", internet, [] { return ::kill(-1, 0) == 0; }, EPERM},
        {"itself signalled", internet, [] { return ::kill(::getpid(), 0) == 0 && ::raise(0) == 0; }, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case forks anew, so filters never add up from one case to the next.
        EXPECT_EQ(errorInConfinedChild(each.confine, each.attempt), each.error);
    }
}

TEST(Confinement, TheSummaryNamesEachLayerThisKernelApplies) {
    const std::string line = confinementSummary();
    EXPECT_TRUE(line.starts_with("Engine workers run with no_new_privs, a seccomp filter")) << line;
    // 0 means that the kernel offers no Landlock; the summary must then say so, and there is no
    // version to look for.
    const int abi = landlockAbi();
    if (abi == 0) {
        EXPECT_NE(line.find("no Landlock"), std::string::npos) << line;
        return;
    }
    // The words after the number change at kLandlockScopesAbi: " with" from that version on, "
    // (without" below it.
    EXPECT_NE(line.find("Landlock ABI " + std::to_string(abi) + (abi >= kLandlockScopesAbi ? " with" : " (without")),
              std::string::npos)
        << line;
}

TEST(Confinement, LandlockScopesSignalsToWhatTheProcessStarts) {
    if (landlockAbi() < kLandlockScopesAbi) GTEST_SKIP() << "this kernel's Landlock has no scopes";
    const pid_t outside = ::getpid();
    // No folder is added to the rules, since only the signal scope matters here. A result of 0 or
    // less counts as a failed confine and shows up as 255.
    const auto confine = [] { return FileRules().restrictThisProcess() > 0; };
    EXPECT_EQ(errorInConfinedChild(confine, [&] { return ::kill(outside, 0) == 0; }), EPERM);
    EXPECT_EQ(errorInConfinedChild(confine,
                                   [] {
                                       // This process is forked after the restriction and inherits
                                       // it, so it lies inside the scope and may be signalled,
                                       // unlike the test process.
                                       const pid_t child = ::fork();
                                       if (child == 0) {
                                           ::pause();
                                           ::_exit(0);
                                       }
                                       // The result is kept before the wait that reaps the paused
                                       // process.
                                       const bool done = ::kill(child, SIGKILL) == 0;
                                       ::waitpid(child, nullptr, 0);
                                       return done;
                                   }),
              0);
}

TEST(Confinement, LandlockLetsAProcessWriteOnlyWhereItMayAndReadNothingElseOfTheHome) {
    if (landlockAbi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
    test::TempDir folder;
    const fs::path home = folder / "home";
    fs::create_directories(home / ".ssh");
    const fs::path secret = folder.write("home/.ssh/id_rsa", "secret");
    const fs::path source = folder.write("home/Pictures/photo.png", "png");
    const fs::path beside = folder.write("home/Pictures/other.png", "png");
    const fs::path destination = home / "Converted";
    // Created before confining, because a Landlock rule is tied to a file or folder that already
    // exists.
    fs::create_directories(destination);
    const fs::path temporary = folder / "worker-temporary";
    fs::create_directories(temporary);
    // The readable list leaves the home out, and the next line adds back the source alone. Adding
    // its folder would open other.png as well, because a rule on a folder covers everything below
    // it.
    FileAccess access{.readable = systemFolders(home), .writable = {temporary, destination, "/dev/null"}};
    access.readable.push_back(source);
    const auto confine = [&] { return confineFiles(access) > 0; };

    struct Case {
        const char* name;
        fs::path path;
        int flags;
        bool allowed;
    };
    const Case cases[] = {
        {"the source", source, O_RDONLY, true},
        {"a file beside it", beside, O_RDONLY, false},
        {"a secret", secret, O_RDONLY, false},
        {"the home's listing", home, O_RDONLY | O_DIRECTORY, false},
        {"a new file at home", home / "victim", O_WRONLY | O_CREAT, false},
        {"over the source", source, O_WRONLY | O_TRUNC, false},
        {"in the destination", destination / "out.jpg", O_WRONLY | O_CREAT, true},
        {"in its temporary folder", temporary / "part", O_WRONLY | O_CREAT | O_TRUNC, true},
        {"beside its temporary folder", folder / "elsewhere", O_WRONLY | O_CREAT, false},
        {"a system file", "/etc/passwd", O_RDONLY, true},
        {"/dev/null", "/dev/null", O_WRONLY | O_TRUNC, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The children share the real file system, so what an allowed case creates stays in the
        // temporary folder until the test ends.
        const int error = errorInConfinedChild(confine, [&] { return opens(each.path, each.flags); });
        if (each.allowed)
            EXPECT_EQ(error, 0);
        else
            EXPECT_EQ(error, EACCES);
    }
    // A refused open must not leave an empty file behind either.
    EXPECT_FALSE(fs::exists(home / "victim"));
}

TEST(Confinement, SystemFoldersLeaveOutOnlyTheWayToTheHome) {
    test::TempDir folder;
    fs::create_directories(folder / "home" / "user");
    fs::create_directories(folder / "home" / "other");
    // A rule on a folder reaches all that lies beneath it, so no parent of the home can be listed.
    // Their other children are listed one by one instead, as home/other is here.
    const std::vector<fs::path> folders = systemFolders(folder / "home" / "user");
    const auto has = [&](const fs::path& path) { return std::find(folders.begin(), folders.end(), path) != folders.end(); };
    EXPECT_TRUE(has("/usr"));
    EXPECT_TRUE(has(folder / "home" / "other"));
    EXPECT_FALSE(has(folder / "home" / "user"));
    EXPECT_FALSE(has(folder / "home"));
    EXPECT_FALSE(has(folder.path()));
    // With no home given, or the root as home, nothing is left out and the root stands for the
    // whole system.
    EXPECT_EQ(systemFolders(""), std::vector<fs::path>{"/"});
    EXPECT_EQ(systemFolders("/"), std::vector<fs::path>{"/"});
}

TEST(Confinement, SystemFoldersLeaveOutEachFolderAskedAndEveryLinkIntoOne) {
    test::TempDir folder;
    fs::create_directories(folder / "home" / "user");
    fs::create_directories(folder / "run" / "user" / "1000");
    fs::create_directories(folder / "run" / "lock");
    fs::create_directories(folder / "media" / "drive");
    // The link lies beside the hidden home but leads to run, which contains the hidden run/user.
    // Listing it would open that folder by another name, so it must be missing from the result.
    fs::create_directory_symlink(folder / "run", folder / "home" / "runs");
    fs::create_directory_symlink(folder / "media" / "drive", folder / "home" / "drive");
    // The trailing slash on media/ checks that the spelling of a path doesn't keep its folder from
    // being recognised.
    const std::vector<fs::path> folders =
        systemFolders(std::vector<fs::path>{folder / "home" / "user", folder / "run" / "user", folder / "media/"});
    const auto has = [&](const fs::path& path) { return std::find(folders.begin(), folders.end(), path) != folders.end(); };
    EXPECT_TRUE(has("/usr"));
    EXPECT_TRUE(has(folder / "run" / "lock"));
    // Here run is missing only because run/user lies inside it; its other child, run/lock, is
    // listed in its place.
    for (const fs::path& hidden : {folder / "home" / "user", folder / "run", folder / "run" / "user", folder / "media",
                                   folder / "home" / "runs", folder / "home" / "drive"})
        EXPECT_FALSE(has(hidden)) << hidden;
    // Neither the root nor a relative path counts as a folder to hide, so the list is again the
    // root alone.
    EXPECT_EQ(systemFolders(std::vector<fs::path>{"/", "relative"}), std::vector<fs::path>{"/"});
}

TEST(Confinement, SystemFoldersLeaveOutLinksToWhatTheyListAlready) {
    test::TempDir folder;
    fs::create_directories(folder / "home" / "user");
    folder.write("home/other/inner/note.txt", "note");
    // Leads into home/other, which is listed itself, while the next link leads below /usr, also
    // listed. Entries for the links would add nothing.
    fs::create_directory_symlink(folder / "home" / "other" / "inner", folder / "home" / "alias");
    fs::create_directory_symlink("/usr/share", folder / "home" / "shared");
    const std::vector<fs::path> folders = systemFolders(folder / "home" / "user");
    const auto has = [&](const fs::path& path) { return std::find(folders.begin(), folders.end(), path) != folders.end(); };
    EXPECT_TRUE(has(folder / "home" / "other"));
    EXPECT_FALSE(has(folder / "home" / "alias"));
    EXPECT_FALSE(has(folder / "home" / "shared"));

    // What the links lead to is read through them all the same.
    if (landlockAbi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
    FileAccess access{.readable = folders, .writable = {"/dev/null"}};
    const auto confine = [&] { return confineFiles(access) > 0; };
    // Landlock checks the file a path resolves to and not the link on the way, so the rule for
    // home/other covers alias/note.txt too.
    EXPECT_EQ(errorInConfinedChild(confine, [&] { return opens(folder / "home" / "alias" / "note.txt", O_RDONLY); }), 0);
    EXPECT_EQ(errorInConfinedChild(confine, [&] { return opens(folder / "home" / "shared", O_RDONLY | O_DIRECTORY); }),
              0);
}

}  // namespace
}  // namespace tamarindle
