#pragma once

#include <cstddef>
#include <cstdint>

// A thin layer over zlib: raw deflate streams for ZIP entries and gzip
// members, one-shot zlib-wrapped compression, and CRC-32. Nothing here throws.

struct cc_deflate_stream;

extern "C" {

// A raw deflate stream (no zlib header or trailer) at the given level, which
// the caller has clamped to 0...9; null when zlib cannot set it up.
struct cc_deflate_stream* cc_deflate_new(int level);

// One deflate call over the given input and output areas, with the finishing
// flush when finish is non-zero. Returns 1 when the stream has ended, 0 for a
// normal step or one that could make no progress, -1 on an error or when a
// size does not fit in 32 bits (then nothing is called or written).
int cc_deflate_step(struct cc_deflate_stream* stream, const void* input, size_t input_size, int finish, void* output,
                    size_t output_capacity, size_t* consumed, size_t* produced);

void cc_deflate_free(struct cc_deflate_stream* stream);

// zlib-wrapped data at the given level (0...9); destination_size is in/out.
// Returns zlib's status.
int cc_compress(const void* source, size_t source_size, void* destination, size_t* destination_size, int level);
int cc_uncompress(const void* source, size_t source_size, void* destination, size_t* destination_size);
size_t cc_compress_bound(size_t size);

// CRC-32 (ISO-HDLC, as ZIP, RAR and gzip use it) continued from crc; start with 0.
uint32_t cc_crc32(uint32_t crc, const void* buffer, uint32_t length);

}  // extern "C"
