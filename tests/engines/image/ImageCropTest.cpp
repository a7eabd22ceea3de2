// The crop tool over pictures whose every pixel says where it is, and the
// one-image writer, read back by identify, tiffinfo, webpinfo and exiftool.
#include "platform/image/ImageDestination.h"
#include "tests/engines/image/ConversionFixtures.h"
#include "tests/engines/image/JpegSegments.h"
#include "tests/support/FailureOf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamarindle {
namespace {

using test::commandOutput;
using test::mustRun;
using test::quoted;

// Keeps the staged folder and path beside the reported outcome, so a test can still open the
// written file after the crop has returned.
struct Cropped {
    test::Staged staged;
    RouteOutcome outcome;
};

Cropped crop(const test::TempDir& dir, const std::filesystem::path& source, const std::string& stage, const Rect& rect,
             const ProgressScope& progress = {}) {
    // The crop is written in the format its source's name states. That name needs an extension
    // FileFormat knows, because the result is dereferenced straight away.
    const FileFormat format = *FileFormat::fromFileName(source.filename().string());
    Cropped cropped{test::stageOutput(dir, stage, format), {}};
    // A refusal leaves here as an exception, which failureOf turns into a value in the tests that
    // expect one.
    cropped.outcome = ImageEngine::crop(source, format, cropped.staged.output, EngineRunner(test::helperFolder),
                                        progress, rect);
    return cropped;
}

// A PNG whose pixel (x, y) is red x, green y, blue 77: a cut shows where it
// came from.
std::filesystem::path markedPng(const test::TempDir& dir, std::uint32_t width, std::uint32_t height) {
    image::Bitmap b(width, height, image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::none);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Three bytes per pixel, as there is no alpha. Going through row(y) for each line
            // keeps this right whatever the distance between rows.
            std::uint8_t* p = b.row(y) + std::size_t{x} * 3;
            // Coordinates are stored in single bytes, so a side longer than 256 would repeat
            // values and a cut could no longer be located.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 77;
        }
    const auto file = dir / ("marked-" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    image::ImageDestination::write(b, image::imagetype::png, {}, file);
    return file;
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The rectangle is given as x, y, width and height in fractions of the picture, the expected cut
// as left, top, width and height in pixels.
struct CropCase {
    std::string name;
    std::uint32_t width, height;  // of the marked picture
    Rect rect;
    // The pixel rectangle cut out; none when the rectangle is refused.
    std::optional<std::array<int, 4>> cut;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const CropCase& c, std::ostream* out) { *out << c.name; }

// Edges are scaled to pixels and rounded. For negative_width_extends_left, 0.5 - 0.25 gives a left
// edge of 0.25, so column 25 and 25 columns; in height 0.25 and 0.5 of 4 rows give row 1 and 2
// rows. For halves_round_away_from_zero, 0.5 of 3 is 1.5, which becomes 2 and leaves one pixel up
// to the edge at 3. For last_column, 99.99 would round to 100, beyond the picture, yet column 99
// is expected. An overshoot of 0.0000005 passes and one of 0.00001 is refused.
const CropCase cropCases[] = {
    {"whole", 100, 4, {0, 0, 1, 1}, std::array{0, 0, 100, 4}},
    {"right_edge_within_tolerance", 100, 4, {0, 0, 1.0000005, 1}, std::array{0, 0, 100, 4}},
    {"right_edge_past_tolerance", 100, 4, {0, 0, 1.00001, 1}, std::nullopt},
    {"bottom_edge_past_tolerance", 100, 4, {0, 0.5, 1, 0.50001}, std::nullopt},
    {"left_edge_outside", 100, 4, {-0.001, 0, 0.5, 1}, std::nullopt},
    {"empty", 100, 4, {0.2, 0, 0, 1}, std::nullopt},
    {"not_a_number", 100, 4, {nan, 0, 0.5, 1}, std::nullopt},
    {"thinnest_is_one_pixel", 100, 4, {0.5, 0, 0.0001, 1}, std::array{50, 0, 1, 4}},
    {"last_column", 100, 4, {0.9999, 0, 0.0001, 1}, std::array{99, 0, 1, 4}},
    {"negative_width_extends_left", 100, 4, {0.5, 0.25, -0.25, 0.5}, std::array{25, 1, 25, 2}},
    {"halves_round_away_from_zero", 3, 3, {0.5, 0.5, 0.5, 0.5}, std::array{2, 2, 1, 1}},
    {"lower_rows", 3, 3, {0, 1.0 / 3, 1, 2.0 / 3}, std::array{0, 1, 3, 2}},
};

class CropTable : public testing::TestWithParam<CropCase> {};

TEST_P(CropTable, CutsTheRoundedPixelRectangle) {
    const CropCase& c = GetParam();
    test::TempDir dir;
    const auto source = markedPng(dir, c.width, c.height);
    // A refused rectangle has no file to look at, so the case ends once the failure has been
    // compared.
    if (!c.cut) {
        EXPECT_EQ(test::failureOf([&] { crop(dir, source, "stage", c.rect); }),
                  ConversionFailure::invalid("Keep the crop inside the image."));
        return;
    }
    const auto [left, top, width, height] = *c.cut;
    const Cropped cropped = crop(dir, source, "stage", c.rect);
    // A default outcome carries no notices: an ordinary crop has nothing to report.
    EXPECT_EQ(cropped.outcome, RouteOutcome{});
    EXPECT_EQ(commandOutput("identify -format '%w %h' " + quoted(cropped.staged.output)),
              std::to_string(width) + " " + std::to_string(height));
    const std::vector<std::uint8_t> rgb = test::magickSamples(dir, cropped.staged.output, "RGB");
    // Stops the test before the indexing below; with no samples, size() - 3 would wrap round to a
    // huge index.
    ASSERT_EQ(rgb.size(), std::size_t(width * height * 3));
    // The first and the last pixel name the corners of the cut.
    EXPECT_EQ((std::array{int(rgb[0]), int(rgb[1]), int(rgb[2])}), (std::array{left, top, 77}));
    // With left 25, top 1, width 25 and height 2, the last pixel must be red 49 and green 2. A cut
    // of the right size but shifted by one pixel fails here or at the first pixel.
    const std::size_t last = rgb.size() - 3;
    EXPECT_EQ((std::array{int(rgb[last]), int(rgb[last + 1])}), (std::array{left + width - 1, top + height - 1}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CropTable, testing::ValuesIn(cropCases), test::caseFileName<CropCase>);

// The cut keeps the picture's depth, colour model and profile.
TEST(ImageCropFrame, KeepsDepthModelAndProfile) {
    // Four inks and an alpha make five samples of 16 bits, so a row takes 80 bytes.
    image::Bitmap deep(8, 4, image::SampleType::uint16, image::ColorModel::cmyk, image::AlphaMode::straight);
    auto* samples = reinterpret_cast<std::uint16_t*>(deep.data());
    // Each sample holds its own index, 0 to 159 for 8 pixels × 5 samples × 4 rows, so none
    // repeats. The position worked out at the end counts on the rows lying back to back.
    for (std::size_t i = 0; i < deep.rowBytes() / 2 * deep.height(); ++i) samples[i] = static_cast<std::uint16_t>(i);
    // Three bytes are too few for a real ICC profile, whose header alone takes 128, so they
    // survive only if cropFrame carries them along without reading them.
    deep.setIccProfile({1, 2, 3});
    // On 8 × 4 pixels this is column 4, row 2, two columns and two rows.
    const image::Bitmap cut = ImageEngine::cropFrame(deep, {0.5, 0.5, 0.25, 0.5});
    EXPECT_EQ(cut.sampleType(), image::SampleType::uint16);
    EXPECT_EQ(cut.colorModel(), image::ColorModel::cmyk);
    EXPECT_EQ(cut.alphaMode(), image::AlphaMode::straight);
    EXPECT_EQ(cut.iccProfile(), (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_EQ(cut.width(), 2u);
    ASSERT_EQ(cut.height(), 2u);
    // Pixel (4, 2) of the source: 5 samples per pixel, 8 pixels per row.
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(cut.data())[0], (2 * 8 + 4) * 5);
}

// A photo stored on its side (orientation 6) is cut as it is shown: the
// upper half of the upright picture, written with orientation 1 and with its
// metadata.
TEST(ImageCrop, CutsTheUprightPicture) {
    test::TempDir dir;
    // Red above blue makes an upright 30 × 40 picture. Turned a quarter to the left it is stored
    // as 40 × 30 with red on the left, and orientation 6 tells a viewer to turn it back.
    mustRun("cd " + quoted(dir.path()) + " && convert -size 30x20 xc:red -size 30x20 xc:blue -append -rotate -90 "
            "-quality 95 photo.jpg && exiftool -q -q -overwrite_original -Artist=Tester -Orientation#=6 photo.jpg");
    ASSERT_EQ(commandOutput("identify -format '%w %h' " + quoted(dir / "photo.jpg")), "40 30");
    // Half the height of the upright 30 × 40 is 30 × 20. Taken from the stored 40 × 30 it would be
    // 40 × 15 and hold both colours.
    const Cropped cropped = crop(dir, dir / "photo.jpg", "stage", {0, 0, 1, 0.5});
    EXPECT_EQ(cropped.outcome, RouteOutcome{});
    EXPECT_EQ(commandOutput("identify -format '%w %h %Q' " + quoted(cropped.staged.output)), "30 20 95");
    EXPECT_EQ(commandOutput("exiftool -n -s3 -Orientation -Artist " + quoted(cropped.staged.output)), "1\nTester\n");
    const std::vector<std::uint8_t> rgb = test::magickSamples(dir, cropped.staged.output, "RGB");
    // Both ends of the cut must be red: a cut of the stored top half would end in blue. The limits
    // leave room for JPEG loss.
    for (const std::size_t pixel : {std::size_t{0}, rgb.size() / 3 - 1}) {
        EXPECT_GT(rgb[pixel * 3], 230) << pixel;
        EXPECT_LT(rgb[pixel * 3 + 2], 30) << pixel;
    }
}

TEST(ImageCrop, CutsEveryTiffPageByItsOwnSize) {
    test::TempDir dir;
    // The pages have opposite shapes, so a pixel rectangle worked out once from the first page
    // would give the second the wrong size.
    mustRun("cd " + quoted(dir.path()) + " && convert -size 40x20 xc:red -size 20x40 xc:blue pages.tiff");
    std::vector<double> reported;
    const Cropped cropped = crop(dir, dir / "pages.tiff", "stage", {0, 0, 0.5, 0.5},
                                 ProgressScope([&](double value) { reported.push_back(value); }));
    // One report after each of the two pages. Halves are exact in binary, so the doubles can be
    // compared for equality.
    EXPECT_EQ(reported, (std::vector<double>{0.5, 1.0}));
    // The format is printed once per page, which is why it ends in a comma.
    EXPECT_EQ(commandOutput("identify -format '%w %h %C,' " + quoted(cropped.staged.output)), "20 10 LZW,10 20 LZW,");
}

TEST(ImageCrop, KeepsEightBitCmykJpegInCmyk) {
    test::TempDir dir;
    mustRun("convert -size 40x30 gradient:'#c08060'-'#6090b0' -colorspace CMYK -quality 95 " +
            quoted(dir / "cmyk.jpg"));
    // A quarter of 40 columns is 10 and half is 20, over the full 30 rows.
    const Cropped cropped = crop(dir, dir / "cmyk.jpg", "stage", {0.25, 0, 0.5, 1});
    EXPECT_EQ(commandOutput("identify -format '%[colorspace] %w %h' " + quoted(cropped.staged.output)), "CMYK 20 30");
}

// A lossless WebP stays lossless; a lossy one is written at 0.95, larger than
// the same picture at the conversions' balanced 0.82.
TEST(ImageCrop, KeepsWebPLosslessOrWritesItAtHighQuality) {
    test::TempDir dir;
    // The fixed seed gives the same noise on every run, and noise makes the file size respond
    // clearly to the quality.
    mustRun("cd " + quoted(dir.path()) + " && convert -size 64x48 -seed 5 plasma: -depth 8 p.png && cwebp -quiet "
            "-lossless p.png -o lossless.webp && cwebp -quiet -q 60 p.png -o lossy.webp");
    const Cropped lossless = crop(dir, dir / "lossless.webp", "lossless", {0, 0, 0.5, 1});
    const std::string info = commandOutput("webpinfo " + quoted(lossless.staged.output));
    // VP8L is the chunk of WebP's lossless bitstream.
    EXPECT_NE(info.find("Chunk VP8L"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 32\n  Height: 48"), std::string::npos) << info;

    // The whole picture is cut, so this file and the balanced one below hold the same number of
    // pixels and their sizes can be compared.
    const Cropped lossy = crop(dir, dir / "lossy.webp", "lossy", {0, 0, 1, 1});
    EXPECT_NE(commandOutput("webpinfo " + quoted(lossy.staged.output)).find("Format: Lossy"), std::string::npos);
    const auto balanced = dir / "lossy" / "balanced.webp";
    // Starts from the same lossy source as the crop, which leaves the quality as the reason for
    // the difference in size.
    ImageEngine::encodeWebP(ImageEngine::decode(ImageEngine::openSource(dir / "lossy.webp"), 0), balanced, false,
                            nullptr, EngineRunner(test::helperFolder), 0.82);
    EXPECT_GT(std::filesystem::file_size(lossy.staged.output), std::filesystem::file_size(balanced));
}

TEST(ImageCrop, SaysWhenAGainMapIsLost) {
    test::TempDir dir;
    const auto source = test::gainMapJpeg(dir, "hdr.jpg", true, test::isoGainMapXmp);
    const Cropped cropped = crop(dir, source, "stage", {0, 0, 0.5, 0.5});
    // Losing the gain map is reported, not refused: the crop still succeeds, and this is its only
    // notice.
    EXPECT_EQ(cropped.outcome.notices, std::vector<std::string>{std::string(ImageEngine::hdrEditNotice)});
    EXPECT_EQ(commandOutput("identify -format '%w %h' " + quoted(cropped.staged.output)), "8 8");
}

// A picture written with the metadata of a source's property dictionary.
TEST(ImageWriteStillImage, WritesThePropertiesUprightWithTheQualityAndResolution) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && convert -size 32x24 gradient:red-blue -quality 90 photo.jpg && "
            "exiftool -q -q -overwrite_original -Artist=Tester -Make=Camera -GPSLatitude=10 -GPSLatitudeRef=N "
            "-IPTC:Keywords=Sea -Orientation#=6 photo.jpg");
    const ImageEngine::Source source = ImageEngine::openSource(dir / "photo.jpg");
    // These properties still describe the source as stored, orientation 6 included, while the
    // picture decoded below is already upright. The writer has to reconcile the two, or viewers
    // would turn the picture a second time.
    const image::ImageProperties properties = source->properties(0);
    const image::Bitmap picture = ImageEngine::decode(source, 0);
    ConversionSettings settings = ConversionSettings::standard();

    const auto tiff = dir / "kept.tiff";
    ImageEngine::writeStillImage(picture, FileFormat::tiff, tiff, settings, properties, 300.0, 0.5, false);
    EXPECT_EQ(commandOutput("exiftool -n -s3 -Artist -Make -GPSLatitude -Keywords -Orientation " + quoted(tiff)),
              "Tester\nCamera\n10\nSea\n1\n");
    // The error stream is merged in, so that warnings from tiffinfo show up in the failure message
    // too.
    const std::string info = commandOutput("tiffinfo " + quoted(tiff) + " 2>&1");
    // The width of 24 is the stored height of 24, which became the width when the picture was
    // turned.
    for (const char* line : {"Compression Scheme: LZW", "Resolution: 300, 300 pixels/inch", "Image Width: 24"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;

    // The settings' quality, or the one given; no metadata unless kept.
    settings.quality = ConversionQuality::compact;
    settings.preserveMetadata = false;
    // Both rounds pass 0.5. With the settings in charge it is ignored and compact gives 65;
    // otherwise it is used and gives 50.
    for (const auto& [name, useSettings, quality] :
         {std::tuple{"settings.jpg", true, "65"}, std::tuple{"given.jpg", false, "50"}}) {
        ImageEngine::writeStillImage(picture, FileFormat::jpg, dir / name, settings, properties, std::nullopt, 0.5,
                                     useSettings);
        EXPECT_EQ(commandOutput("identify -format %Q " + quoted(dir / name)), quality);
        EXPECT_EQ(commandOutput("exiftool -s3 -Artist -GPSLatitude " + quoted(dir / name)), "");
    }
    // A format that cannot be written is reported as unavailable instead of as a failed
    // conversion.
    EXPECT_EQ(test::failureOf([&] {
                  ImageEngine::writeStillImage(picture, FileFormat::bmp, dir / "x.bmp", settings, properties,
                                               std::nullopt, 0.5, false);
              }),
              ConversionFailure::unavailable("BMP encoding is unavailable on this computer."));
}

}  // namespace
}  // namespace tamarindle
