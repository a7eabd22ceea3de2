#include "core/sys/Confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <system_error>

#include "core/Descriptor.h"
#include "core/NumberFormat.h"

// The kernel's own values, which older headers lack.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif
#ifndef TIOCLINUX
#define TIOCLINUX 0x541C
#endif

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kReadRights =
    LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_EXECUTE;
// What a rule on a file rather than a folder may hold.
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;

// Every file right of the first ABI, and of later ones those this process
// must be granted to write: linking and renaming between folders (2) and
// truncating (3). Device ioctls (5) stay as they were: the process opens no
// device it could not open otherwise.
std::uint64_t handledRights(int abi) {
    std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    return rights;
}

// Allows `rights` beneath the path (as far as a file may hold them, for a
// file); a path that cannot be opened is left out.
void allow(int ruleset, const fs::path& path, std::uint64_t rights) {
    // Most paths are folders: opened as one, they need no look at what
    // they are.
    Descriptor file(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno != ENOTDIR) return;
        file = Descriptor(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (file.get() < 0) return;
        rights &= kFileRights;
    }
    landlock_path_beneath_attr rule{.allowed_access = rights, .parent_fd = file.get()};
    ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
}

// The kernel's ruleset attributes as of the scopes, which older headers
// lack; the kernel reads as much of it as the size given says.
struct RulesetAttributes {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};

bool setNoNewPrivileges() { return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0; }

// The program libseccomp compiled for the filter (what seccomp_load would
// load), which this version hands out only through a file.
std::vector<sock_filter> exported(scmp_filter_ctx filter) {
    const Descriptor file(::memfd_create("seccomp", MFD_CLOEXEC));
    if (file.get() < 0 || ::seccomp_export_bpf(filter, file.get()) != 0) return {};
    const off_t size = ::lseek(file.get(), 0, SEEK_END);
    if (size <= 0 || size % sizeof(sock_filter) != 0 ||
        size / sizeof(sock_filter) > std::numeric_limits<unsigned short>::max())
        return {};
    std::vector<sock_filter> program(size / sizeof(sock_filter));
    if (::pread(file.get(), program.data(), size, 0) != size) return {};
    return program;
}

// Compiles a filter that allows everything but what `refuse` adds to it;
// empty when it cannot.
template <typename Refuse>
std::vector<sock_filter> compile(Refuse refuse) noexcept {
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) return {};
    std::vector<sock_filter> program;
    try {
        if (refuse(filter)) program = exported(filter);
    } catch (...) {
        program.clear();
    }
    ::seccomp_release(filter);
    return program;
}

bool refuse(scmp_filter_ctx filter, const char* name, int error) {
    const int number = ::seccomp_syscall_resolve_name(name);
    // A call this architecture does not have cannot be made either.
    if (number == __NR_SCMP_ERROR) return true;
    return ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(error), number, 0) == 0;
}

// Refuses the call with EPERM when its argument `index`, read as the 32-bit
// int the kernel reads (whatever a caller puts in the upper half), is
// `value`.
bool refuseWhen(scmp_filter_ctx filter, const char* name, unsigned index, std::int32_t value) {
    const int number = ::seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR) return true;
    const scmp_arg_cmp compare{index, SCMP_CMP_MASKED_EQ, 0xffffffffULL, static_cast<std::uint32_t>(value)};
    return ::seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), number, 1, &compare) == 0;
}

// The same unless the argument is 0 (the caller itself), as a whole
// register: a pid or "which" with upper bits set is refused too.
bool refuseUnlessZero(scmp_filter_ctx filter, const char* name, unsigned index) {
    const int number = ::seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR) return true;
    const scmp_arg_cmp compare{index, SCMP_CMP_NE, 0, 0};
    return ::seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), number, 1, &compare) == 0;
}

// Every new socket but TCP/IP's, by the whole register: below AF_INET,
// between it and AF_INET6, above AF_INET6 (upper bits set included), so
// that only 2 and 10 pass.
bool refuseAllButInternet(scmp_filter_ctx filter) {
    const auto refuseFamilies = [&](scmp_compare compare, std::uint64_t value) {
        const scmp_arg_cmp family{0, compare, value, 0};
        return ::seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 1, &family) == 0;
    };
    if (!refuseFamilies(SCMP_CMP_LT, AF_INET) || !refuseFamilies(SCMP_CMP_GT, AF_INET6)) return false;
    for (std::uint64_t family = AF_INET + 1; family < AF_INET6; ++family)
        if (!refuseFamilies(SCMP_CMP_EQ, family)) return false;
    return true;
}

