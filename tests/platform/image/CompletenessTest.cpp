#include "platform/image/Completeness.h"
#include "platform/image/ByteReader.h"
#include "platform/image/JpegMarkers.h"

#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamarindle::image {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// A PNG's chunks reach IEND, or its image data their stream's end before
// the file is cut: a still picture is then all there.
TEST(Completeness, PngChunksMustReachIENDOrTheDataTheirEnd) {
    test::TempDir dir;
    const auto file = dir / "a.png";
    test::mustRun("convert -seed 3 -size 40x30 plasma: PNG24:" + test::quoted(file));
    const auto whole = bytesOf(test::readFile(file));
    ASSERT_GT(whole.size(), 60u);
    EXPECT_TRUE(isCompletePNG(whole));

    const std::vector<std::uint8_t> withoutEnd(whole.begin(), whole.end() - 12);
    EXPECT_TRUE(isCompletePNG(withoutEnd));
    EXPECT_EQ(pngImageData(withoutEnd), PngImageData::ended);
    EXPECT_TRUE(isCompletePNG(std::vector<std::uint8_t>(whole.begin(), whole.end() - 5)));
    // Cut inside the image data: the stream's checksum lost.
    const std::size_t idat = std::string(whole.begin(), whole.end()).rfind("IDAT");
    const std::size_t dataEnd = idat + 4 + readBE32(&whole[idat - 4]);
    const std::vector<std::uint8_t> cutInData(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(dataEnd - 4));
    EXPECT_FALSE(isCompletePNG(cutInData));

    auto restored = withoutEnd;
    const std::uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    restored.insert(restored.end(), iend, iend + 12);
    EXPECT_TRUE(isCompletePNG(restored));
    EXPECT_FALSE(isCompletePNG(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 7)));
    // A length that points past the end.
    auto lying = whole;
    lying[8] = 0x7F;
    EXPECT_FALSE(isCompletePNG(lying));
    EXPECT_EQ(pngImageData(lying), PngImageData::damaged);
}

TEST(Completeness, JpegWalksSegmentsAndEntropyData) {
    // SOI, a quantisation segment, a scan with stuffing and restart markers.
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02,
                                      0xFF, 0xDA, 0x00, 0x03, 0x00, 0x11, 0xFF, 0x00,
                                      0x22, 0xFF, 0xD0, 0x33, 0xFF, 0xFF, 0xD1, 0x44};
    EXPECT_FALSE(isCompleteJPEG(jpeg));
    auto ended = jpeg;
    ended.insert(ended.end(), {0xFF, 0xD9, 0x12, 0x34, 0x56});
    EXPECT_TRUE(isCompleteJPEG(ended));

    EXPECT_FALSE(isCompleteJPEG(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
    EXPECT_FALSE(isCompleteJPEG(std::vector<std::uint8_t>{0x00, 0xD8, 0xFF, 0xD9}));
    EXPECT_TRUE(isCompleteJPEG(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xFF, 0xD9}));
    // A segment length below 2, and one past the end.
    EXPECT_FALSE(isCompleteJPEG(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xD9}));
    EXPECT_FALSE(isCompleteJPEG(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x09, 0xFF, 0xD9}));
}

// A JPEG missing only its end marker holds its whole picture; one that ends
// in a scan's data, or after a scan with more scans to come, does not.
TEST(Completeness, JpegMissingOnlyItsEndMarkerIsWhole) {
    test::TempDir dir;
    for (const std::string interlace : {"none", "JPEG"}) {
        SCOPED_TRACE(interlace);
        const auto file = dir / ("a-" + interlace + ".jpg");
        test::mustRun("convert -seed 3 -size 40x30 plasma: -interlace " + interlace + " " + test::quoted(file));
        const auto whole = bytesOf(test::readFile(file));
        EXPECT_TRUE(isCompleteJPEG(whole));
        EXPECT_TRUE(isCompleteJPEG(std::vector<std::uint8_t>(whole.begin(), whole.end() - 2)));
        EXPECT_TRUE(isCompleteJPEG(std::vector<std::uint8_t>(whole.begin(), whole.end() - 1)));
        EXPECT_FALSE(isCompleteJPEG(std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)));
    }
    // The progressive file cut right before its last scan: every scan it
    // holds is whole, but the picture lacks the last refinement.
    const auto whole = bytesOf(test::readFile(dir / "a-JPEG.jpg"));
    std::size_t lastScan = 0;
    walkJpegMarkers(whole, [&](const JpegPiece& piece) {
        if (piece.marker == 0xDA) lastScan = static_cast<std::size_t>(piece.bytes.data() - whole.data());
    });
    ASSERT_GT(lastScan, 0u);
    EXPECT_FALSE(isCompleteJPEG(std::vector<std::uint8_t>(whole.begin(), whole.begin() + lastScan)));
}

