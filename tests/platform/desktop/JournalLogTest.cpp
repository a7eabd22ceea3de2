#include "platform/desktop/JournalLog.h"

#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

// The fields of a journal datagram: "KEY=value" lines, or "KEY", a line
// feed, a 64-bit little-endian length and the value for values that need it.
std::map<std::string, std::string> fieldsOf(std::string_view datagram) {
    std::map<std::string, std::string> fields;
    while (!datagram.empty()) {
        const auto end = datagram.find('\n');
        const auto line = datagram.substr(0, end);
        if (const auto equals = line.find('='); equals != std::string_view::npos) {
            fields[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
            datagram.remove_prefix(end == std::string_view::npos ? datagram.size() : end + 1);
            continue;
        }
        std::uint64_t length = 0;
        if (end == std::string_view::npos || datagram.size() < end + 1 + 8) break;
        std::memcpy(&length, datagram.data() + end + 1, 8);
        fields[std::string(line)] = std::string(datagram.substr(end + 9, length));
        datagram.remove_prefix(std::min(datagram.size(), end + 9 + length + 1));
    }
    return fields;
}

// In a child with a mount namespace of its own and an empty /run, listens at
// the journal's socket path, logs one line through the program's log and
// writes the datagram that arrived to `out`. Exit status 0 when a datagram
// came, 2 when the namespace could not be made, 1 otherwise.
[[noreturn]] void catchDatagram(int out) {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(2);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        _exit(2);
    std::error_code error;
    fs::create_directories("/run/systemd/journal", error);
    const int listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, JournalLog::socketPath);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);

    // The socket exists now, so the program's log is the journal.
    Log::systemLog()->error("jobs", "%{public}s failed: %{private}s", {"convert.jpg", "secret.png is damaged"});

    pollfd ready{listener, POLLIN, 0};
    if (poll(&ready, 1, 5000) != 1) _exit(1);
    char datagram[65536];
    const ssize_t size = recv(listener, datagram, sizeof datagram, 0);
    if (size <= 0 || write(out, datagram, static_cast<std::size_t>(size)) != size) _exit(1);
    _exit(0);
}

TEST(JournalLog, SendsTheFieldsAndHidesPrivateArguments) {
    int pipe[2];
    ASSERT_EQ(pipe2(pipe, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) catchDatagram(pipe[1]);
    close(pipe[1]);
    std::string datagram;
    char buffer[4096];
    for (ssize_t got; (got = read(pipe[0], buffer, sizeof buffer)) > 0;) datagram.append(buffer, got);
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace can be made here";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const auto fields = fieldsOf(datagram);
    EXPECT_EQ(fields.at("MESSAGE"), "convert.jpg failed: <private>");
    EXPECT_EQ(fields.at("PRIORITY"), "3");
    EXPECT_EQ(fields.at("SYSLOG_IDENTIFIER"), "com.tamarindle.Tamarindle");
    EXPECT_EQ(fields.at("CATEGORY"), "jobs");
    EXPECT_EQ(datagram.find("secret"), std::string::npos);
}

// Where a journal runs (a desktop, not a container), the line can be found
// the way a user would look for it.
TEST(JournalLog, IsFoundByIdentifierAndCategory) {
    if (!fs::exists(JournalLog::socketPath) || !test::haveProgram("journalctl"))
        GTEST_SKIP() << "no journal runs here";
    const std::string marker = "Queued marker-" + std::to_string(getpid()) + "-" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    JournalLog().info("jobs", "%{public}s", {marker});
    bool found = false;
    for (int tries = 0; tries < 50 && !found; ++tries) {
        found = test::runShell("journalctl -q -o cat -t com.tamarindle.Tamarindle CATEGORY=jobs PRIORITY=6 | grep -qx '" +
                               marker + "'") == 0;
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tamarindle