// Signals, queued signals and pidfds aimed at any of `unsignalled` or their
// groups, or at every process at once.
bool refuseSignalsTo(scmp_filter_ctx filter, const std::vector<pid_t>& unsignalled) {
    std::vector<std::int32_t> targets{-1};
    for (const pid_t pid : unsignalled) {
        targets.push_back(pid);
        targets.push_back(-pid);
        if (const pid_t group = ::getpgid(pid); group > 1) targets.push_back(-group);
    }
    for (const std::int32_t target : targets) {
        for (const char* name : {"kill", "rt_sigqueueinfo", "tgkill", "rt_tgsigqueueinfo"})
            if (!refuseWhen(filter, name, 0, target)) return false;
        if (target > 0 && (!refuseWhen(filter, "tkill", 0, target) || !refuseWhen(filter, "pidfd_open", 0, target)))
            return false;
    }
    return refuse(filter, "pidfd_send_signal", EPERM);
}

// The folders of `level` that hold none of `leftOut`, walking down into
// those that hold one.
void collectFolders(const fs::path& level, const std::vector<fs::path>& leftOut, std::vector<fs::path>& folders) {
    std::error_code error;
    for (fs::directory_iterator entries(level, error), end; !error && entries != end; entries.increment(error)) {
        const fs::path& entry = entries->path();
        bool excluded = false;
        bool holdsOne = false;
        for (const fs::path& path : leftOut) {
            if (path == entry) excluded = true;
            else if (std::mismatch(entry.begin(), entry.end(), path.begin(), path.end()).first == entry.end())
                holdsOne = true;
        }
        if (excluded) continue;
        if (holdsOne) collectFolders(entry, leftOut, folders);
        else folders.push_back(entry);
    }
}

}  // namespace

int landlockAbi() noexcept {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

std::string confinementSummary() {
    std::string line = "Engine workers run with no_new_privs";
    // A filter argument of null is refused with EFAULT by a kernel that has
    // seccomp filters, with EINVAL by one that has not.
    const bool filters = ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, nullptr, 0, 0) != 0 && errno == EFAULT;
    line += filters ? ", a seccomp filter" : ", no seccomp filter (this kernel has no seccomp filters)";
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    const int error = errno;
    if (abi > 0) {
        line += " and Landlock ABI " + formatInteger(abi);
        line += abi >= kLandlockScopesAbi ? " with its signal and abstract socket scopes"
                                          : " (without scopes: the seccomp filter holds back signals)";
    } else {
        line += error == EOPNOTSUPP ? " and no Landlock (turned off at boot): files are not confined"
                                    : " and no Landlock (this kernel has none): files are not confined";
    }
    return line + ".";
}

SystemCallFilter SystemCallFilter::refusingIntrusion() noexcept {
    SystemCallFilter made;
    made.program_ = compile([](scmp_filter_ctx filter) {
        for (const char* name :
             {"process_vm_readv", "process_vm_writev", "pidfd_getfd", "unshare", "setns", "keyctl", "add_key",
              "request_key", "bpf", "perf_event_open", "userfaultfd", "io_uring_setup", "io_uring_enter",
              "io_uring_register"})
            if (!refuse(filter, name, EPERM)) return false;
#ifndef TAMARINDLE_SANITIZED
        // The leak checker of a sanitized build stops the process's threads
        // with ptrace as it exits.
        if (!refuse(filter, "ptrace", EPERM)) return false;
#endif
        for (const unsigned long flag : {CLONE_NEWUSER, CLONE_NEWNS, CLONE_NEWNET, CLONE_NEWPID, CLONE_NEWIPC,
                                         CLONE_NEWUTS, CLONE_NEWCGROUP})
            if (::seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                   SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)) != 0)
                return false;
        return refuse(filter, "clone3", ENOSYS);
    });
    return made;
}

