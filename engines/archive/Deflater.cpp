/*
 * Feeds caller buffers through one compression stream in scratch-sized steps, so that a single
 * stream can span many deflate calls until one of them passes finish.
 */
#include "engines/archive/Deflater.h"

#include <algorithm>

#include "core/ConversionFailure.h"

namespace tamarindle {

Deflater::Deflater(int level) : scratch_(std::make_unique_for_overwrite<uint8_t[]>(scratchSize)) {
    stream_ = cc_deflate_new(std::clamp(level, 0, 9));
    // Throwing here skips the destructor, which is fine because a null stream leaves nothing to
    // free.
    if (stream_ == nullptr) {
        throw ConversionFailure::engine("The compressor could not be started.");
    }
}

Deflater::~Deflater() { cc_deflate_free(stream_); }

uint64_t Deflater::deflate(std::span<const uint8_t> input, bool finish, ArchiveOutputFile& output) {
    size_t consumed = 0;
    uint64_t produced = 0;
    for (;;) {
        size_t taken = 0;
        size_t written = 0;
        const int status = cc_deflate_step(stream_, input.data() + consumed, input.size() - consumed, finish ? 1 : 0,
                                           scratch_.get(), scratchSize, &taken, &written);
        if (status < 0) {
            throw ConversionFailure::engine("Compression failed.");
        }
        consumed += taken;
        if (written > 0) {
            output.append({scratch_.get(), written});
            produced += written;
        }
        // All input may be taken while compressed bytes are still held in the stream, so finishing
        // ends on status 1 alone; an empty input with finish just drains the stream.
        if (finish) {
            if (status == 1) {
                break;
            }
        } else if (consumed == input.size() && written < scratchSize) {
            // A full scratch area means more output may be pending.
            break;
        }
    }
    return produced;
}

}  // namespace tamarindle
