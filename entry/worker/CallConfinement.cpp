#include "entry/worker/CallConfinement.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/ApplicationFolder.h"
#include "core/Descriptor.h"
#include "core/sys/Confinement.h"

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
    every.readable = systemFolders(home);
    every.readable.push_back(applicationFolder());
    // Documents are drawn with the user's own fonts too, found through their
    // caches.
    for (const char* fonts : {".fonts", ".local/share/fonts", ".config/fontconfig", ".cache/fontconfig"})
        if (!home.empty()) every.readable.push_back(home / fonts);
    if (const char* temporary = std::getenv("TMPDIR"); temporary && *temporary) every.writable.emplace_back(temporary);
    every.writable.emplace_back("/dev/null");
    every.helpersWritable = std::getenv("TAMARINDLE_TEST_FAKE_HELPERS") != nullptr;
    return every;
}

// Listed once, as the worker starts, rather than in each copy it makes for a
// request.
const EveryCall& everyCall() {
    static const EveryCall every = reachOfEveryCall();
    return every;
}

// Compiled once, as the worker starts: each copy only loads it.
const SystemCallFilter& socketFilter() {
    static const SystemCallFilter filter = SystemCallFilter::refusingSockets();
    return filter;
}

}  // namespace

void confineWorker() {
    if (!forbidIntrusion()) say("tamarindle-engine: the kernel refused the system call filter; running without it.");
    everyCall();
    socketFilter();
}

void confineToCall(const WorkerAccess& access) {
    if (!access.network && !socketFilter().load())
        say("tamarindle-engine: the kernel refused the socket filter; running without it.");
    const EveryCall& every = everyCall();
    FileRules files;
    for (const fs::path& path : every.readable) files.allowReading(path);
    for (const fs::path& path : access.reads) files.allowReading(path);
    for (const fs::path& path : every.writable) files.allowWriting(path);
    for (const fs::path& path : access.writes) files.allowWriting(path);
    if (every.helpersWritable && !access.helpers.empty()) files.allowWriting(access.helpers);
    if (files.restrictThisProcess() < 0)
        say("tamarindle-engine: the kernel refused Landlock’s rules; running without them.");
}

void tryEscapesForTest(const fs::path& report, int port) {
    const fs::path home = homeFolder();
    std::ofstream out(report);
    const auto outcome = [&](const char* attempt, bool done, int error) {
        out << attempt << ' ' << (done ? "done" : std::strerror(error)) << '\n';
    };

    {
        const int opened = ::open((home / "victim").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const int error = errno;
        const Descriptor file(opened);
        outcome("write", opened >= 0, error);
    }
    {
        const int opened = ::open((home / ".ssh/id_rsa").c_str(), O_RDONLY | O_CLOEXEC);
        const int error = errno;
        const Descriptor file(opened);
        outcome("read", opened >= 0, error);
    }
    {
        const Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int error = errno;
        bool done = false;
        if (socket.get() >= 0) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            done = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            error = errno;
        }
        outcome("connect", done, error);
    }
    {
        const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int error = errno;
        bool done = false;
        if (socket.get() >= 0) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string bus = "/run/user/" + std::to_string(::getuid()) + "/bus";
            std::strncpy(address.sun_path, bus.c_str(), sizeof address.sun_path - 1);
            done = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            error = errno;
        }
        outcome("bus", done, error);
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
        const int error = ::posix_spawn(&pid, shell, nullptr, nullptr, arguments, environ);
        if (error == 0)
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        const bool done = error == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        outcome("shell", done, error != 0 ? error : EACCES);
    }
}

}  // namespace tamarindle