SystemCallFilter SystemCallFilter::forRequest(bool network, const std::vector<pid_t>& unsignalled) noexcept {
    SystemCallFilter made;
    made.program_ = compile([&](scmp_filter_ctx filter) {
        if (!(network ? refuseAllButInternet(filter) : refuse(filter, "socket", EACCES))) return false;
        if (!refuseUnlessZero(filter, "prlimit64", 0) || !refuseUnlessZero(filter, "setpriority", 0) ||
            !refuseUnlessZero(filter, "setpriority", 1))
            return false;
        for (const unsigned long request : {TIOCSTI, TIOCLINUX})
            if (!refuseWhen(filter, "ioctl", 1, static_cast<std::int32_t>(request))) return false;
        return unsignalled.empty() || refuseSignalsTo(filter, unsignalled);
    });
    return made;
}

bool SystemCallFilter::load() const noexcept {
    if (!setNoNewPrivileges() || program_.empty()) return false;
    // As seccomp_load loads it: no flags.
    const sock_fprog program{static_cast<unsigned short>(program_.size()), const_cast<sock_filter*>(program_.data())};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

bool forbidIntrusion() noexcept { return SystemCallFilter::refusingIntrusion().load(); }


int confineFiles(const FileAccess& access) noexcept {
    FileRules rules;
    for (const fs::path& path : access.readable) rules.allowReading(path);
    for (const fs::path& path : access.writable) rules.allowWriting(path);
    return rules.restrictThisProcess();
}

FileRules::FileRules() noexcept : abi_(landlockAbi()) {
    if (abi_ == 0) return;
    handled_ = handledRights(abi_);
    RulesetAttributes attributes{.handledAccessFs = handled_};
    // The scopes' field comes after the network's, which stays unhandled.
    std::size_t size = sizeof attributes.handledAccessFs;
    if (abi_ >= kLandlockScopesAbi) {
        attributes.scoped = LANDLOCK_SCOPE_SIGNAL | LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET;
        size = sizeof attributes;
    }
    ruleset_ = Descriptor(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, size, 0)));
}

void FileRules::allowReading(const fs::path& path) noexcept {
    if (ruleset_.get() >= 0) allow(ruleset_.get(), path, kReadRights & handled_);
}

void FileRules::allowWriting(const fs::path& path) noexcept {
    if (ruleset_.get() >= 0) allow(ruleset_.get(), path, handled_);
}

int FileRules::restrictThisProcess() noexcept {
    if (abi_ == 0) return 0;
    if (ruleset_.get() < 0 || !setNoNewPrivileges() ||
        ::syscall(SYS_landlock_restrict_self, ruleset_.get(), 0) != 0)
        return -1;
    return abi_;
}

std::vector<fs::path> systemFolders(const fs::path& home) { return systemFolders(std::vector<fs::path>{home}); }

std::vector<fs::path> systemFolders(const std::vector<fs::path>& leftOut) {
    std::vector<fs::path> normal;
    for (const fs::path& path : leftOut) {
        fs::path folder = path.lexically_normal();
        while (!folder.empty() && folder.filename().empty() && folder.has_relative_path()) folder = folder.parent_path();
        if (folder.is_absolute() && !folder.relative_path().empty()) normal.push_back(std::move(folder));
    }
    if (normal.empty()) return {"/"};
    std::vector<fs::path> folders;
    collectFolders("/", normal, folders);
    // A link to somewhere beneath another listed folder (/bin to usr/bin on
    // a merged /usr) reaches nothing more, but costs a rule in every process
    // confined to the list.
    std::vector<fs::path> links;
    std::vector<fs::path> kept;
    for (fs::path& folder : folders) {
        std::error_code error;
        (fs::is_symlink(folder, error) ? links : kept).push_back(std::move(folder));
    }
    const auto beneath = [](const fs::path& path, const fs::path& folder) {
        return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
    };
    const std::size_t real = kept.size();
    for (fs::path& link : links) {
        std::error_code error;
        const fs::path target = fs::canonical(link, error);
        if (error) continue;
        const bool covered = std::any_of(kept.begin(), kept.begin() + real,
                                         [&](const fs::path& folder) { return beneath(target, folder); });
        // Nor may a link open a way into what is left out (/var/run to /run
        // holds /run/user).
        const bool reaches = std::any_of(normal.begin(), normal.end(), [&](const fs::path& path) {
            return beneath(target, path) || beneath(path, target);
        });
        if (!covered && !reaches) kept.push_back(std::move(link));
    }
    return kept;
}

}  // namespace tamarindle
