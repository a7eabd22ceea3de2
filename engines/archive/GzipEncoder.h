#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engines/archive/ArchiveOutputFile.h"
#include "engines/archive/Deflater.h"

namespace tamarindle {

// One gzip member (RFC 1952) written through a Deflater into an output file
// that the owning writer shares.
class GzipEncoder {
public:
    // Appends the member header: FNAME when a name is given (zero bytes
    // removed); MTIME only for a present time from 1 to 2^32 - 1.
    GzipEncoder(ArchiveOutputFile& output, int level, const std::optional<std::string>& name, int64_t modified,
                bool timeMissing);

    // Feeds uncompressed bytes; returns the compressed bytes appended.
    uint64_t write(std::span<const uint8_t> bytes);

    // Ends the deflate stream and appends the trailer (CRC-32, size mod 2^32).
    void finish();

    uint32_t crc() const { return crc_; }
    uint64_t size() const { return size_; }

private:
    ArchiveOutputFile& output_;
    Deflater deflater_;
    uint32_t crc_ = 0;
    uint64_t size_ = 0;
};

}  // namespace tamarindle
