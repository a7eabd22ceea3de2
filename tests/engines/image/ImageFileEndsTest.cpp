// How a file ends, on every road an image takes: a picture whose data are
// all there converts, has its metadata removed and is compressed whatever
// follows them (a JPEG without its end marker, a PNG cut in its end chunk or
// in one after its data), as djpeg and vips read it; one whose data end
// early is refused, and so is one whose header claims more than any road
// decodes, also where the road would copy the data as they are.

#include "engines/image/ImageEngine.h"
#include "tests/engines/image/CodecFixtures.h"
#include "tests/engines/image/ConversionFixtures.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::commandOutput;
using test::mustRun;
using test::quoted;

const std::string incomplete =
    "This image is incomplete or damaged (the file ends too early), so it can’t be converted correctly.";
const std::string tooLarge = "Image dimensions are invalid or too large.";

fs::path removeMetadata(const test::TempDir& dir, const fs::path& source, const std::string& stage) {
    const FileFormat format = *FileFormat::fromFileName(source.filename().string());
    const test::Staged staged = test::stageOutput(dir, stage, format);
    ImageEngine::removeMetadata(source, format, staged.output, EngineRunner(test::helperFolder), {});
    return staged.output;
}

fs::path compress(const test::TempDir& dir, const fs::path& source, const std::string& stage) {
    const FileFormat format = *FileFormat::fromFileName(source.filename().string());
    const test::Staged staged = test::stageOutput(dir, stage, format);
    ImageEngine::compress(source, format, staged.output, false, 0, EngineRunner(test::helperFolder), staged.folder, {});
    return staged.output;
}

// The picture djpeg decodes, which warns (exit status 2) of a file missing
// its end marker.
std::string djpeg(const test::TempDir& dir, const fs::path& file) {
    const fs::path picture = dir / "djpeg.pnm";
    test::runShell("djpeg -pnm " + quoted(file) + " > " + quoted(picture) + " 2>/dev/null");
    return test::readFile(picture);
}

// A JPEG cut `cut` bytes before its end.
struct EndlessJpeg {
    std::string name;
    std::string make;
    std::size_t cut;
};

const EndlessJpeg endlessJpegs[] = {
    {"baseline.jpg", "convert -seed 5 -size 120x80 plasma: -quality 90", 2},
    {"last_byte.jpg", "convert -seed 5 -size 120x80 plasma: -quality 90", 1},
    {"progressive.jpg", "convert -seed 6 -size 120x80 plasma: -interlace JPEG -quality 85", 2},
    {"tagged_restarts.jpg",
     "convert -seed 7 -size 120x80 plasma: ppm:- | cjpeg -restart 1 -quality 80 > base.jpg && exiftool -q "
     "-overwrite_original -Artist=Tester -GPSLatitude=48.85 -GPSLatitudeRef=N base.jpg && cp base.jpg",
     2},
};

class EndlessJpegRoads : public testing::TestWithParam<EndlessJpeg> {};

// Without its end marker a JPEG still holds the picture djpeg reads; the
// copy without metadata gets the marker and shows that picture.
TEST_P(EndlessJpegRoads, KeepDjpegsPicture) {
    const EndlessJpeg& c = GetParam();
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && " + c.make + " whole.jpg");
    const std::string whole = test::readFile(dir / "whole.jpg");
    ASSERT_EQ(whole.substr(whole.size() - 2), "\xFF\xD9");
    const fs::path cut = dir.write(c.name, whole.substr(0, whole.size() - c.cut));
    const std::string picture = djpeg(dir, dir / "whole.jpg");
    ASSERT_FALSE(picture.empty());
    ASSERT_TRUE(djpeg(dir, cut) == picture);

    const fs::path stripped = removeMetadata(dir, cut, "strip");
    EXPECT_TRUE(djpeg(dir, stripped) == picture);
    EXPECT_EQ(commandOutput("exiftool -s3 -Artist -GPSLatitude " + quoted(stripped)), "");
    const test::Converted png = test::convertImage(dir, cut, FileFormat::png, "png");
    EXPECT_EQ(test::maxDifference(test::magickSamples(dir, png.output, "RGB"),
                                  test::magickSamples(dir, dir / "whole.jpg", "RGB")),
              0);
}

INSTANTIATE_TEST_SUITE_P(Files, EndlessJpegRoads, testing::ValuesIn(endlessJpegs),
                         test::caseFileName<EndlessJpeg>);

std::string chunk(const std::string& type, const std::string& data) {
    std::string out;
    for (const int shift : {24, 16, 8, 0}) out += static_cast<char>(data.size() >> shift & 0xFF);
    out += type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    for (const int shift : {24, 16, 8, 0}) out += static_cast<char>(crc >> shift & 0xFF);
    return out;
}

std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xFF), static_cast<char>(value >> 8 & 0xFF),
            static_cast<char>(value & 0xFF)};
}

// A PNG of width × height: IHDR (grey of the given depth), the zlib stream
// of `rows` in `pieces` IDAT chunks, IEND.
std::string png(std::uint32_t width, std::uint32_t height, int depth, const std::string& rows, std::size_t pieces = 1) {
    uLongf size = compressBound(rows.size());
    std::string compressed(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                        reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 9),
              Z_OK);
    compressed.resize(size);
    const std::string header = bigEndian(width) + bigEndian(height) + static_cast<char>(depth) + std::string(4, '\0');
    std::string out = "\x89PNG\r\n\x1A\n" + chunk("IHDR", header);
    const std::size_t piece = (compressed.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < compressed.size(); at += piece) out += chunk("IDAT", compressed.substr(at, piece));
    return out + chunk("IEND", "");
}

