#include "core/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "core/ConversionFailure.h"

namespace tamarindle {

OutputFile::OutputFile(std::filesystem::path path, int flags, mode_t mode) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), flags, mode);
    if (fd_ < 0) {
        const int error = errno;
        throw posixFailure(error, path_.string());
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void OutputFile::fail(int error) noexcept {
    if (error_ == 0) error_ = error;
}

bool OutputFile::flush() noexcept {
    if (!ok()) return false;
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t count = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(errno);
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    buffer_.clear();
    return true;
}

bool OutputFile::write(const void* data, std::size_t size) noexcept {
    if (!ok()) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const std::size_t room = bufferCapacity - buffer_.size();
        const std::size_t taken = size < room ? size : room;
        // The buffer grows with the file, by powers of two up to its
        // capacity: most files written are small, and a whole buffer for
        // each one cost a large block taken from and handed back to the
        // system per file.
        if (const std::size_t needed = buffer_.size() + taken; needed > buffer_.capacity()) {
            try {
                buffer_.reserve(std::min(bufferCapacity, std::bit_ceil(std::max<std::size_t>(needed, 4'096))));
            } catch (const std::bad_alloc&) {
                fail(ENOMEM);
                return false;
            }
        }
        buffer_.insert(buffer_.end(), bytes, bytes + taken);
        bytes += taken;
        size -= taken;
        if (buffer_.size() == bufferCapacity && !flush()) return false;
    }
    return true;
}

std::optional<off_t> OutputFile::seek(off_t offset, int whence) noexcept {
    if (!flush()) return std::nullopt;
    const off_t position = ::lseek(fd_, offset, whence);
    if (position < 0) {
        fail(errno);
        return std::nullopt;
    }
    return position;
}

ssize_t OutputFile::read(void* data, std::size_t size) noexcept {
    if (!flush()) return -1;
    for (;;) {
        const ssize_t count = ::read(fd_, data, size);
        if (count >= 0 || errno != EINTR) return count;
    }
}

std::optional<off_t> OutputFile::size() noexcept {
    if (!flush()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        fail(errno);
        return std::nullopt;
    }
    return info.st_size;
}

int OutputFile::finishReportingError(bool sync) noexcept {
    if (fd_ < 0) return error_;
    if (flush() && sync && ::fsync(fd_) != 0) fail(errno);
    // Linux releases the descriptor even when close is interrupted, and the
    // bytes were already handed over by write: that is not a failure.
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) fail(errno);
    return error_;
}

void OutputFile::finish(bool sync) {
    if (const int error = finishReportingError(sync); error != 0) throw posixFailure(error, path_.string());
}

}  // namespace tamarindle
