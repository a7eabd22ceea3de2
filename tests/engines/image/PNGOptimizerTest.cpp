/*
 * Exercises the PNG optimizer on files built chunk by chunk and on images drawn by ImageMagick.
 * Small builders make the header fields, pixel rows, zlib data and chunks, and png() joins them
 * behind the signature; the results then go through parsing, metadata stripping, filtering and
 * recompression. Expected values are whole files, exact messages or decoded pixels, which tells an
 * untouched file from a rewritten one. Rewritten files are also judged by pngcheck, independently
 * of the optimizer's own parser.
 */
#include "engines/image/PNGOptimizer.h"

#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"
#include "engines/image/ImageEngine.h"
#include "tests/engines/image/CodecFixtures.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>

namespace tamarindle {
namespace {

using Bytes = PNGOptimizer::Bytes;
using test::failureMessage;
using test::mustRun;
using test::quoted;

Bytes bytesOf(const std::string& s) { return {s.begin(), s.end()}; }
// Length and checksum come from the optimizer's own writeChunk, so a test that wants a damaged
// chunk has to alter the finished bytes.
Bytes chunk(std::string_view name, const std::string& payload) { return PNGOptimizer::writeChunk(name, bytesOf(payload)); }

// Builds the 13-byte IHDR payload: width and height as big-endian 32-bit numbers, then five single
// bytes. A width of 2 becomes 00 00 00 02. The defaults describe 8-bit RGB without interlacing,
// which the optimizer does handle; tests override one field at a time to leave that ground.
std::string header(std::uint32_t w, std::uint32_t h, int depth = 8, int colorType = 2, int interlace = 0) {
    std::string s;
    for (std::uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
    return s + static_cast<char>(depth) + static_cast<char>(colorType) + '\0' + '\0' + static_cast<char>(interlace);
}

std::string deflated(const Bytes& raw) {
    // compressBound gives the largest size the output can need. compress2 then overwrites size
    // with the length really used, and the resize below cuts off the unused tail, which would
    // otherwise end up inside the IDAT payload.
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, raw.data(), raw.size(), 1);
    out.resize(size);
    return out;
}

// A PNG assembled from chunks.
Bytes png(const std::vector<Bytes>& chunks) {
    // Nothing here checks the order or presence of chunks, so tests can leave out IHDR or IEND on
    // purpose.
    Bytes out(std::begin(PNGOptimizer::signature), std::end(PNGOptimizer::signature));
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

// Raw image data (filter byte 0 per row) of a w × h RGB image.
Bytes rawRows(std::uint32_t w, std::uint32_t h, int bpp, std::uint8_t filterType = 0) {
    Bytes raw;
    for (std::uint32_t y = 0; y < h; ++y) {
        raw.push_back(filterType);
        // x counts bytes, not pixels, so a row is w × bpp bytes plus its filter byte. For 2 × 2
        // RGB that makes 2 × (6 + 1) = 14 bytes, and the second row holds 3, 10, 17 and so on.
        for (std::uint32_t x = 0; x < w * bpp; ++x) raw.push_back(static_cast<std::uint8_t>(x * 7 + y * 3));
    }
    return raw;
}

Bytes readBytes(const std::filesystem::path& p) { return bytesOf(test::readFile(p)); }

TEST(PNGOptimizerParse, RejectsDamagedFiles) {
    const Bytes good = png({chunk("IHDR", header(2, 2)), chunk("IDAT", deflated(rawRows(2, 2, 3))), chunk("IEND", "")});
    Bytes badCrc = png({chunk("IHDR", header(2, 2)), chunk("tEXt", "a\0b"), chunk("IEND", "")});
    badCrc[8 + 25 + 8 + 3] ^= 1;  // the last data byte of tEXt
    Bytes longChunk = good;
    // Chunk lengths are big-endian, so the fourth byte is the lowest. IDAT now claims 127 bytes of
    // payload, more than the rest of the file holds.
    longChunk[8 + 25 + 3] = 0x7F;  // IDAT's length byte
    // Offsets follow from the layout: the signature takes 8 bytes, IHDR 25 and IEND 12. Dropping
    // 18 bytes removes IEND, the IDAT checksum and two bytes of its payload, so the chunk runs
    // past the end. Keeping 8 + 25 + 5 leaves five bytes of IDAT, too few for a length and a name.
    const struct {
        Bytes data;
        std::string message;
    } cases[] = {
        {bytesOf("\x89PNG"), "Invalid PNG signature."},
        {bytesOf("GIF89a\r\n\x1A\nxxxx"), "Invalid PNG signature."},
        {Bytes(good.begin(), good.end() - 18), "PNG chunk exceeds file bounds."},
        {Bytes(good.begin(), good.begin() + 8 + 25 + 5), "Truncated PNG chunk."},
        {longChunk, "PNG chunk exceeds file bounds."},
        {badCrc, "PNG chunk checksum is invalid."},
        {png({chunk("IDAT", ""), chunk("IEND", "")}), "PNG header or end marker missing."},
    };
    // All three entry points must report damage with the same message, so stripping and
    // recompressing may not work on a file that parsing refuses.
    for (const auto& c : cases) {
        EXPECT_EQ(failureMessage([&] { PNGOptimizer::parseChunks(c.data); }), c.message);
        EXPECT_EQ(failureMessage([&] { PNGOptimizer::stripMetadata(c.data, 1); }), c.message);
        EXPECT_EQ(failureMessage([&] { PNGOptimizer::recompress(c.data, false, nullptr); }), c.message);
    }
    // Cut after its image data, in its end chunk or without it, the file
    // gets the end chunk back.
    for (const std::size_t cut : {12, 5})
        EXPECT_EQ(PNGOptimizer::stripMetadata(Bytes(good.begin(), good.end() - static_cast<std::ptrdiff_t>(cut)), 1),
                  good);
    // Bytes after IEND are tolerated: parsing stops at the end chunk, and stripping writes the
    // file without them.
    Bytes trailing = good;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    const auto chunks = PNGOptimizer::parseChunks(trailing);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].name, "IDAT");
    // A parsed chunk keeps its complete encoding as well as its payload. The 12 extra bytes are
    // the length, the name and the checksum, four each.
    EXPECT_EQ(chunks[1].bytes.size(), chunks[1].payload.size() + 12);
    EXPECT_EQ(PNGOptimizer::stripMetadata(trailing, 1), good);
}

TEST(PNGOptimizerStrip, RemovesTextTimeAndExifKeepsTheRest) {
    const Bytes ihdr = chunk("IHDR", header(2, 2));
    // The explicit lengths keep the embedded NUL bytes, which a string made from a bare literal
    // would end at.
    const Bytes iccp = chunk("iCCP", std::string("p\0\0xx", 5));
    const Bytes phys = chunk("pHYs", std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9));
    const Bytes priv = chunk("prVt", "mine");
    const Bytes idat = chunk("IDAT", deflated(rawRows(2, 2, 3)));
    const Bytes iend = chunk("IEND", "");
    const Bytes file = png({ihdr, chunk("tEXt", std::string("k\0v", 3)), iccp, chunk("eXIf", "MM"), phys,
                            chunk("zTXt", "z"), chunk("iTXt", "i"), chunk("tIME", "1234567"), priv, idat, iend});
    // Orientation 1 means upright, so no eXIf is written back. Five of the eleven chunks go, and
    // the other six, the private prVt among them, stay byte for byte and in order.
    EXPECT_EQ(PNGOptimizer::stripMetadata(file, 1), png({ihdr, iccp, phys, priv, idat, iend}));

