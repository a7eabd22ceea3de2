/*
 * Gives tests a disk that fills up or a user without rights, and leaves the test process itself
 * unchanged. Test code runs in a forked child that first prepares its surroundings, then sends its
 * result back through a pipe as a string. Whole programs get either a command prefix that mounts a
 * tmpfs for them alone or environment entries that load a shim. A setup that the system refuses is
 * kept apart from a failure, so a caller can choose another way.
 */
#include "tests/support/FullDisk.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/BuildPaths.h"

namespace tamarindle::test::full_disk {

namespace {

namespace fs = std::filesystem;

// What a child writes when its setup was refused.
constexpr char kRefused = '\x01';

// The text must go out in one write, because the kernel accepts a single write to an id map.
bool writeTo(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

// A quote inside the word closes the quoting, adds an escaped quote and opens it again: a'b
// becomes 'a'\''b'.
std::string quotedWord(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// A mount namespace of this process's own: as root, or else inside a user
// namespace where this user is root.
bool ownMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        // The ids are read before the user namespace is entered, since inside it they show as the
        // overflow id until the maps are written.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // Without privileges outside, setgroups has to be denied before the kernel accepts a gid
        // map. A map of "0 1000 1" makes outside user 1000 root inside, for one id.
        if (!writeTo("/proc/self/setgroups", "deny") ||
            !writeTo("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeTo("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    // Mounts made here stay here.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Runs the body in a forked child after `setup` (which may refuse) and
// returns what the body returned; kRefused alone when `setup` refused.
std::string inChild(const std::function<bool()>& setup, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    // The child has a copy of the test's memory, so an assertion that fails in it is not counted
    // here; the body has to return what it found.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string result(1, kRefused);
        if (setup()) {
            try {
                result = body();
            } catch (const std::exception& error) {
                result = std::string("thrown: ") + error.what();
            }
        }
        // A pipe may take less than asked, so the rest is sent in further rounds. The child leaves
        // by _exit, which keeps the exit handlers and buffered output copied by the fork from
        // running twice.
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t count = ::write(fds[1], result.data() + done, result.size() - done);
            if (count <= 0) ::_exit(3);
            done += static_cast<std::size_t>(count);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[4096];
    // Reads to the end before waiting for the child: a result larger than the pipe holds would
    // otherwise block both sides. The end comes only because this process has closed its own
    // writing end.
    for (;;) {
        const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        result.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;
    return result;
}

}  // namespace

std::optional<std::string> runOnSmallDisk(const fs::path& folder, std::uintmax_t bytes,
                                          const std::function<std::string()>& body) {
    const std::string result = inChild(
        [&] {
            // For two pages this gives "size=8192,mode=0755". The mount goes away with the child,
            // the last process in its namespace.
            const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
            return ownMountNamespace() &&
                   ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        },
        body);
    // The marker alone means refused, so a body must not return just that byte; an empty string is
    // an ordinary result.
    if (result == std::string(1, kRefused)) return std::nullopt;
    return result;
}

std::string runAsUnprivileged(const std::function<std::string()>& body) {
    return inChild(
        [] {
            if (::geteuid() != 0) return true;
            // The user id goes last, because the right to change groups is lost with it.
            return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        },
        body);
}

std::optional<std::vector<std::string>> smallDiskCommand(const fs::path& folder, std::uintmax_t bytes) {
    // A user namespace would do for the mount, but not for the session bus:
    // a program in one tells the bus a user it does not know.
    if (::geteuid() != 0) return std::nullopt;
    // The folder reaches sh as $0, so the script never parses its characters as shell code.
    const std::string mount =
        "mount -t tmpfs -o size=" + std::to_string(bytes) + ",mode=0755 tmpfs \"$0\"";
    // A trial mount in a namespace that ends with the command, to learn whether the real one would
    // work. Quoting is needed here because this is one shell line, while the result below is a
    // list of words.
    if (runShell("unshare -m --propagation private -- sh -c " + quotedWord(mount) + " " + quotedWord(folder.native()) +
                 " 2>/dev/null") != 0)
        return std::nullopt;
    return std::vector<std::string>{"unshare", "-m",        "--propagation", "private", "--",
                                    "sh",      "-c",        mount + " && exec \"$@\"", folder.native()};
}

// The shim compares the folder plus a slash with the target of /proc/self/fd links, so the folder
// must be absolute, free of symbolic links and without a trailing slash.
std::vector<std::pair<std::string, std::string>> shimEnvironment(const fs::path& folder, std::uintmax_t bytes) {
    std::vector<std::pair<std::string, std::string>> environment{
        {"LD_PRELOAD", TAMARINDLE_FULL_DISK_SHIM},
        {"TAMARINDLE_FULL_DISK_FOLDER", folder.native()},
        {"TAMARINDLE_FULL_DISK_BYTES", std::to_string(bytes)}};
#if defined(__SANITIZE_ADDRESS__)
    // A preloaded library comes before the sanitizer's runtime, which the
    // runtime refuses unless told that the order is meant.
    const char* options = std::getenv("ASAN_OPTIONS");
    // Options already set are kept in front, separated by a colon.
    environment.emplace_back("ASAN_OPTIONS", std::string(options && *options ? options + std::string(":") : "") +
                                                 "verify_asan_link_order=0");
#endif
    return environment;
}

std::vector<std::string> namesSeenBy(pid_t pid, const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The root link leads into the process's own mount namespace. The leading slash is dropped
    // because joining an absolute path would replace everything before it: process 42 and /tmp/x
    // give /proc/42/root/tmp/x.
    const fs::path seen = fs::path("/proc") / std::to_string(pid) / "root" / folder.relative_path();
    for (const auto& entry : fs::directory_iterator(seen, error)) names.push_back(entry.path().filename().string());
    if (error) ADD_FAILURE() << "cannot list " << seen << ": " << error.message();
    return names;
}

}  // namespace tamarindle::test::full_disk
