/*
 * Frames deflated data as a gzip member: the constructor writes the header, each write updates the
 * checksum and length before compressing, and finish adds the trailer. The output must receive
 * nothing else in between.
 */
#include "engines/archive/GzipEncoder.h"

#include "engines/archive/ByteAppenders.h"
#include "engines/archive/Crc32.h"

namespace tamarindle {

GzipEncoder::GzipEncoder(ArchiveOutputFile& output, int level, const std::optional<std::string>& name,
                         int64_t modified, bool timeMissing)
    : output_(output), deflater_(level) {
    Bytes header{0x1F, 0x8B, 0x08, static_cast<uint8_t>(name ? 0x08 : 0x00)};
    // A time of 0 in the header means that none is known.
    const bool timeFits = !timeMissing && modified >= 1 && modified <= int64_t{0xFFFFFFFF};
    appendUInt32(header, timeFits ? static_cast<uint64_t>(modified) : 0);
    // Tells readers how hard the compressor tried: 2 for slowest and best, 4 for fastest.
    header.push_back(level >= 9 ? 2 : level <= 1 ? 4 : 0);
    header.push_back(3);  // Unix
    if (name) {
        for (char c : *name) {
            if (c != '\0') header.push_back(static_cast<uint8_t>(c));
        }
        header.push_back(0);
    }
    output_.append(header);
}

uint64_t GzipEncoder::write(std::span<const uint8_t> bytes) {
    crc_ = updateCrc32(crc_, bytes);
    size_ += bytes.size();
    return deflater_.deflate(bytes, false, output_);
}

void GzipEncoder::finish() {
    deflater_.deflate({}, true, output_);
    Bytes trailer;
    appendUInt32(trailer, crc_);
    appendUInt32(trailer, size_);
    output_.append(trailer);
}

}  // namespace tamarindle
