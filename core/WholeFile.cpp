/*
 * Reads and writes whole files with plain POSIX calls, repeating reads and writes that a signal
 * interrupted and carrying on after short ones. Reading throws on failure, while writing has a
 * core that returns the errno and a wrapper that turns it into an exception.
 */
#include "core/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/ConversionFailure.h"

namespace tamarindle {

std::string readWholeFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw posixFailure(error, file.string());
    }
    std::string bytes;
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw posixFailure(error, file.string());
        }
        // Only a count of 0 marks the end; a block that is merely short is appended and the loop
        // goes on.
        if (count == 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(fd);
    return bytes;
}

int writeWholeFileReportingError(const std::filesystem::path& file, std::string_view bytes, int flags,
                                 mode_t mode) noexcept {
    const int fd = ::open(file.c_str(), flags, mode);
    if (fd < 0) return errno;
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return error;
        }
        // One write may take only a part: if 60 of 100 bytes are accepted, the next round offers
        // the remaining 40.
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    // Linux releases the descriptor even when close is interrupted, and the
    // bytes were already handed over by write: that is not a failure.
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}

void writeWholeFile(const std::filesystem::path& file, std::string_view bytes, int flags, mode_t mode) {
    if (const int error = writeWholeFileReportingError(file, bytes, flags, mode); error != 0)
        throw posixFailure(error, file.string());
}

}  // namespace tamarindle
