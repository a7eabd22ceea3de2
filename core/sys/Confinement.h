#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Descriptor.h"

namespace tamarindle {

// What a process that reads hostile files may still do, narrowed by the
// kernel: a library exploited by such a file runs its code with these limits,
// and every program the process starts inherits them. Each call only ever
// narrows further; nothing can widen them again.

// The Landlock ABI this kernel offers; 0 when it offers none (too old, or
// turned off at boot).
int landlockAbi() noexcept;

// The first Landlock ABI that scopes signals and abstract local sockets to
// the confined process and what it starts.
constexpr int kLandlockScopesAbi = 6;

// One line for the program's log: which of the layers below this kernel
// applies to an engine worker (no new privileges, the system call filter,
// Landlock and its ABI), and why one does not.
std::string confinementSummary();

// A system call filter compiled once and loaded as often as needed: a process
// that forks copies which each load it compiles it before it forks.
class SystemCallFilter {
public:
    // What forbidIntrusion loads. Empty when the filter cannot be compiled.
    static SystemCallFilter refusingIntrusion() noexcept;
    // What a process that reads one request's files loads, each refusal
    // EPERM unless said: every new socket (EACCES), or with `network` all
    // but TCP/IP's (AF_INET, AF_INET6) — the local sockets through which the
    // session bus or another service of the user's would run commands
    // outside these limits, and the kernel's own (netlink); connected pairs
    // (socketpair) stay. Limits and priorities set on any process but itself
    // (prlimit64 of a pid other than 0, setpriority other than of
    // PRIO_PROCESS 0), and input pushed into a terminal (TIOCSTI,
    // TIOCLINUX). With `unsignalled`, where Landlock cannot scope signals:
    // signals and pidfds to those processes and their groups, to every
    // process at once (kill(-1)), and through pidfd_send_signal, whose
    // target no filter can read.
    static SystemCallFilter forRequest(bool network, const std::vector<pid_t>& unsignalled) noexcept;

    bool empty() const noexcept { return program_.empty(); }
    // No new privileges, then the filter, for this process and all it
    // starts. False when the filter is empty or the kernel refused it.
    bool load() const noexcept;

private:
    std::vector<sock_filter> program_;
};

// No new privileges (set-user-ID programs run without theirs), and a filter
// that refuses, with EPERM, what no conversion needs and what reaches beyond
// the process: tracing or reading other processes (ptrace,
// process_vm_readv/writev, pidfd_getfd), new namespaces (unshare, setns,
// clone with namespace flags), the kernel keyrings, BPF, perf events,
// userfaultfd, and io_uring (whose operations seccomp never sees). clone3,
// whose flags a filter cannot read, answers ENOSYS, on which the C library
// uses clone. False when the kernel refused the filter.
bool forbidIntrusion() noexcept;

// Where a process may read and write, by hierarchy: each path opens a rule
// for everything beneath it (or for that one file).
struct FileAccess {
    // Read only; programs in them may run.
    std::vector<std::filesystem::path> readable;
    // Read, write, make and remove.
    std::vector<std::filesystem::path> writable;
};

// Restricts this process to `access` with Landlock, as far as the kernel's
// ABI goes; paths that do not exist are left out. The ABI applied, 0 when the
// kernel has no Landlock (the process then runs unrestricted); -1 when the
// kernel refused the restriction.
int confineFiles(const FileAccess& access) noexcept;

// The rules confineFiles applies, taken one path at a time from wherever
// the caller keeps them, with no list to gather first.
class FileRules {
public:
    FileRules() noexcept;

    // As FileAccess::readable and FileAccess::writable.
    void allowReading(const std::filesystem::path& path) noexcept;
    void allowWriting(const std::filesystem::path& path) noexcept;
    // Restricts this process to the rules allowed so far and, where the ABI
    // has the scopes, to signalling and reaching abstract local sockets only
    // within what it starts from now on; returns as confineFiles does.
    int restrictThisProcess() noexcept;

private:
    int abi_ = 0;
    std::uint64_t handled_ = 0;
    Descriptor ruleset_;
};

// Every folder a process may read outside the user's home: the root's
// entries, and at each level down to `home`, the entries beside it; the root
// itself when `home` is empty, relative or the root.
std::vector<std::filesystem::path> systemFolders(const std::filesystem::path& home);
// The same leaving out each of `leftOut` (those that are not absolute, or
// the root, leave out nothing).
std::vector<std::filesystem::path> systemFolders(const std::vector<std::filesystem::path>& leftOut);

}  // namespace tamarindle
