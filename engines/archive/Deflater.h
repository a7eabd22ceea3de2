#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/sys/Deflate.h"
#include "engines/archive/ArchiveOutputFile.h"

namespace tamarindle {

// A raw deflate stream (no zlib or gzip wrapper) that appends what it
// produces to an output file, through one reused 256 KiB scratch area.
class Deflater {
public:
    static constexpr size_t scratchSize = 262144;

    // The level is clamped to 0...9.
    explicit Deflater(int level);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses the input, appends every byte zlib releases to the output and
    // returns how many it appended. With finish the stream is ended.
    uint64_t deflate(std::span<const uint8_t> input, bool finish, ArchiveOutputFile& output);

private:
    cc_deflate_stream* stream_ = nullptr;
    std::unique_ptr<uint8_t[]> scratch_;
};

}  // namespace tamarindle