    // A turned image needs its orientation kept once the old eXIf is gone, so a fresh one follows
    // IHDR directly and makes seven chunks.
    const Bytes turned = PNGOptimizer::stripMetadata(file, 6);
    const auto chunks = PNGOptimizer::parseChunks(turned);
    ASSERT_EQ(chunks.size(), 7u);
    EXPECT_EQ(chunks[1].name, "eXIf");
    ASSERT_EQ(chunks[1].payload.size(), 26u);
    // The payload is a bare TIFF block: 8 bytes of header, 2 of entry count, one 12-byte entry and
    // 4 for the next directory, 26 in all. The entry's value starts at 18, so byte 19 is the low
    // half of a big-endian short.
    EXPECT_EQ(chunks[1].payload[19], 6);
    EXPECT_EQ(std::string(chunks[1].payload.begin(), chunks[1].payload.end()), ImageEngine::orientationEXIF(6));
    EXPECT_EQ(chunks[2].bytes, iccp);
    EXPECT_EQ(chunks[3].bytes, phys);
    EXPECT_EQ(chunks[4].bytes, priv);
    // Out-of-range orientations are clamped to one byte rather than wrapped: wrapping would turn
    // 300 into 44 and -1 into 255.
    EXPECT_EQ(PNGOptimizer::parseChunks(PNGOptimizer::stripMetadata(file, 300))[1].payload[19], 255);
    EXPECT_EQ(PNGOptimizer::parseChunks(PNGOptimizer::stripMetadata(file, -1))[1].payload[19], 0);
}

