#include "app/shell/IntentFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/Uuid.h"

namespace tamarindle {

namespace {

constexpr const char* kProgramFolder = "com.tamarindle.Tamarindle";
constexpr const char* kIntentsFolder = "Tamarindle-Intents";

std::system_error systemError(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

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

// A folder of the program's own inside `parent`, made 0700 when missing. One
// that exists must be a folder of this user's, not a link to one.
Descriptor openOwnFolder(const Descriptor& parent, const std::filesystem::path& path) {
    const std::string name = path.filename();
    if (::mkdirat(parent.get(), name.c_str(), 0700) != 0) {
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
    if (status.st_uid != ::geteuid()) throw systemError(EPERM, "Will not use another user's folder " + path.native());
    return folder;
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
                    if (const int error = errno; error != EINTR) throw systemError(error, "Could not read the file's data");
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
        if (std::filesystem::exists(*file.path, error)) return {*file.path, false};
    }
    const auto name = lastComponent(file.name);
    if (!name) throw IntentNameUnsupported();

    const Descriptor home = openCacheHome(cacheHome);
    const Descriptor program = openOwnFolder(home, cacheHome / kProgramFolder);
    const auto intents = intentsFolder(cacheHome);
    const Descriptor intentsFd = openOwnFolder(program, intents);

    const std::string uuid = Uuid::random().text();
    const auto folder = intents / uuid;
    if (::mkdirat(intentsFd.get(), uuid.c_str(), 0700) != 0) {
        const int error = errno;
        throw systemError(error, "Could not create " + folder.native());
    }
    const auto copy = folder / *name;
    try {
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
    return {copy, true};
}

void removeIntentCopy(const std::filesystem::path& copy) {
    ::unlink(copy.c_str());
    ::rmdir(copy.parent_path().c_str());
}

}  // namespace tamarindle
