#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "engines/archive/ArchiveItem.h"

namespace tamarindle {

// The one buffered file that every byte the archive engine writes goes
// through. Small appends collect in a 64 KiB buffer, small enough that what
// is written still sits in the processor cache (copying a larger one into
// the page cache cost more system time than the reads). An append as large
// as the buffer, with nothing waiting, is written as it stands: the C
// library copies blocks that large around the cache, which left the buffer
// to be read back from memory by the write; positional rewrites let
// the ZIP and RAR5 writers fix a header once its entry's data is known.
// One owner at a time; never shared between threads. File errors are thrown
// as posixFailure with the file's path.
class ArchiveOutputFile {
public:
    static constexpr size_t bufferCapacity = 65536;

    // Creates the file exclusively (never through a symbolic link, never over
    // an existing file) with mode 0644.
    explicit ArchiveOutputFile(std::filesystem::path url);
    ~ArchiveOutputFile();
    ArchiveOutputFile(const ArchiveOutputFile&) = delete;
    ArchiveOutputFile& operator=(const ArchiveOutputFile&) = delete;

    void append(std::span<const uint8_t> bytes);
    void flush();
    // Writes at an absolute position without moving the append position; the
    // caller flushes first.
    void overwrite(std::span<const uint8_t> bytes, int64_t position);
    // Flushes and sets the file's access and modification times; nothing is
    // appended afterwards. The times are a courtesy: failing to set them is
    // not an error.
    void stamp(const ArchiveTime& time);
    // Flushes and closes; the descriptor is gone afterwards whatever happens.
    void close();

    // The position the next appended byte will have in the file.
    int64_t offset() const { return offset_; }
    const std::filesystem::path& url() const { return url_; }

private:
    void writeAll(std::span<const uint8_t> bytes);

    int fd_ = -1;
    std::filesystem::path url_;
    std::vector<uint8_t> buffer_;
    int64_t offset_ = 0;
};

}  // namespace tamarindle