TEST(PNGOptimizerRecompress, LeavesWhatItDoesNotHandle) {
    const Bytes idat = chunk("IDAT", deflated(rawRows(2, 2, 3)));
    const Bytes iend = chunk("IEND", "");
    // 16-bit samples, palette, grey and interlacing, in that order. The 14 bytes of row data fit
    // none of the first three headers, yet the file comes back unchanged instead of failing as
    // corrupt, so the header decides before the data is looked at.
    for (const auto& h : {header(2, 2, 16, 2), header(2, 2, 8, 3), header(2, 2, 8, 0), header(2, 2, 8, 2, 1)}) {
        const Bytes file = png({chunk("IHDR", h), idat, iend});
        EXPECT_EQ(PNGOptimizer::recompress(file, true, nullptr), file);
    }
    // The header alone would qualify here; the acTL chunk, which marks an animated PNG, is what
    // makes the optimizer leave the file as it is.
    const Bytes animated = png({chunk("IHDR", header(2, 2)), chunk("acTL", std::string(8, '\0')), idat, iend});
    EXPECT_EQ(PNGOptimizer::recompress(animated, true, nullptr), animated);

    // An IHDR payload must be exactly 13 bytes, so both 12 and 14 fail. 20,000 × 7,501 is one row
    // more than the 150,000,000 pixels accepted below, which pins the limit from both sides.
    const struct {
        std::string header;
        std::string message;
    } cases[] = {
        {header(2, 2).substr(0, 12), "Invalid PNG header."},
        {header(2, 2) + "x", "Invalid PNG header."},
        {header(0, 2), "PNG dimensions exceed the supported memory bound."},
        {header(20'000, 7'501), "PNG dimensions exceed the supported memory bound."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureMessage([&] { PNGOptimizer::recompress(png({chunk("IHDR", c.header), idat, iend}), false, nullptr); }),
                  c.message);
    // 20,000 × 7,500 passes the bound and fails only on its (tiny) data.
    EXPECT_EQ(failureMessage([&] { PNGOptimizer::recompress(png({chunk("IHDR", header(20'000, 7'500)), idat, iend}), false, nullptr); }),
              "PNG pixel data is corrupt.");

    // The inflated data must match the header exactly. 2 × 2 RGB needs 14 bytes; 13 and 15 are
    // both corrupt.
    Bytes shortRaw = rawRows(2, 2, 3);
    Bytes longRaw = shortRaw;
    shortRaw.pop_back();
    longRaw.push_back(0);
    for (const Bytes& raw : {shortRaw, longRaw})
        EXPECT_EQ(failureMessage([&] {
                      PNGOptimizer::recompress(png({chunk("IHDR", header(2, 2)), chunk("IDAT", deflated(raw)), iend}), false, nullptr);
                  }),
                  "PNG pixel data is corrupt.");
    // PNG defines row filters 0 to 4, so 5 is the first invalid one. The size is right here, which
    // lets the check get as far as the filter byte.
    EXPECT_EQ(failureMessage([&] {
                  PNGOptimizer::recompress(png({chunk("IHDR", header(2, 2)), chunk("IDAT", deflated(rawRows(2, 2, 3, 5))), iend}),
                                           false, nullptr);
              }),
              "Invalid PNG row filter.");
}

TEST(PNGOptimizerRecompress, FiltersRoundTrip) {
    // The fixed seed makes the noise repeat from run to run, so a failure can be reproduced.
    std::mt19937 random(7);
    Bytes pixels(13 * 9 * 4);
    for (auto& b : pixels) b = static_cast<std::uint8_t>(random());
    for (const bool adaptive : {false, true}) {
        const Bytes filtered = PNGOptimizer::filter(pixels, 13, 9, 4, adaptive);
        // Each of the 9 rows gains one filter byte: (13 × 4 + 1) × 9 = 477. Whichever filters the
        // adaptive mode picks, unfilter has to find them from those bytes alone.
        ASSERT_EQ(filtered.size(), (13 * 4 + 1) * 9u);
        EXPECT_EQ(PNGOptimizer::unfilter(filtered, 13, 9, 4), pixels);
    }
}

TEST(PNGOptimizerRecompress, JoinsDataAndNeverGrows) {
    test::TempDir dir;
    // A photo-like image stored uncompressed in three IDAT chunks.
    const Bytes raw = [] {
        Bytes r;
        for (std::uint32_t y = 0; y < 64; ++y) {
            r.push_back(0);
            for (std::uint32_t x = 0; x < 64; ++x)
                for (int c = 0; c < 4; ++c) r.push_back(static_cast<std::uint8_t>(c == 3 ? 200 + x % 7 : (x * (c + 1) + y * 2) % 256));
        }
        return r;
    }();
    uLongf size = compressBound(raw.size());
    std::string stored(size, '\0');
    // Level 0 stores the rows without compressing them, so any real compression makes the file
    // smaller and the strict size check below can hold.
    compress2(reinterpret_cast<Bytef*>(stored.data()), &size, raw.data(), raw.size(), 0);
    stored.resize(size);
    // The cuts ignore row and zlib boundaries. The last chunk takes the remainder of the division,
    // so the three pieces join to the full stream.
    const std::size_t third = stored.size() / 3;
    const Bytes text = chunk("tEXt", std::string("Comment\0kept", 12));
    const Bytes file = png({chunk("IHDR", header(64, 64, 8, 6)), text, chunk("IDAT", stored.substr(0, third)),
                            chunk("IDAT", stored.substr(third, third)), chunk("IDAT", stored.substr(2 * third)),
                            chunk("IEND", "")});
    for (const bool strong : {false, true}) {
        const Bytes out = PNGOptimizer::recompress(file, strong, nullptr);
        ASSERT_LT(out.size(), file.size());
        const auto chunks = PNGOptimizer::parseChunks(out);
        // IHDR, tEXt, one joined IDAT and IEND. Recompression, unlike stripping, keeps the text
        // chunk.
        ASSERT_EQ(chunks.size(), 4u);
        EXPECT_EQ(chunks[1].bytes, text);
        EXPECT_EQ(chunks[2].name, "IDAT");
        const auto path = dir / (strong ? "strong.png" : "plain.png");
        dir.write(path.filename().string(), std::string(out.begin(), out.end()));
        mustRun("pngcheck " + quoted(path));
        // Alpha is never changed, and the lossless pass is exact.
        const auto rgba = test::magickSamples(dir, path, "RGBA");
        for (std::uint32_t i = 0; i < 64 * 64; ++i) ASSERT_EQ(rgba[i * 4 + 3], 200 + (i % 64) % 7);
        if (!strong) {
            // Maps a decoded sample to its place in raw, where each 256-byte row is preceded by a
            // filter byte. Sample 256 opens the second row: 1 × 257 + 1 + 0 = 258, just past the
            // filter byte at 257.
            for (std::uint32_t i = 0; i < 64 * 64 * 4; ++i)
                ASSERT_EQ(rgba[i], raw[(i / 256) * 257 + 1 + i % 256]) << i;
        }
    }
    // Already well compressed: the input itself comes back.
    const Bytes once = PNGOptimizer::recompress(file, false, nullptr);
    // The whole file is compared, not its size, so a rewrite that merely comes out equally long
    // would fail.
    EXPECT_EQ(PNGOptimizer::recompress(once, false, nullptr), once);
}

TEST(PNGOptimizerRecompress, StrongModePosterizesColourNeverAlpha) {
    test::TempDir dir;
    const auto noisy = dir / "noisy.png";
    // Noise compresses badly losslessly, so strong mode has to posterize.
    mustRun("convert -seed 9 -size 160x120 plasma: +noise Gaussian \\( -size 160x120 gradient: \\) -alpha off "
            "-compose CopyOpacity -composite -define png:compression-level=9 PNG32:" + quoted(noisy));
    const Bytes file = readBytes(noisy);
    const Bytes plain = PNGOptimizer::recompress(file, false, nullptr);
    const Bytes strong = PNGOptimizer::recompress(file, true, nullptr);
    EXPECT_LE(plain.size(), file.size());
    ASSERT_LT(strong.size(), plain.size());
    EXPECT_LE(static_cast<double>(strong.size()), file.size() * 0.8);
    const auto out = dir.write("strong.png", std::string(strong.begin(), strong.end()));
    mustRun("pngcheck " + quoted(out));
    const auto before = test::magickSamples(dir, noisy, "RGBA");
    const auto after = test::magickSamples(dir, out, "RGBA");
    ASSERT_EQ(before.size(), after.size());
    // Without this flag the loop would also pass if strong mode had returned the exact pixels,
    // since its limits are upper bounds.
    bool changed = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Every fourth sample is alpha and has to match exactly; a colour sample may move by at
        // most 4 of 255.
        if (i % 4 == 3) ASSERT_EQ(before[i], after[i]) << i;
        else ASSERT_LE(std::abs(before[i] - after[i]), 4) << i;
        changed = changed || before[i] != after[i];
    }
    EXPECT_TRUE(changed);
}

