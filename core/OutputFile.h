#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace tamarindle {

// A file an engine writes itself, checked to the end: every write, the last
// flush and the close. The first step that fails is kept with its errno, and
// every later step does nothing, so that the libraries that write through it
// from callbacks that cannot throw (libjpeg, libpng, libtiff, libheif, cairo)
// only have to stop. finish() then throws the POSIX failure of that step for
// the file: "There isn't enough free space on the disk." for ENOSPC, and so
// on. Small writes collect in a buffer. One owner, one thread.
class OutputFile {
public:
    static constexpr std::size_t bufferCapacity = 262'144;
    static constexpr int newFile = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;

    // Creates the file (by default as fopen's "wb" does); throws the POSIX
    // failure when it cannot.
    explicit OutputFile(std::filesystem::path path, int flags = newFile, mode_t mode = 0666);
    // Closes the file quietly when finish() was not called; what stands
    // there is the caller's to discard.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends the bytes; false once any step has failed.
    bool write(const void* data, std::size_t size) noexcept;
    // Moves the position as lseek does, after flushing; none once any step
    // has failed.
    std::optional<off_t> seek(off_t offset, int whence) noexcept;
    // Reads at the current position, after flushing: the count, or -1.
    ssize_t read(void* data, std::size_t size) noexcept;
    // The file's size, after flushing; none once any step has failed.
    std::optional<off_t> size() noexcept;

    bool ok() const noexcept { return error_ == 0; }
    // The errno of the first step that failed, or 0.
    int error() const noexcept { return error_; }
    const std::filesystem::path& path() const noexcept { return path_; }

    // Flushes, then (with `sync`) flushes to the disk, and closes. Throws the
    // POSIX failure of the first step that failed, this one's included.
    void finish(bool sync = false);
    // The same without throwing: 0 or the errno.
    int finishReportingError(bool sync = false) noexcept;

private:
    bool flush() noexcept;
    void fail(int error) noexcept;

    std::filesystem::path path_;
    int fd_ = -1;
    int error_ = 0;
    std::vector<unsigned char> buffer_;
};

}  // namespace tamarindle
