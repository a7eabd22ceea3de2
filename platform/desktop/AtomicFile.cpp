#include "platform/desktop/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

#include "core/NumberFormat.h"
#include "core/Uuid.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const fs::path& file) {
    throw std::system_error(error, std::generic_category(), file.string());
}

// 0 or the errno of the failed write.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

// The bytes are on the disk once this returns 0.
int writeAndFlush(int fd, std::string_view bytes) {
    if (const int error = writeAll(fd, bytes)) return error;
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Closes the descriptor: 0 or the errno. An interrupted close has released
// it with the bytes handed over, which is not a failure on Linux.
int closeChecked(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

// Creates `name`, which must not exist yet, with the bytes flushed to disk.
// False when the name is taken; other failures throw, naming `reported`,
// and leave nothing behind.
bool writeNewFile(const fs::path& name, std::string_view bytes, mode_t mode, const fs::path& reported) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        fail(errno, reported);
    }
    int error = writeAndFlush(fd, bytes);
    if (const int closed = closeChecked(fd); !error) error = closed;
    if (error) {
        ::unlink(name.c_str());
        fail(error, reported);
    }
    return true;
}

void flushFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(errno, folder);
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the rename is done all the same.
    if (error && error != EINVAL && error != EROFS) fail(error, folder);
}

fs::path folderOf(const fs::path& file) {
    const fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

fs::path temporaryName(const fs::path& file) {
    return folderOf(file) / ("." + file.filename().string() + "." + Uuid::random().text());
}

// A complete, flushed temporary file beside `file` holding the bytes;
// returns its name.
fs::path writeTemporary(const fs::path& file, std::string_view bytes, mode_t mode) {
    const fs::path folder = folderOf(file);
    // An unnamed file: nothing is left behind if the process dies before
    // it is complete.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
        if (const int error = writeAndFlush(fd, bytes)) {
            ::close(fd);
            fail(error, file);
        }
        const std::string handle = "/proc/self/fd/" + formatInteger(fd);
        for (;;) {
            fs::path name = temporaryName(file);
            if (::linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                if (const int error = closeChecked(fd)) {
                    ::unlink(name.c_str());
                    fail(error, file);
                }
                return name;
            }
            if (errno == EEXIST) continue;
            const int error = errno;
            ::close(fd);
            // Without /proc the file cannot be named; write a named one.
            if (error == ENOENT) break;
            fail(error, file);
        }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        fail(errno, file);
    }

    // The file system has no unnamed files, or they cannot be named here.
    for (;;) {
        fs::path name = temporaryName(file);
        if (writeNewFile(name, bytes, mode, file)) return name;
    }
}

std::string utcStamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    // Digits only: no locale reaches them.
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(text, length);
}

}  // namespace

void writeFileAtomically(const fs::path& file, std::string_view bytes, mode_t mode) {
    const fs::path temporary = writeTemporary(file, bytes, mode);
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error, file);
    }
    flushFolder(folderOf(file));
}

void removeAtomicWriteLeftovers(const fs::path& file) noexcept {
    const std::string prefix = "." + file.filename().string() + ".";
    std::error_code error;
    for (fs::directory_iterator entry(folderOf(file), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.starts_with(prefix) || !Uuid::parse(name.substr(prefix.size()))) continue;
        struct stat status {};
        if (::lstat(entry->path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(entry->path().c_str());
    }
}

fs::path writeUnreadableCopy(const fs::path& file, std::string_view bytes, std::chrono::system_clock::time_point now) {
    const std::string base = file.string() + ".unreadable-" + utcStamp(now);
    for (int number = 1;; ++number) {
        fs::path copy = number == 1 ? fs::path(base) : fs::path(base + "-" + formatInteger(number));
        if (!writeNewFile(copy, bytes, 0600, copy)) continue;
        flushFolder(folderOf(file));
        return copy;
    }
}

}  // namespace tamarindle