// A JPEG with a restart marker after every MCU, made by libjpeg's own cjpeg,
// and where each of its restart markers stands.
struct RestartJpeg {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> markers;
};

RestartJpeg restartJpeg(const test::TempDir& dir) {
    const auto file = dir / "restart.jpg";
    test::mustRun("convert -seed 3 -size 96x64 plasma: ppm:- | cjpeg -restart 1B -quality 90 > " +
                  test::quoted(file));
    RestartJpeg jpeg{bytesOf(test::readFile(file)), {}};
    // A 0xFF in coded data is always followed by a stuffed zero.
    for (std::size_t i = 0; i + 1 < jpeg.bytes.size(); ++i)
        if (jpeg.bytes[i] == 0xFF && jpeg.bytes[i + 1] >= 0xD0 && jpeg.bytes[i + 1] <= 0xD7) jpeg.markers.push_back(i);
    return jpeg;
}

// A restart marker out of sequence loses no data: the markers are numbered
// again before decoding. Only data that end early, a segment's, a scan's or
// the file's, are not whole.
TEST(Completeness, RestartMarkerOutOfSequenceIsWholeData) {
    test::TempDir dir;
    const RestartJpeg jpeg = restartJpeg(dir);
    ASSERT_GE(jpeg.markers.size(), 20u);
    EXPECT_TRUE(isWholeJPEGData(jpeg.bytes));
    // The fourth marker (RST3) as the next ones, the one after those, and
    // the ones before it.
    for (const int shift : {1, 2, 4, 6, 7}) {
        SCOPED_TRACE(shift);
        auto changed = jpeg.bytes;
        std::uint8_t& marker = changed[jpeg.markers[3] + 1];
        marker = static_cast<std::uint8_t>(0xD0 + (marker - 0xD0 + shift) % 8);
        EXPECT_TRUE(isCompleteJPEG(changed));
        EXPECT_TRUE(isWholeJPEGData(changed));
    }
    // Every marker RST0, as some encoders write them.
    auto allZero = jpeg.bytes;
    for (const std::size_t at : jpeg.markers) allZero[at + 1] = 0xD0;
    EXPECT_TRUE(isCompleteJPEG(allZero));
    EXPECT_TRUE(isWholeJPEGData(allZero));
    // The data cut off right after a restart marker, the end marker put
    // straight after.
    std::vector<std::uint8_t> cut(jpeg.bytes.begin(), jpeg.bytes.begin() + jpeg.markers[10] + 2);
    cut.insert(cut.end(), {0xFF, 0xD9});
    EXPECT_TRUE(isCompleteJPEG(cut));
    EXPECT_FALSE(isWholeJPEGData(cut));
    // One segment lost whole, from one marker to the next, and half of one.
    for (const std::size_t end : {jpeg.markers[6], (jpeg.markers[5] + jpeg.markers[6]) / 2}) {
        SCOPED_TRACE(end);
        std::vector<std::uint8_t> lost(jpeg.bytes.begin(), jpeg.bytes.begin() + jpeg.markers[5]);
        lost.insert(lost.end(), jpeg.bytes.begin() + static_cast<std::ptrdiff_t>(end), jpeg.bytes.end());
        EXPECT_TRUE(isCompleteJPEG(lost));
        EXPECT_FALSE(isWholeJPEGData(lost));
    }
}

