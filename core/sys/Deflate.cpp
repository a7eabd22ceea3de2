/*
 * Puts a C interface over zlib in which sizes are size_t and a stream is an opaque heap block. A
 * stream goes from cc_deflate_new through repeated cc_deflate_step calls to cc_deflate_free, and
 * holds zlib's state between the steps. The one-shot and CRC functions share nothing with it.
 */
#include "core/sys/Deflate.h"

#include <zlib.h>

#include <cstdlib>
#include <limits>

struct cc_deflate_stream {
    z_stream z;
};

extern "C" {

struct cc_deflate_stream* cc_deflate_new(int level) {
    // Zeroed, because deflateInit2 reads the allocator fields before anything else sets them: null
    // there selects zlib's own allocator.
    auto* stream = static_cast<cc_deflate_stream*>(std::calloc(1, sizeof(cc_deflate_stream)));
    if (stream == nullptr) {
        return nullptr;
    }
    // Window bits -15: raw deflate, as ZIP entries and gzip members carry it.
    if (deflateInit2(&stream->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::free(stream);
        return nullptr;
    }
    return stream;
}

int cc_deflate_step(struct cc_deflate_stream* stream, const void* input, size_t inputSize, int finish, void* output,
                    size_t outputCapacity, size_t* consumed, size_t* produced) {
    // zlib counts both areas in uInt, so a larger size would be cut short by the casts below.
    constexpr size_t limit = std::numeric_limits<uInt>::max();
    if (inputSize > limit || outputCapacity > limit) {
        return -1;
    }
    stream->z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    stream->z.avail_in = static_cast<uInt>(inputSize);
    stream->z.next_out = static_cast<Bytef*>(output);
    stream->z.avail_out = static_cast<uInt>(outputCapacity);
    // Input left over is not kept: of 1000 bytes with avail_in 200 afterwards, 800 are consumed
    // and the caller must pass the other 200 again. Once finishing, it repeats the call with fresh
    // output space until the stream ends.
    const int status = deflate(&stream->z, finish != 0 ? Z_FINISH : Z_NO_FLUSH);
    *consumed = inputSize - stream->z.avail_in;
    *produced = outputCapacity - stream->z.avail_out;
    switch (status) {
    case Z_STREAM_END: return 1;
    case Z_OK:
    case Z_BUF_ERROR: return 0;
    default: return -1;
    }
}

void cc_deflate_free(struct cc_deflate_stream* stream) {
    if (stream == nullptr) {
        return;
    }
    deflateEnd(&stream->z);
    std::free(stream);
}

int cc_compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize, int level) {
    uLongf size = *destinationSize;
    const int status =
        compress2(static_cast<Bytef*>(destination), &size, static_cast<const Bytef*>(source), sourceSize, level);
    *destinationSize = size;
    return status;
}

int cc_uncompress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize) {
    // Holds the destination's capacity going in and the length written coming out, so the caller
    // must know a large enough size beforehand.
    uLongf size = *destinationSize;
    const int status =
        uncompress(static_cast<Bytef*>(destination), &size, static_cast<const Bytef*>(source), sourceSize);
    *destinationSize = size;
    return status;
}

size_t cc_compress_bound(size_t size) { return compressBound(size); }

uint32_t cc_crc32(uint32_t crc, const void* buffer, uint32_t length) {
    // zlib answers a null buffer with the initial value 0, which would drop a
    // running CRC; an empty chunk leaves it as it is.
    if (length == 0) {
        return crc;
    }
    return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef*>(buffer), length));
}

}  // extern "C"
