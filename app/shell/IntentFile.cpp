#include "app/shell/IntentFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/Descriptor.h"
#include "core/RemoveTemporaryItem.h"
#include "core/Uuid.h"

namespace tamarindle {

namespace {

constexpr const char* kProgramFolder = "com.tamarindle.Tamarindle";
constexpr const char* kIntentsFolder = "Tamarindle-Intents";
constexpr std::string_view kRequestSuffix = ".request";

std::system_error systemError(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

// The last component of the name, trailing slashes ignored; none for a name
// that cannot be a file's.
std::optional<std::string> lastComponent(std::string name) {
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// The cache home, made 0700 where it is missing (as the base directory
// specification asks).
Descriptor openCacheHome(const std::filesystem::path& cacheHome) {
    std::filesystem::path made;
    for (const auto& part : cacheHome) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) == 0) continue;
        if (const int error = errno; error != EEXIST) throw systemError(error, "Could not create " + made.native());
    }
    Descriptor folder(::open(cacheHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        const int error = errno;
        throw systemError(error, "Could not open " + cacheHome.native());
    }
    return folder;
}

// A folder of the program's own inside `parent`, made 0700 when missing (and
// `create` is set). One that exists must be a folder of this user's, not a
// link to one, and must grant others none of the `withheld` permission bits.
Descriptor openOwnFolder(const Descriptor& parent, const std::filesystem::path& path, mode_t withheld,
                         bool create = true) {
    const std::string name = path.filename();
    if (create && ::mkdirat(parent.get(), name.c_str(), 0700) != 0) {
        if (const int error = errno; error != EEXIST) throw systemError(error, "Could not create " + path.native());
    }
    Descriptor folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        const int error = errno;
        throw systemError(error == ELOOP ? ENOTDIR : error, "Will not use " + path.native());
    }
    struct stat status{};
    if (::fstat(folder.get(), &status) != 0) {
        const int error = errno;
        throw systemError(error, "Could not read " + path.native());
    }
    if (status.st_uid != ::geteuid()) throw systemError(EPERM, "Will not use another user’s folder " + path.native());
    if ((status.st_mode & withheld) != 0)
        throw systemError(EPERM, "Will not use " + path.native() + ", which other users have access to");
    return folder;
}

// Others must not be able to move the copies' folder aside; nobody but this
// user may see into it at all.
constexpr mode_t kProgramFolderWithheld = S_IWGRP | S_IWOTH;
constexpr mode_t kIntentsFolderWithheld = S_IRWXG | S_IRWXO;

// Marks a copy's folder as a live request's: "<UUID>.request" beside it,
// locked (flock) for as long as the request holds the returned descriptor.
// It is made and locked under a temporary name first, so that its name never
// stands unlocked while the request lives.
Descriptor markRequest(const Descriptor& intents, const std::filesystem::path& intentsPath, const std::string& uuid) {
    const std::string mark = uuid + std::string(kRequestSuffix);
    const std::string temporary = "." + mark;
    Descriptor descriptor(
        ::openat(intents.get(), temporary.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (descriptor.get() < 0) {
        const int error = errno;
        throw systemError(error, "Could not create " + (intentsPath / temporary).native());
    }
    if (::flock(descriptor.get(), LOCK_EX) != 0 ||
        ::renameat(intents.get(), temporary.c_str(), intents.get(), mark.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(intents.get(), temporary.c_str(), 0);
        throw systemError(error, "Could not create " + (intentsPath / mark).native());
    }
    return descriptor;
}

void copyInto(int target, const IntentFile::Reader& read, const std::filesystem::path& path) {
    std::array<char, 1 << 16> buffer;
    while (const std::size_t count = read(buffer.data(), buffer.size())) {
        std::size_t written = 0;
        while (written < count) {
            const ssize_t n = ::write(target, buffer.data() + written, count - written);
            if (n < 0) {
                const int error = errno;
                if (error == EINTR) continue;
                throw systemError(error, "Could not write " + path.native());
            }
            written += static_cast<std::size_t>(n);
        }
    }
}

}  // namespace

IntentNameUnsupported::IntentNameUnsupported() : std::runtime_error("That option isn\u2019t supported.") {}

IntentFile IntentFile::atPath(std::filesystem::path path) {
    std::string name = path.filename();
    return {std::move(path), std::move(name), [](char*, std::size_t) -> std::size_t { return 0; }};
}

IntentFile IntentFile::fromBytes(std::string name, std::string bytes) {
    auto data = std::make_shared<std::pair<std::string, std::size_t>>(std::move(bytes), 0);
    return {std::nullopt, std::move(name), [data](char* buffer, std::size_t size) {
                auto& [bytes, offset] = *data;
                const std::size_t count = std::min(size, bytes.size() - offset);
                bytes.copy(buffer, count, offset);
                offset += count;
                return count;
            }};
}

IntentFile IntentFile::fromDescriptor(std::string name, int descriptor) {
    return {std::nullopt, std::move(name), [descriptor](char* buffer, std::size_t size) -> std::size_t {
                for (;;) {
                    const ssize_t n = ::read(descriptor, buffer, size);
                    if (n >= 0) return static_cast<std::size_t>(n);
                    if (const int error = errno; error != EINTR) throw systemError(error, "Could not read the file’s data");
                }
            }};
}

std::filesystem::path intentsFolder(const std::filesystem::path& cacheHome) {
    return cacheHome / kProgramFolder / kIntentsFolder;
}

ResolvedIntentFile resolveIntentFile(const IntentFile& file, const std::filesystem::path& cacheHome,
                                     const std::function<void(const std::filesystem::path& copy)>& created) {
    if (file.path) {
        std::error_code error;
        if (std::filesystem::exists(*file.path, error)) return {*file.path, false, {}};
    }
    const auto name = lastComponent(file.name);
    if (!name) throw IntentNameUnsupported();

    const Descriptor home = openCacheHome(cacheHome);
    const Descriptor program = openOwnFolder(home, cacheHome / kProgramFolder, kProgramFolderWithheld);
    const auto intents = intentsFolder(cacheHome);
    const Descriptor intentsFd = openOwnFolder(program, intents, kIntentsFolderWithheld);

    const std::string uuid = Uuid::random().text();
    const auto folder = intents / uuid;
    const auto copy = folder / *name;
    Descriptor request = markRequest(intentsFd, intents, uuid);
    try {
        if (::mkdirat(intentsFd.get(), uuid.c_str(), 0700) != 0) {
            const int error = errno;
            throw systemError(error, "Could not create " + folder.native());
        }
        const Descriptor folderFd(
            ::openat(intentsFd.get(), uuid.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folderFd.get() < 0) {
            const int error = errno;
            throw systemError(error, "Could not open " + folder.native());
        }
        const Descriptor target(::openat(folderFd.get(), name->c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (target.get() < 0) {
            const int error = errno;
            throw systemError(error, "Could not create " + copy.native());
        }
        if (created) created(copy);
        copyInto(target.get(), file.read, copy);
    } catch (...) {
        removeIntentCopy(copy);
        throw;
    }
    return {copy, true, std::move(request)};
}

void removeIntentCopy(const std::filesystem::path& copy) {
    // The mark goes first: a request cut short after it keeps its copy (and
    // whatever results lie beside it) rather than losing them to the sweep.
    ::unlink(requestMarkOf(copy).c_str());
    ::unlink(copy.c_str());
    ::rmdir(copy.parent_path().c_str());
}

std::filesystem::path requestMarkOf(const std::filesystem::path& copy) {
    return copy.parent_path().native() + std::string(kRequestSuffix);
}

void removeAbandonedIntentCopies(const std::filesystem::path& cacheHome) noexcept {
    try {
        const Descriptor home(::open(cacheHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (home.get() < 0) return;
        const Descriptor program = openOwnFolder(home, cacheHome / kProgramFolder, kProgramFolderWithheld, false);
        const auto intents = intentsFolder(cacheHome);
        const Descriptor intentsFd = openOwnFolder(program, intents, kIntentsFolderWithheld, false);
        std::error_code error;
        for (std::filesystem::directory_iterator entry(intents, error), end; !error && entry != end;
             entry.increment(error)) {
            std::string name = entry->path().filename();
            if (!name.ends_with(kRequestSuffix)) continue;
            const Descriptor mark(::openat(intentsFd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            // Locked: its request is alive.
            if (mark.get() < 0 || ::flock(mark.get(), LOCK_EX | LOCK_NB) != 0) continue;
            const bool named = !name.starts_with('.');
            const std::string uuid = name.substr(named ? 0 : 1, name.size() - kRequestSuffix.size() - (named ? 0 : 1));
            if (!Uuid::parse(uuid)) continue;
            // A mark still under its temporary name never had a folder.
            struct stat status {};
            if (named && ::fstatat(intentsFd.get(), uuid.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(status.st_mode))
                removeTemporaryItem(intents / uuid);
            ::unlinkat(intentsFd.get(), name.c_str(), 0);
        }
    } catch (const std::exception&) {
        // A folder that is not ours, or none at all: nothing to sweep.
    }
}

}  // namespace tamarindle
