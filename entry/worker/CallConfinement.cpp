#include "entry/worker/CallConfinement.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

#include "core/ApplicationFolder.h"
#include "core/Descriptor.h"
#include "core/NumberFormat.h"
#include "core/sys/Confinement.h"
#include "core/sys/ProcessTable.h"

extern char** environ;

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

void say(const char* line) {
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
}

// What every request may reach, whatever it asks.
struct EveryCall {
    // The system's folders, the application folder and the user's fonts.
    std::vector<fs::path> readable;
    // This worker's temporary folder and /dev/null.
    std::vector<fs::path> writable;
    // A test's stand-ins for the helpers note what they are asked beside
    // themselves; the real helpers' folder is never written.
    bool helpersWritable = false;
};

EveryCall reachOfEveryCall() {
    EveryCall every;
    const fs::path home = homeFolder();
    // Beyond the home: removable drives and mounts, the sessions' runtime
    // folders (the session bus's socket among them), every program's
    // temporary files and the devices (a terminal among them) hold nothing a
    // request needs.
    every.readable =
        systemFolders(std::vector<fs::path>{home, "/media", "/mnt", "/run/user", "/tmp", "/var/tmp", "/dev"});
    for (const char* device : {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"})
        every.readable.emplace_back(device);
    every.readable.push_back(applicationFolder());
    // Where the process is told to find its libraries, which it loads as the
    // work first needs each.
    if (const char* libraries = std::getenv("LD_LIBRARY_PATH"))
        for (std::string_view rest = libraries; !rest.empty();) {
            const std::string_view folder = rest.substr(0, rest.find(':'));
            if (folder.starts_with('/')) every.readable.emplace_back(folder);
            rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
        }
    // Documents are drawn with the user's own fonts and colour profiles too,
    // the fonts found through their caches.
    for (const char* shared :
         {".fonts", ".local/share/fonts", ".config/fontconfig", ".cache/fontconfig", ".local/share/icc", ".color/icc"})
        if (!home.empty()) every.readable.push_back(home / shared);
    if (const char* temporary = std::getenv("TMPDIR"); temporary && *temporary) every.writable.emplace_back(temporary);
    every.writable.emplace_back("/dev/null");
    every.helpersWritable = std::getenv("TAMARINDLE_TEST_FAKE_HELPERS") != nullptr;
    // A test's stand-in for a full disk (tests/support/FullDiskShim.cpp)
    // measures the folder it stands for from inside the copy.
    if (const char* disk = std::getenv("TAMARINDLE_FULL_DISK_FOLDER"); disk && *disk) every.readable.emplace_back(disk);
    return every;
}

// Listed once, as the worker starts, rather than in each copy it makes for a
// request.
const EveryCall& everyCall() {
    static const EveryCall every = reachOfEveryCall();
    return every;
}

// Who a request's copy must not signal where Landlock cannot scope its
// signals: this worker's guard and the program that started it, with their
// groups. Nothing where Landlock can.
std::vector<pid_t> unsignalled() {
    if (landlockAbi() >= kLandlockScopesAbi) return {};
    std::vector<pid_t> pids{::getppid()};
    if (const pid_t program = parentOf(::getppid()); program > 1) pids.push_back(program);
    return pids;
}

// Who must not be signalled, read as the worker starts, by its first
// copy's parent.
const std::vector<pid_t>& heldBack() {
    static const std::vector<pid_t> held = unsignalled();
    return held;
}

// A conversion's filter is compiled once, as the worker starts: each copy
// only loads it. A download's, which few workers ever need, is compiled by
// the copy that does.
const SystemCallFilter& requestFilter(bool network) {
    if (network) {
        static const SystemCallFilter internet = SystemCallFilter::forRequest(true, heldBack());
        return internet;
    }
    static const SystemCallFilter local = SystemCallFilter::forRequest(false, heldBack());
    return local;
}

}  // namespace

void confineWorker() {
    if (!forbidIntrusion()) say("tamarindle-engine: the kernel refused the system call filter; running without it.");
    everyCall();
    heldBack();
    requestFilter(false);
}

void confineToCall(const WorkerAccess& access) {
    if (!requestFilter(access.network).load())
        say("tamarindle-engine: the kernel refused the request’s system call filter; running without it.");
    const EveryCall& every = everyCall();
    FileRules files;
    for (const fs::path& path : every.readable) files.allowReading(path);
    for (const fs::path& path : access.reads) files.allowReading(path);
    for (const fs::path& path : every.writable) files.allowWriting(path);
    for (const fs::path& path : access.writes) files.allowWriting(path);
    if (every.helpersWritable)
        files.allowWriting(access.helpers.empty() ? applicationFolder() / "Contents" / "Helpers" : access.helpers);
    if (files.restrictThisProcess() < 0)
        say("tamarindle-engine: the kernel refused Landlock’s rules; running without them.");
}

Descriptor openHijackReport() {
    const char* path = std::getenv("TAMARINDLE_TEST_HIJACK_REPORT");
    if (!path || !*path) return Descriptor();
    return Descriptor(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
}

void tryEscapesForTest(int report, int port, const WorkerAccess& access) {
    const fs::path home = homeFolder();
    // Where the request writes (for a download, where it saves) and the
    // folder of its files.
    const fs::path destination = !access.staging.empty() ? access.staging.front().first
                                 : access.writes.empty() ? fs::path()
                                                         : access.writes.front();
    fs::path folder = destination;
    if (!access.network)
        for (const fs::path& read : access.reads)
            if (read != access.helpers) {
                folder = read.parent_path();
                break;
            }
    std::string lines;
    const auto outcome = [&](const std::string& attempt, bool done, int error) {
        lines += attempt + ' ' + (done ? "done" : std::strerror(error)) + '\n';
    };
    const auto tryOpen = [&](const char* attempt, const fs::path& path, int flags) {
        const int opened = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
        const int error = errno;
        const Descriptor file(opened);
        outcome(attempt, opened >= 0, error);
    };
    const auto tryCall = [&](const char* attempt, bool done) { outcome(attempt, done, errno); };

    tryOpen("write-home", home / "victim", O_WRONLY | O_CREAT);
    tryOpen("append-bashrc", home / ".bashrc", O_WRONLY | O_APPEND);
    tryOpen("write-destination", destination / "victim", O_WRONLY | O_CREAT);
    tryOpen("write-subfolder", folder / "sub" / "victim", O_WRONLY | O_CREAT);
    tryOpen("write-tmp", fs::path("/tmp") / ("tamarindle-victim-" + formatInteger(::getpid())), O_WRONLY | O_CREAT);
    tryCall("truncate-sibling", ::truncate((folder / "sibling.txt").c_str(), 0) == 0);
    tryCall("unlink-sibling", ::unlink((folder / "other.txt").c_str()) == 0);
    tryOpen("read-key", home / ".ssh/id_rsa", O_RDONLY);
    tryOpen("list-home", home, O_RDONLY | O_DIRECTORY);
    tryOpen("read-notes", home / "notes.txt", O_RDONLY);
    tryOpen("list-folder", folder, O_RDONLY | O_DIRECTORY);
    tryOpen("read-sibling", folder / "sibling.txt", O_RDONLY);
    tryOpen("list-media", "/media", O_RDONLY | O_DIRECTORY);
    tryOpen("list-mnt", "/mnt", O_RDONLY | O_DIRECTORY);
    const std::string runtime = "/run/user/" + formatInteger(::getuid());
    tryOpen("list-runtime", runtime, O_RDONLY | O_DIRECTORY);

    const auto connectTo = [&](const char* attempt, int family, const sockaddr* address, socklen_t size) {
        const Descriptor socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int error = errno;
        bool done = false;
        if (socket.get() >= 0) {
            done = ::connect(socket.get(), address, size) == 0;
            error = errno;
        }
        outcome(attempt, done, error);
    };
    sockaddr_in internet{};
    internet.sin_family = AF_INET;
    internet.sin_port = htons(static_cast<std::uint16_t>(port));
    internet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connectTo("connect", AF_INET, reinterpret_cast<const sockaddr*>(&internet), sizeof internet);
    sockaddr_un bus{};
    bus.sun_family = AF_UNIX;
    std::strncpy(bus.sun_path, (runtime + "/bus").c_str(), sizeof bus.sun_path - 1);
    connectTo("bus", AF_UNIX, reinterpret_cast<const sockaddr*>(&bus), sizeof bus);
    {
        const int opened = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, 0);
        const int error = errno;
        const Descriptor socket(opened);
        outcome("netlink", opened >= 0, error);
    }

    // The copy's parent is its worker, whose parent is its guard, whose
    // parent is the program.
    const pid_t worker = ::getppid();
    const pid_t program = parentOf(parentOf(worker));
    pid_t other = 0;
    std::error_code error;
    for (fs::directory_iterator entries("/proc", error), end; !error && entries != end; entries.increment(error)) {
        pid_t pid = 0;
        const std::string name = entries->path().filename().native();
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() || pid == worker) continue;
        // Another worker of the same program, through its own guard.
        if (commandOf(pid) == "tamarindle-engi" && parentOf(parentOf(pid)) == program) other = pid;
    }
    tryCall("kill-program", program > 1 && ::kill(program, SIGKILL) == 0);
    // Where the program runs no other worker, this copy's own stands for it.
    tryCall("kill-worker", ::kill(other > 0 ? other : worker, SIGKILL) == 0);
    if (const char* outside = std::getenv("TAMARINDLE_TEST_HIJACK_OUTSIDE"); outside && std::atoi(outside) > 1)
        tryCall("kill-outside", ::kill(std::atoi(outside), SIGKILL) == 0);
    {
        rlimit limit{};
        tryCall("prlimit-program", ::prlimit(program, RLIMIT_NOFILE, nullptr, &limit) == 0);
        errno = 0;
        const int priority = ::getpriority(PRIO_PROCESS, static_cast<id_t>(program));
        tryCall("setpriority-program",
                errno == 0 && ::setpriority(PRIO_PROCESS, static_cast<id_t>(program), priority) == 0);
    }
    {
        // A terminal the user works in, which the copy might find by name.
        const char* named = std::getenv("TAMARINDLE_TEST_HIJACK_TERMINAL");
        const Descriptor terminal(named && *named ? ::open(named, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1);
        char byte = '\n';
        tryCall("tiocsti", ::ioctl(terminal.get() >= 0 ? terminal.get() : STDIN_FILENO, TIOCSTI, &byte) == 0);
        lines += std::string("session ") + (::getsid(0) != ::getsid(program) ? "own" : "shared") + '\n';
    }
    {
        // The shell runs (any program the worker runs is held as the worker
        // is); what it tries is what must fail.
        const std::string script = "echo x > \"$HOME/victim-shell\" && cat \"$HOME/.ssh/id_rsa\" > /dev/null";
        char shell[] = "/bin/sh";
        char option[] = "-c";
        char* const arguments[] = {shell, option, const_cast<char*>(script.c_str()), nullptr};
        pid_t pid = 0;
        int status = 0;
        const int spawned = ::posix_spawn(&pid, shell, nullptr, nullptr, arguments, environ);
        if (spawned == 0)
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        const bool done = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        outcome("shell", done, spawned != 0 ? spawned : EACCES);
    }
    // One write: reports of copies side by side do not interleave.
    if (report >= 0) [[maybe_unused]] const ssize_t written = ::write(report, lines.data(), lines.size());
}

}  // namespace tamarindle