// A GIF is whole when its blocks reach the trailer or the file's end with
// every frame whole: cut inside a frame or an extension, or with a block GIF
// does not have, it is not. The file is read as the bytes are.
TEST(Completeness, GifFramesMustBeWhole) {
    test::TempDir dir;
    const auto file = dir / "a.gif";
    test::mustRun("convert -delay 10 -seed 4 -size 40x30 plasma: plasma: plasma: -comment note " + test::quoted(file));
    const auto whole = bytesOf(test::readFile(file));
    ASSERT_EQ(whole.back(), 0x3B);
    const auto withTail = [&](std::vector<std::uint8_t> bytes, std::initializer_list<std::uint8_t> tail) {
        bytes.insert(bytes.end(), tail);
        return bytes;
    };
    const std::vector<std::uint8_t> withoutTrailer(whole.begin(), whole.end() - 1);
    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
        bool complete;
    };
    const Case cases[] = {
        {"whole", whole, true},
        {"bytes after the trailer", withTail(whole, {0x00, 0x12}), true},
        {"without its trailer", withoutTrailer, true},
        {"a stray zero before the trailer", withTail(withoutTrailer, {0x00, 0x3B}), true},
        {"a stray zero and no trailer", withTail(withoutTrailer, {0x00}), true},
        {"cut in the last frame's data", {whole.begin(), whole.end() - 3}, false},
        {"cut at 10 %", {whole.begin(), whole.begin() + whole.size() / 10}, false},
        {"cut at 50 %", {whole.begin(), whole.begin() + whole.size() / 2}, false},
        {"cut at 90 %", {whole.begin(), whole.begin() + whole.size() * 9 / 10}, false},
        {"a block of no kind", withTail(withoutTrailer, {0x42, 0x3B}), false},
        {"the header alone", {whole.begin(), whole.begin() + 6}, false},
        {"no GIF", bytesOf(std::string("GIF7") + std::string(20, '\0') + ";"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(isCompleteGIF(c.bytes), c.complete);
        const auto written = dir.write("case.gif", std::string(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(isCompleteGIFFile(written), c.complete);
    }
    EXPECT_TRUE(isCompleteGIFFile(dir / "missing.gif"));
}

// A BMP file header and a 40-byte info header.
std::vector<std::uint8_t> bmpHeader(std::uint32_t headerSize, std::int32_t width, std::int32_t height,
                                    std::uint16_t bitsPerPixel, std::uint32_t compression, std::uint32_t offset) {
    std::vector<std::uint8_t> b(54, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(10, offset);
    put32(14, headerSize);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<std::uint8_t>(bitsPerPixel);
    b[29] = static_cast<std::uint8_t>(bitsPerPixel >> 8);
    put32(30, compression);
    return b;
}

TEST(Completeness, BmpNeedsItsPixelData) {
    auto bmp = bmpHeader(40, 10, 10, 24, 0, 54);
    bmp.resize(374);
    EXPECT_TRUE(isCompleteBMP(bmp));
    bmp.resize(373);
    EXPECT_FALSE(isCompleteBMP(bmp));

    auto topDown = bmpHeader(40, 10, -10, 24, 0, 54);
    topDown.resize(373);
    EXPECT_FALSE(isCompleteBMP(topDown));

    // Not checked: an old header, compressed data, a degenerate size.
    EXPECT_TRUE(isCompleteBMP(bmpHeader(12, 10, 10, 24, 0, 26)));
    EXPECT_TRUE(isCompleteBMP(bmpHeader(40, 10, 10, 8, 1, 1078)));
    EXPECT_TRUE(isCompleteBMP(bmpHeader(40, 0, 10, 24, 0, 54)));
    EXPECT_TRUE(isCompleteBMP(bmpHeader(40, 10, 0, 24, 0, 54)));
    EXPECT_FALSE(isCompleteBMP(std::vector<std::uint8_t>(33, 0)));
}

TEST(Completeness, CraftedBmpSizesThatOverflowCountAsIncomplete) {
    // Row size × |height| exceeds 64 bits here.
    EXPECT_FALSE(isCompleteBMP(bmpHeader(40, 0x7FFFFFFF, INT32_MIN, 65535, 0, 54)));
    EXPECT_FALSE(isCompleteBMP(bmpHeader(40, 0x7FFFFFFF, 0x7FFFFFFF, 65535, 3, 0xFFFFFFFF)));
}

}  // namespace
}  // namespace tamarindle::image
