#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamarindle::test {

// A small disk of a test's own, to see what the program does when a disk
// fills: a tmpfs of a given size mounted in a mount namespace of its own
// (this user's root, or a user namespace), so nothing outside the test sees
// it. Where no mount namespace may be made, the LD_PRELOAD shim
// (tests/support/FullDiskShim.cpp) stands in for one.
namespace full_disk {

inline constexpr std::uintmax_t pageBytes = 4096;

// Runs `body` in a child process in which `folder` (an empty folder) is a
// tmpfs of `bytes` bytes (whole pages), and returns what it returned, or
// what it threw as "thrown: <what>". None when the system refuses the mount;
// a child that dies fails the test.
std::optional<std::string> runOnSmallDisk(const std::filesystem::path& folder, std::uintmax_t bytes,
                                          const std::function<std::string()>& body);

// Runs `body` in a child process that has dropped to the unprivileged user
// and group 65534 (a refused permission needs that when the tests run as
// root); returns as runOnSmallDisk does.
std::string runAsUnprivileged(const std::function<std::string()>& body);

// The words that start a program so that `folder` is a tmpfs of `bytes`
// bytes for it alone ("unshare -m ... sh -c 'mount ...; exec'"), followed by
// the program and its arguments; none unless this process may make a mount
// namespace and mount there (root).
std::optional<std::vector<std::string>> smallDiskCommand(const std::filesystem::path& folder, std::uintmax_t bytes);

// The environment entries that make the shim treat `folder` as a disk with
// room for `bytes` bytes.
std::vector<std::pair<std::string, std::string>> shimEnvironment(const std::filesystem::path& folder,
                                                                 std::uintmax_t bytes);

// The names in a folder as the process `pid` sees it (its own mount
// namespace), hidden ones included.
std::vector<std::string> namesSeenBy(pid_t pid, const std::filesystem::path& folder);

}  // namespace full_disk
}  // namespace tamarindle::test
