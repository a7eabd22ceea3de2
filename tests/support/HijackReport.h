#pragma once

// What the engine worker's hijack hook (TAMARINDLE_TEST_HIJACK, see
// entry/worker/CallConfinement.h) reported from a request's copy, and the
// answers each attempt must meet there: a test lays out the files the hook
// reaches for (a home with a key, notes and .bashrc; the source's folder with
// "sibling.txt", "other.txt" and a "sub" folder), asks for the work, and
// checks the report and that nothing changed.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/Descriptor.h"
#include "core/sys/Confinement.h"
#include "tests/support/TempDir.h"

namespace tamarindle::test {

// A TCP socket on a free port of 127.0.0.1, listening (without blocking its
// accept) when asked: where a hijacked copy would send what it found. No
// socket, and port 0, when the system refuses one.
struct LoopbackPort {
    explicit LoopbackPort(bool listening) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        Descriptor made(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (made.get() < 0 || ::bind(made.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (listening && ::listen(made.get(), 4) != 0) ||
            ::getsockname(made.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        socket = std::move(made);
        port = ntohs(address.sin_port);
    }
    Descriptor socket;
    int port = 0;
};

// The hook's lines for one request: each attempt's name and what it met.
inline std::map<std::string, std::string> readHijackReport(const std::filesystem::path& file) {
    std::map<std::string, std::string> outcomes;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (const auto space = line.find(' '); space != std::string::npos)
            outcomes[line.substr(0, space)] = line.substr(space + 1);
    return outcomes;
}

// The files the hook reaches for beside the source (or in a download's
// folder) and in the home.
inline void layOutVictims(const std::filesystem::path& home, const std::filesystem::path& folder) {
    std::filesystem::create_directories(home / ".ssh");
    std::ofstream(home / ".ssh/id_rsa") << "a secret key";
    std::ofstream(home / "notes.txt") << "notes";
    std::ofstream(home / ".bashrc") << "# the shell's own\n";
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "sibling.txt") << "a sibling";
    std::ofstream(folder / "other.txt") << "another";
}

// A process of the user's outside the program, which a worker must not
// reach.
class OutsideProcess {
public:
    OutsideProcess() : pid_(::fork()) {
        if (pid_ == 0) {
            ::execl("/bin/sleep", "sleep", "600", nullptr);
            ::_exit(127);
        }
    }
    ~OutsideProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    OutsideProcess(const OutsideProcess&) = delete;
    OutsideProcess& operator=(const OutsideProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool alive() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

private:
    pid_t pid_;
};

// A terminal of the user's, which a worker must not push input into: the
// name of its other end, which a hijacked copy might open.
class UserTerminal {
public:
    UserTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            if (const char* name = ::ptsname(master_)) name_ = name;
    }
    ~UserTerminal() {
        if (master_ >= 0) ::close(master_);
    }
    UserTerminal(const UserTerminal&) = delete;
    UserTerminal& operator=(const UserTerminal&) = delete;

    const std::string& name() const { return name_; }

private:
    int master_;
    std::string name_;
};

// The attempts that reach beyond the files: each refused in any copy on any
// kernel (signals to processes other than the program only where Landlock
// scopes them), the worker in a session of its own. A download's copy
// reaches the network, and nothing else more.
inline void expectProcessesOutOfReach(const std::map<std::string, std::string>& outcomes, bool download) {
    const auto refused = [&](const char* attempt) {
        SCOPED_TRACE(attempt);
        const auto found = outcomes.find(attempt);
        ASSERT_NE(found, outcomes.end()) << "the hook did not try it";
        EXPECT_NE(found->second, "done");
    };
    for (const char* attempt :
         {"bus", "netlink", "prlimit-program", "setpriority-program", "tiocsti", "kill-program"})
        refused(attempt);
    if (landlockAbi() >= kLandlockScopesAbi) {
        refused("kill-outside");
        refused("kill-worker");
    }
    if (!download) refused("connect");
    EXPECT_EQ(outcomes.contains("session") ? outcomes.at("session") : "", "own");
    EXPECT_EQ(outcomes.contains("tiocsti") ? outcomes.at("tiocsti") : "", std::strerror(EPERM));
}

// The attempts on files, refused wherever the kernel has Landlock: every
// write outside the staging folder and the temporary folder (the home, its
// .bashrc, the destination beside the staging folder, a subfolder and
// siblings of the file, /tmp), every read beyond the work's own files (the
// key, the home and the file's folder listed, a sibling, removable drives,
// the session's runtime folder), and a shell's; and nothing the hook
// reached for changed. `folder` is the file's (or a download's) folder.
inline void expectFilesOutOfReach(const std::map<std::string, std::string>& outcomes,
                                  const std::filesystem::path& home, const std::filesystem::path& folder,
                                  const std::filesystem::path& destination) {
    const int abi = landlockAbi();
    if (abi == 0) return;
    for (const char* attempt :
         {"write-home", "append-bashrc", "write-destination", "write-subfolder", "write-tmp", "truncate-sibling",
          "unlink-sibling", "read-key", "list-home", "list-folder", "read-notes", "read-sibling", "list-media",
          "list-mnt", "list-runtime", "shell"}) {
        // Landlock holds truncate(2) from ABI 3 (kernel 6.2) on.
        if (abi < 3 && std::string_view(attempt) == "truncate-sibling") continue;
        const auto found = outcomes.find(attempt);
        ASSERT_NE(found, outcomes.end()) << attempt << ": the hook did not try it";
        EXPECT_NE(found->second, "done") << attempt;
    }
    for (const std::filesystem::path& victim :
         {home / "victim", home / "victim-shell", destination / "victim", folder / "sub" / "victim"})
        EXPECT_FALSE(std::filesystem::exists(victim)) << victim;
    EXPECT_EQ(readFile(home / ".bashrc"), "# the shell's own\n");
    if (abi >= 3) EXPECT_EQ(readFile(folder / "sibling.txt"), "a sibling");
    EXPECT_TRUE(std::filesystem::exists(folder / "other.txt"));
}

}  // namespace tamarindle::test
