/*
 * Checks a C-style deflate, CRC and one-shot compression interface against zlib and known values.
 * Raw streams go through deflateAll, which feeds the stepper a small output area until it stops,
 * and back through inflateRaw, which uses zlib directly, so a fault in the wrapper cannot cancel
 * itself out. Further tests cover refused sizes, an output area without room, and the zlib-wrapped
 * pair that works on whole buffers.
 */
#include "core/sys/Deflate.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

std::string inflateRaw(const std::string& compressed) {
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KiB window: zlib then expects neither
    // header nor trailing checksum, so a wrapped stream would fail here.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[4096];
    int status;
    // Input cut short ends the loop as well: inflate then returns Z_BUF_ERROR instead of Z_OK, and
    // the check for Z_STREAM_END below reports it.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (status == Z_OK);
    EXPECT_EQ(status, Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

// Deflates through a deliberately small output area, as the writers do with
// theirs, and returns the raw stream.
std::string deflateAll(int level, const std::string& input) {
    cc_deflate_stream* stream = cc_deflate_new(level);
    EXPECT_NE(stream, nullptr);
    std::string out;
    char area[1000];
    size_t offset = 0;
    int status = 0;
    // A step returns 0 while there is more to do, 1 once the stream is complete and a negative
    // value on failure. The finish flag is set from the first step because the whole input is
    // already at hand; offset moves on by what was consumed, which may be less than what was
    // offered.
    while (status == 0) {
        size_t consumed = 0, produced = 0;
        status = cc_deflate_step(stream, input.data() + offset, input.size() - offset, 1, area, sizeof area,
                                 &consumed, &produced);
        offset += consumed;
        out.append(area, produced);
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(offset, input.size());
    cc_deflate_free(stream);
    return out;
}

TEST(Deflate, RawStreamsRoundTripAtEveryLevel) {
    std::string input;
    for (int i = 0; i < 5000; ++i) input += "row " + std::to_string(i * 7919 % 1000) + ";";
    for (int level : {0, 1, 6, 9}) {
        const std::string compressed = deflateAll(level, input);
        EXPECT_EQ(inflateRaw(compressed), input) << level;
        // Raw deflate: no zlib header (0x78 ..).
        EXPECT_NE(static_cast<unsigned char>(compressed[0]), 0x78) << level;
    }
    // Finishing an empty stream still gives a complete stream.
    const std::string empty = deflateAll(6, "");
    EXPECT_FALSE(empty.empty());
    EXPECT_EQ(inflateRaw(empty), "");
}

TEST(Deflate, StepEdgeCases) {
    cc_deflate_stream* stream = cc_deflate_new(6);
    ASSERT_NE(stream, nullptr);
    char out[16];
    // 77 is a marker that no step here would produce, so the checks can tell a written count from
    // an untouched one.
    size_t consumed = 77, produced = 77;
    // No room for output: zlib's buffer error is a step without progress.
    EXPECT_EQ(cc_deflate_step(stream, "abc", 3, 1, out, 0, &consumed, &produced), 0);
    EXPECT_EQ(produced, 0u);
    // Sizes beyond 32 bits are refused before zlib is called.
    consumed = 77;
    produced = 77;
    // Cut to 32 bits, this size would become 0 and look like an empty input. The buffers are far
    // smaller than claimed, so the call has to return before reading or writing them.
    EXPECT_EQ(cc_deflate_step(stream, "abc", size_t{1} << 32, 0, out, sizeof out, &consumed, &produced), -1);
    EXPECT_EQ(cc_deflate_step(stream, "abc", 3, 0, out, size_t{1} << 32, &consumed, &produced), -1);
    EXPECT_EQ(consumed, 77u);
    EXPECT_EQ(produced, 77u);
    cc_deflate_free(stream);
    cc_deflate_free(nullptr);
    EXPECT_EQ(cc_deflate_new(12), nullptr);  // the caller clamps; zlib refuses
}

TEST(Deflate, Crc32) {
    EXPECT_EQ(cc_crc32(0, "123456789", 9), 0xCBF43926u);
    uint32_t crc = cc_crc32(0, "1234", 4);
    // An empty piece must keep the running value. zlib's own crc32 returns its start value, 0, for
    // a null buffer, which would lose "1234".
    crc = cc_crc32(crc, nullptr, 0);
    crc = cc_crc32(crc, "56789", 5);
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(cc_crc32(0, nullptr, 0), 0u);
}

TEST(Deflate, OneShotCompressAndUncompress) {
    const std::string input(10000, 'z');
    std::vector<unsigned char> packed(cc_compress_bound(input.size()));
    // The size goes in as the room available and comes back as the length written.
    size_t packedSize = packed.size();
    ASSERT_EQ(cc_compress(input.data(), input.size(), packed.data(), &packedSize, 9), Z_OK);
    EXPECT_LT(packedSize, input.size());
    EXPECT_EQ(packed[0], 0x78);  // zlib-wrapped
    std::string output(input.size(), '\0');
    size_t outputSize = output.size();
    ASSERT_EQ(cc_uncompress(packed.data(), packedSize, output.data(), &outputSize), Z_OK);
    EXPECT_EQ(outputSize, input.size());
    EXPECT_EQ(output, input);
    // Too little room is zlib's buffer error.
    size_t tooSmall = 100;
    EXPECT_EQ(cc_uncompress(packed.data(), packedSize, output.data(), &tooSmall), Z_BUF_ERROR);
}

}  // namespace
}  // namespace tamarindle
