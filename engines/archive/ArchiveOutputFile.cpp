/*
 * Writes archive output through a buffer over one exclusively created descriptor. Appends collect
 * until the buffer fills, then go out in order; overwrite bypasses both the buffer and the append
 * position. Callers end with close, which reports late errors that the destructor would ignore.
 */
#include "engines/archive/ArchiveOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/ConversionFailure.h"

namespace tamarindle {
namespace {

[[noreturn]] void throwFileError(int error, const std::filesystem::path& url) {
    throw posixFailure(error, url.string());
}

}  // namespace

ArchiveOutputFile::ArchiveOutputFile(std::filesystem::path url) : url_(std::move(url)) {
    fd_ = ::open(url_.c_str(), O_WRONLY | O_NOFOLLOW | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        throwFileError(errno, url_);
    }
    buffer_.reserve(bufferCapacity);
}

// Reached with an open descriptor only when close did not get to release it; bytes still in the
// buffer are dropped, not written.
ArchiveOutputFile::~ArchiveOutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ArchiveOutputFile::append(std::span<const uint8_t> bytes) {
    // The offset counts bytes when accepted, not when written, so it includes what is still
    // buffered and flush leaves it alone.
    offset_ += static_cast<int64_t>(bytes.size());
    // The direct write requires an empty buffer to keep bytes in order. With 10 bytes waiting, an
    // append of 70,000 joins them and all 70,010 are flushed together.
    if (buffer_.empty() && bytes.size() >= bufferCapacity) {
        writeAll(bytes);
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    if (buffer_.size() >= bufferCapacity) {
        flush();
    }
}

void ArchiveOutputFile::flush() {
    writeAll(buffer_);
    buffer_.clear();
}

void ArchiveOutputFile::writeAll(std::span<const uint8_t> bytes) {
    size_t done = 0;
    // A write may take only part of the data: if 60 of 100 bytes go out, the next call starts at
    // byte 60. An interrupted call is simply repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError(errno, url_);
        }
        done += static_cast<size_t>(n);
    }
}

void ArchiveOutputFile::overwrite(std::span<const uint8_t> bytes, int64_t position) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(position + int64_t(done)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError(errno, url_);
        }
        done += static_cast<size_t>(n);
    }
}

void ArchiveOutputFile::stamp(const ArchiveTime& time) {
    // Flushing comes first because a later write would set the modification time again.
    flush();
    const timespec times[2] = {{static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)},
                               {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)}};
    ::futimens(fd_, times);
}

void ArchiveOutputFile::close() {
    flush();
    const int fd = fd_;
    // Cleared before the system call, so the destructor cannot close the same number again if this
    // close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) {
        throwFileError(errno, url_);
    }
}

}  // namespace tamarindle