// A PNG cut after its image data, however far into what follows them.
struct CutPng {
    std::string name;
    // Bytes kept of the end chunk (12 bytes), after a text chunk of 40
    // bytes of which `textKept` are kept (all: 52).
    std::size_t endKept;
    std::size_t textKept;
};

const CutPng cutPngs[] = {
    {"in_end_length.png", 2, 52},    {"in_end_type.png", 6, 52}, {"in_end_checksum.png", 10, 52},
    {"without_end.png", 0, 52},      {"in_text_data.png", 0, 30}, {"in_text_length.png", 0, 3},
};

class CutPngRoads : public testing::TestWithParam<CutPng> {};

// As vips reads it: the picture whole. Its metadata are removed and it is
// compressed as a whole file is; the outputs end as PNGs do.
TEST_P(CutPngRoads, KeepVipssPicture) {
    const CutPng& c = GetParam();
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && convert -seed 3 -size 80x60 plasma: -depth 8 PNG24:whole.png");
    std::string bytes = test::readFile(dir / "whole.png");
    bytes.resize(bytes.size() - 12);
    const std::string text = chunk("tEXt", std::string("Comment\0", 8) + std::string(32, 'x'));
    ASSERT_EQ(text.size(), 52u);
    bytes += text.substr(0, c.textKept);
    if (c.textKept == text.size()) bytes += chunk("IEND", "").substr(0, c.endKept);
    const fs::path cut = dir.write(c.name, bytes);
    mustRun("vips copy " + quoted(cut) + " " + quoted(dir / "vips.png") + " 2>/dev/null");
    const test::Samples picture = test::magickSamples(dir, dir / "vips.png", "RGB");
    ASSERT_EQ(test::maxDifference(picture, test::magickSamples(dir, dir / "whole.png", "RGB")), 0);

    const test::Converted converted = test::convertImage(dir, cut, FileFormat::png, "png");
    EXPECT_EQ(test::maxDifference(test::magickSamples(dir, converted.output, "RGB"), picture), 0);
    for (const fs::path& output : {removeMetadata(dir, cut, "strip"), compress(dir, cut, "compress")}) {
        SCOPED_TRACE(output.parent_path().filename());
        EXPECT_EQ(test::maxDifference(test::magickSamples(dir, output, "RGB"), picture), 0);
        EXPECT_EQ(commandOutput("pngcheck -q " + quoted(output) + " && echo whole"), "whole\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CutPngRoads, testing::ValuesIn(cutPngs), test::caseFileName<CutPng>);

// Cut inside its image data, a PNG is refused on every road, as is one cut
// after an animation's first frame, whose later frames may be what is lost.
TEST(ImageFileEnds, PngCutInItsDataOrAnAnimationIsIncomplete) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) +
            " && ffmpeg -v error -f lavfi -i testsrc=size=40x30:rate=5:duration=1 -plays 0 -f apng animated.png");
    // Its data in two chunks, cut in the second, before the stream's end.
    std::string rows;
    for (int y = 0; y < 48; ++y) rows += '\0' + std::string(64, static_cast<char>(y * 5));
    const std::string whole = png(64, 48, 8, rows, 2);
    const fs::path cut = dir.write("cut.png", whole.substr(0, whole.size() - 12 - 4 - 6));
    EXPECT_EQ(test::failureMessage([&] { test::convertImage(dir, cut, FileFormat::png, "png"); }), incomplete);
    EXPECT_EQ(test::failureMessage([&] { removeMetadata(dir, cut, "strip"); }), incomplete);
    EXPECT_EQ(test::failureMessage([&] { compress(dir, cut, "compress"); }), incomplete);

    const std::string animated = test::readFile(dir / "animated.png");
    ASSERT_NE(animated.find("acTL"), std::string::npos);
    const fs::path endless = dir.write("endless.png", animated.substr(0, animated.size() - 6));
    EXPECT_EQ(test::failureMessage([&] { test::convertImage(dir, endless, FileFormat::png, "endless"); }),
              incomplete);
}

// Sizes beyond what any road decodes are refused by the compressor too,
// which would otherwise copy the file as it is and find nothing smaller: a
// valid 400-megapixel PNG, and a header that claims 100,000² pixels.
TEST(ImageFileEnds, CompressRefusesSizesNoRoadDecodes) {
    test::TempDir dir;
    const fs::path large = dir.write("large.png", png(20'000, 20'000, 1, std::string(20'000 * 2'501, '\0')));
    ASSERT_LT(fs::file_size(large), 1'000'000u);
    const fs::path claim = dir.write("claim.png", png(100'000, 100'000, 8, std::string(100, '\0')));
    ASSERT_LT(fs::file_size(claim), 200u);
    for (const fs::path& file : {large, claim}) {
        SCOPED_TRACE(file.filename());
        const ConversionFailure failure = test::failureOf([&] { compress(dir, file, "compress"); });
        EXPECT_EQ(failure.message(), tooLarge);
        EXPECT_NE(failure.details().value_or("").find("pixels"), std::string::npos);
    }
}

}  // namespace
}  // namespace tamarindle