// An RGB file's transparent colour is its alpha: posterizing keeps the key
// pixels exactly the key and rounds no other pixel onto it.
TEST(PNGOptimizerRecompress, PosterizingKeepsTheTransparentColour) {
    test::TempDir dir;
    const auto keyed = dir / "keyed.png";
    test::writeKeyedPng(keyed, test::keyedNoise(PNG_COLOR_TYPE_RGB));
    const Bytes file = readBytes(keyed);
    const Bytes strong = PNGOptimizer::recompress(file, true, nullptr);
    ASSERT_LE(static_cast<double>(strong.size()), file.size() * 0.5);
    const auto out = dir.write("strong.png", std::string(strong.begin(), strong.end()));
    // Decoding to RGBA turns the transparent colour into alpha, so one comparison catches both
    // mistakes: a key pixel rounded off the key would become opaque, and another pixel rounded
    // onto it would vanish.
    const auto before = test::samples8(ImageEngine::decode(ImageEngine::openSource(keyed), 0), "RGBA");
    const auto after = test::samples8(ImageEngine::decode(ImageEngine::openSource(out), 0), "RGBA");
    ASSERT_EQ(before.size(), after.size());
    bool posterized = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i % 4 == 3) {
            ASSERT_EQ(before[i], after[i]) << "pixel " << i / 4;
        }
        posterized = posterized || before[i] != after[i];
    }
    EXPECT_TRUE(posterized);
}

TEST(PNGOptimizerRecompress, RealFilesAndCancellation) {
    test::TempDir dir;
    const auto photo = dir / "photo.png";
    mustRun("convert -seed 3 -size 200x150 plasma: -define png:compression-level=0 PNG24:" + quoted(photo));
    const Bytes file = readBytes(photo);
    for (const bool strong : {false, true}) {
        const Bytes out = PNGOptimizer::recompress(file, strong, nullptr);
        EXPECT_LE(out.size(), file.size());
        const auto path = dir.write(strong ? "s.png" : "n.png", std::string(out.begin(), out.end()));
        mustRun("pngcheck " + quoted(path));
        EXPECT_NO_THROW(ImageEngine::decode(ImageEngine::openSource(path), 0));
    }
    // The cancellation is requested before the work starts, so the test depends on no timing. A
    // normal return counts as a failure, and the exception must identify itself as a cancellation,
    // not as a conversion error.
    auto cancellation = ProcessCancellation::create();
    cancellation->cancel();
    try {
        PNGOptimizer::recompress(file, true, cancellation);
        ADD_FAILURE() << "not cancelled";
    } catch (const ConversionFailure& failure) {
        EXPECT_TRUE(failure.isCancelled());
    }
}

}  // namespace
}  // namespace tamarindle
