// Files that other readers decode whole but that take a less travelled road:
// stray bytes before a JPEG marker or a restart marker out of sequence, TIFF
// samples of 12, 2 or 32 bits, with 0 as white or in separate planes, TIFF
// masks and pixel modes TIFF does not define, OS/2 2.x BMP headers, and a
// still AVIF coded in layers. Each is made here, converted, and read back; a
// JPEG whose data end early is not.
#include "platform/image/ImageDestination.h"
#include "platform/image/JpegMarkers.h"
#include "platform/image/ImageSource.h"
#include "tests/engines/image/CodecFixtures.h"
#include "tests/engines/image/ConversionFixtures.h"
#include "tests/support/FailureOf.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>

namespace tamarindle {
namespace {

using test::Samples;

constexpr std::uint32_t width = 24;
constexpr std::uint32_t height = 16;

// 8-bit RGB samples of a picture, one per pixel, from a function of x, y and
// the channel.
Samples picture(const std::function<int(std::uint32_t, std::uint32_t, int)>& sample) {
    Samples out;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint8_t>(sample(x, y, c)));
    return out;
}

std::uint8_t scaled(std::uint32_t value, std::uint32_t max) {
    return static_cast<std::uint8_t>(std::lround(value * 255.0 / max));
}

// The samples of the only image of a file, as 8-bit RGB.
Samples decodedRGB(const std::filesystem::path& file) {
    const auto source = ImageEngine::openSource(file);
    EXPECT_EQ(source->count(), 1u);
    return test::samples8(ImageEngine::decode(source, 0), "RGB");
}

// A baseline JPEG of a gradient, and its pieces as the marker walk finds them.
std::string gradientJpeg() {
    image::Bitmap b(width, height, image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::none);
    const Samples rgb = picture([](std::uint32_t x, std::uint32_t y, int c) { return c == 0 ? x * 10 : c == 1 ? y * 15 : 90; });
    for (std::uint32_t y = 0; y < height; ++y) std::copy_n(rgb.begin() + y * width * 3, width * 3, b.row(y));
    image::WriteSettings settings;
    settings.quality = 0.9;
    const std::vector<std::uint8_t> bytes = image::ImageDestination::encode(b, image::imagetype::jpeg, settings);
    return {bytes.begin(), bytes.end()};
}

// The JPEG with `junk` inserted right before the first `marker`.
std::string withJunkBefore(const std::string& jpeg, std::uint8_t marker, const std::string& junk) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
    std::size_t at = 0;
    image::walkJpegMarkers(bytes, [&](const image::JpegPiece& piece) {
        if (piece.marker == marker && at == 0) at = static_cast<std::size_t>(piece.bytes.data() - bytes.data());
    });
    EXPECT_NE(at, 0u);
    return jpeg.substr(0, at) + junk + jpeg.substr(at);
}

// Writes an 8-bit RGB TIFF, one plane per sample, with the given pixel mode;
// the picture it should read as.
auto rgbInSeparatePlanes(std::uint16_t photometric) {
    return [photometric](const test::TempDir&, const std::filesystem::path& file) {
        const auto value = [](std::uint32_t x, std::uint32_t y, int c) { return (x * 9 + y * 5 + c * 70) % 256; };
        test::writeTiff(file, {width, height, 8, 3, photometric, PLANARCONFIG_SEPARATE,
                               [&](std::uint32_t y, std::uint16_t plane) {
                                   Samples row;
                                   for (std::uint32_t x = 0; x < width; ++x)
                                       row.push_back(static_cast<std::uint8_t>(value(x, y, plane)));
                                   return row;
                               }});
        return picture(value);
    };
}

struct ReadableCase {
    std::string name;
    // Writes the file into the folder and returns the 8-bit RGB samples it
    // holds (for a JPEG, what the file without its stray bytes decodes to).
    std::function<Samples(const test::TempDir&, const std::filesystem::path&)> make;
    int tolerance = 0;
};

void PrintTo(const ReadableCase& c, std::ostream* out) { *out << c.name; }

Samples junkJpeg(const test::TempDir& dir, const std::filesystem::path& file, std::uint8_t marker,
                 const std::string& junk) {
    const std::string clean = gradientJpeg();
    dir.write("clean.jpg", clean);
    dir.write(file.filename().string(), withJunkBefore(clean, marker, junk));
    return decodedRGB(dir / "clean.jpg");
}

const std::vector<png_color> fourColours = {{200, 30, 40}, {20, 180, 60}, {10, 40, 220}, {250, 250, 250}};

const ReadableCase readableCases[] = {
    {"junk_before_frame.jpg",
     [](const test::TempDir& dir, const std::filesystem::path& file) {
         return junkJpeg(dir, file, 0xC0, std::string("\x00\x11\x22", 3));
     }},
    {"junk_with_a_stuffed_zero_before_tables.jpg",
     [](const test::TempDir& dir, const std::filesystem::path& file) {
         return junkJpeg(dir, file, 0xC4, std::string("\x12\xFF\x00\x34", 4));
     }},
    {"junk_before_scan.jpg",
     [](const test::TempDir& dir, const std::filesystem::path& file) {
         return junkJpeg(dir, file, 0xDA, "stray");
     }},
    {"rgb_12_bit.tiff",
     [](const test::TempDir&, const std::filesystem::path& file) {
         const auto value = [](std::uint32_t x, std::uint32_t y, int c) {
             return (x * 170 + y * 250 + static_cast<std::uint32_t>(c) * 1300) % 4096;
         };
         test::writeTiff(file, {width, height, 12, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG,
                                [&](std::uint32_t y, std::uint16_t) {
                                    std::vector<std::uint32_t> row;
                                    for (std::uint32_t x = 0; x < width; ++x)
                                        for (int c = 0; c < 3; ++c) row.push_back(value(x, y, c));
                                    return test::packBits(row, 12);
                                }});
         return picture([&](std::uint32_t x, std::uint32_t y, int c) { return scaled(value(x, y, c), 4095); });
     },
     1},
    {"rgb_2_bit.tiff",
     [](const test::TempDir&, const std::filesystem::path& file) {
         const auto value = [](std::uint32_t x, std::uint32_t y, int c) {
             return (x + y * 2 + static_cast<std::uint32_t>(c)) % 4;
         };
         test::writeTiff(file, {width, height, 2, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG,
                                [&](std::uint32_t y, std::uint16_t) {
                                    std::vector<std::uint32_t> row;
                                    for (std::uint32_t x = 0; x < width; ++x)
                                        for (int c = 0; c < 3; ++c) row.push_back(value(x, y, c));
                                    return test::packBits(row, 2);
                                }});
         return picture([&](std::uint32_t x, std::uint32_t y, int c) { return value(x, y, c) * 85; });
     }},
    {"grey_16_bit_zero_is_white.tiff",
     [](const test::TempDir&, const std::filesystem::path& file) {
         const auto value = [](std::uint32_t x, std::uint32_t y) { return x * 2500 + y * 300; };
         test::writeTiff(file, {width, height, 16, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG,
                                [&](std::uint32_t y, std::uint16_t) {
                                    Samples row;
                                    for (std::uint32_t x = 0; x < width; ++x) {
                                        const std::uint16_t v = static_cast<std::uint16_t>(value(x, y));
                                        row.insert(row.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
                                    }
                                    return row;
                                }});
         return picture([&](std::uint32_t x, std::uint32_t y, int) { return 255 - scaled(value(x, y), 65535); });
     },
     1},
    {"grey_16_bit_zero_is_black.tiff",
     [](const test::TempDir&, const std::filesystem::path& file) {
         const auto value = [](std::uint32_t x, std::uint32_t y) { return x * 2500 + y * 300; };
         test::writeTiff(file, {width, height, 16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG,
                                [&](std::uint32_t y, std::uint16_t) {
                                    Samples row;
                                    for (std::uint32_t x = 0; x < width; ++x) {
                                        const std::uint16_t v = static_cast<std::uint16_t>(value(x, y));
                                        row.insert(row.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
                                    }
                                    return row;
                                }});
         return picture([&](std::uint32_t x, std::uint32_t y, int) { return scaled(value(x, y), 65535); });
     },
     1},
    {"rgb_in_separate_planes.tiff",
     rgbInSeparatePlanes(PHOTOMETRIC_RGB)},
    // A transparency mask is a bilevel picture, whatever its sample size.
    {"bilevel_mask_16_bit.tiff",
     [](const test::TempDir&, const std::filesystem::path& file) {
         const auto set = [](std::uint32_t x, std::uint32_t y) { return (x / 3 + y / 2) % 2 == 1; };
         test::writeTiff(file, {width, height, 16, 1, PHOTOMETRIC_MASK, PLANARCONFIG_CONTIG,
                                [&](std::uint32_t y, std::uint16_t) {
                                    Samples row;
                                    for (std::uint32_t x = 0; x < width; ++x)
                                        row.insert(row.end(), 2, set(x, y) ? 0xFF : 0x00);
                                    return row;
                                }});
         return picture([&](std::uint32_t x, std::uint32_t y, int) { return set(x, y) ? 255 : 0; });
     }},
    {"bilevel_mask_1_bit.tiff",
     [](const test::TempDir&, const std::filesystem::path& file) {
         const auto set = [](std::uint32_t x, std::uint32_t y) { return (x / 3 + y / 2) % 2 == 1; };
         test::writeTiff(file, {width, height, 1, 1, PHOTOMETRIC_MASK, PLANARCONFIG_CONTIG,
                                [&](std::uint32_t y, std::uint16_t) {
                                    std::vector<std::uint32_t> row;
                                    for (std::uint32_t x = 0; x < width; ++x) row.push_back(set(x, y) ? 1 : 0);
                                    return test::packBits(row, 1);
                                }});
         return picture([&](std::uint32_t x, std::uint32_t y, int) { return set(x, y) ? 255 : 0; });
     }},
    // A pixel mode TIFF does not define: grey or RGB by the sample count.
    {"grey_in_an_unknown_pixel_mode.tiff",
     [](const test::TempDir&, const std::filesystem::path& file) {
         const auto value = [](std::uint32_t x, std::uint32_t y) { return (x * 10 + y * 7) % 256; };
         test::writeTiff(file, {width, height, 8, 1, 100, PLANARCONFIG_CONTIG, [&](std::uint32_t y, std::uint16_t) {
                                    Samples row;
                                    for (std::uint32_t x = 0; x < width; ++x)
                                        row.push_back(static_cast<std::uint8_t>(value(x, y)));
                                    return row;
                                }});
         return picture([&](std::uint32_t x, std::uint32_t y, int) { return value(x, y); });
     }},
    {"rgb_in_an_unknown_pixel_mode.tiff",
     [](const test::TempDir&, const std::filesystem::path& file) {
         const auto value = [](std::uint32_t x, std::uint32_t y, int c) { return (x * 9 + y * 5 + c * 70) % 256; };
         test::writeTiff(file, {width, height, 8, 3, 100, PLANARCONFIG_CONTIG, [&](std::uint32_t y, std::uint16_t) {
                                    Samples row;
                                    for (std::uint32_t x = 0; x < width; ++x)
                                        for (int c = 0; c < 3; ++c) row.push_back(static_cast<std::uint8_t>(value(x, y, c)));
                                    return row;
                                }});
         return picture(value);
     }},
    {"rgb_in_an_unknown_pixel_mode_in_separate_planes.tiff",
     rgbInSeparatePlanes(100)},
    {"os2_palette_64_byte_header.bmp",
     [](const test::TempDir& dir, const std::filesystem::path& file) {
         const auto index = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x / 3 + y) % 4); };
         dir.write(file.filename().string(), test::os2PaletteBmp(64, width, height, fourColours, index));
         return picture([&](std::uint32_t x, std::uint32_t y, int c) {
             const png_color& colour = fourColours[index(x, y)];
             return c == 0 ? colour.red : c == 1 ? colour.green : colour.blue;
         });
     }},
    {"os2_palette_16_byte_header.bmp",
     [](const test::TempDir& dir, const std::filesystem::path& file) {
         const auto index = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x + y / 2) % 4); };
         dir.write(file.filename().string(), test::os2PaletteBmp(16, width, height, fourColours, index));
         return picture([&](std::uint32_t x, std::uint32_t y, int c) {
             const png_color& colour = fourColours[index(x, y)];
             return c == 0 ? colour.red : c == 1 ? colour.green : colour.blue;
         });
     }},
};

class ReadableVariants : public testing::TestWithParam<ReadableCase> {};

TEST_P(ReadableVariants, ConvertWhole) {
    const ReadableCase& c = GetParam();
    test::TempDir dir;
    const auto file = dir / c.name;
    const Samples expected = c.make(dir, file);
    const test::Converted png = test::convertImage(dir, file, FileFormat::png, "png");
    EXPECT_EQ(png.outcome, RouteOutcome{});
    const Samples converted = decodedRGB(png.output);
    EXPECT_LE(test::maxDifference(converted, expected), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadableVariants, testing::ValuesIn(readableCases), test::caseFileName<ReadableCase>);

// Stray bytes are passed over, and a file missing only its end marker
// converts as the whole one does; a file that ends early is still refused.
TEST(ImageReading, JpegWithStrayBytesCutShortIsIncomplete) {
    test::TempDir dir;
    const std::string jpeg = withJunkBefore(gradientJpeg(), 0xDA, "stray");
    const auto whole = dir.write("whole.jpg", jpeg);
    const auto withoutEnd = dir.write("without-end.jpg", jpeg.substr(0, jpeg.size() - 2));
    EXPECT_EQ(test::maxDifference(decodedRGB(withoutEnd), decodedRGB(whole)), 0);
    const auto cut = dir.write("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    EXPECT_EQ(test::failureMessage([&] { ImageEngine::openSource(cut); }),
              "This image is incomplete or damaged (the file ends too early), so it can’t be converted correctly.");
}

// A JPEG whose last scan's data end early, an end marker put straight
// after: whole to the marker walk, but libjpeg would paint the rest grey.
std::string withScanCutShort(const std::string& jpeg) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
    std::span<const std::uint8_t> last;
    image::walkJpegMarkers(bytes, [&](const image::JpegPiece& piece) {
        if (piece.marker == 0 && piece.bytes.size() > 8) last = piece.bytes;
    });
    EXPECT_FALSE(last.empty());
    const std::size_t cut = static_cast<std::size_t>(last.data() - bytes.data()) + last.size() / 2;
    return jpeg.substr(0, cut) + "\xFF\xD9";
}

// Every way a JPEG goes on refuses one whose scan's data end early, its
// file going on after them: decoded, and passed through unchanged (into a
// PDF or a document, without its metadata), as data that are missing. Stray
// bytes before a marker still go through.
TEST(ImageReading, JpegWhoseScanEndsEarlyIsMissingData) {
    const std::string incomplete =
        "This image is incomplete or damaged (part of its data is missing), so it can’t be converted correctly.";
    test::TempDir dir;
    for (const std::string interlace : {"none", "plane"}) {
        SCOPED_TRACE(interlace);
        const auto whole = dir / ("whole-" + interlace + ".jpg");
        test::mustRun("convert -seed 3 -size 96x64 plasma: -interlace " + interlace + " -quality 90 " +
                      test::quoted(whole));
        const auto cut = dir.write("cut-" + interlace + ".jpg", withScanCutShort(test::readFile(whole)));
        for (const auto& [format, extension] : {std::pair{FileFormat::png, "png"}, std::pair{FileFormat::pdf, "pdf"},
                                                std::pair{FileFormat::tiff, "tiff"}, std::pair{FileFormat::docx, "docx"}}) {
            SCOPED_TRACE(extension);
            EXPECT_EQ(test::failureMessage([&] {
                          test::convertImage(dir, cut, format, std::string("cut-") + interlace + extension);
                      }),
                      incomplete);
            EXPECT_NO_THROW(test::convertImage(dir, whole, format, std::string("whole-") + interlace + extension));
        }
        const test::Staged staged = test::stageOutput(dir, "strip-" + interlace, FileFormat::jpg);
        EXPECT_EQ(test::failureMessage([&] {
                      ImageEngine::removeMetadata(cut, FileFormat::jpg, staged.output, EngineRunner(test::helperFolder),
                                                  {});
                  }),
                  incomplete);
    }
    const auto stray = dir.write("stray.jpg", withJunkBefore(gradientJpeg(), 0xDA, "stray"));
    const test::Converted pdf = test::convertImage(dir, stray, FileFormat::pdf, "stray-pdf");
    EXPECT_NE(test::commandOutput("pdfinfo " + test::quoted(pdf.output)).find("Pages:           1\n"),
              std::string::npos);
}

// A JPEG whose restart marker stands out of sequence decodes whole, as the
// file was written, on every road a JPEG takes: it is not a file that ends
// early.
TEST(ImageReading, JpegWithARestartMarkerOutOfSequenceConverts) {
    test::TempDir dir;
    const auto whole = dir / "whole.jpg";
    test::mustRun("convert -seed 3 -size 96x64 plasma: ppm:- | cjpeg -restart 1B -quality 90 > " + test::quoted(whole));
    std::string jpeg = test::readFile(whole);
    // The fourth restart marker, RST3, becomes RST4. A 0xFF in coded data is
    // always followed by a stuffed zero.
    std::size_t seen = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size() && seen < 4; ++i) {
        const auto next = static_cast<std::uint8_t>(jpeg[i + 1]);
        if (static_cast<std::uint8_t>(jpeg[i]) == 0xFF && next >= 0xD0 && next <= 0xD7 && ++seen == 4)
            jpeg[i + 1] = '\xD4';
    }
    ASSERT_EQ(seen, 4u);
    const auto changed = dir.write("changed.jpg", jpeg);
    // The picture of the file as written: the misnumbered marker hid nothing.
    test::mustRun("djpeg " + test::quoted(whole) + " > " + test::quoted(dir / "djpeg.ppm"));
    const Samples reference = test::magickSamples(dir, dir / "djpeg.ppm", "RGB");

    const test::Converted png = test::convertImage(dir, changed, FileFormat::png, "png");
    EXPECT_EQ(test::maxDifference(test::magickSamples(dir, png.output, "RGB"), reference), 0);
    for (const auto& [format, extension] : {std::pair{FileFormat::pdf, "pdf"}, std::pair{FileFormat::docx, "docx"}})
        EXPECT_NO_THROW(test::convertImage(dir, changed, format, extension)) << extension;
    const test::Staged staged = test::stageOutput(dir, "strip", FileFormat::jpg);
    ImageEngine::removeMetadata(changed, FileFormat::jpg, staged.output, EngineRunner(test::helperFolder), {});
    EXPECT_TRUE(std::filesystem::exists(staged.output));
}

// The JPEG `bytes` with bytes [from, to) taken out.
std::string without(const std::string& bytes, std::size_t from, std::size_t to) {
    return bytes.substr(0, from) + bytes.substr(to);
}

// Restart markers all RST0 hide nothing: the file converts as written. Data
// lost between two restart markers, libjpeg filling the gap with grey, is
// refused as missing however the markers fall.
TEST(ImageReading, JpegRestartMarkersNumberedWrongConvertButLostSegmentsAreRefused) {
    test::TempDir dir;
    const auto whole = dir / "whole.jpg";
    test::mustRun("convert -seed 3 -size 640x480 plasma: ppm:- | cjpeg -restart 2 -quality 90 > " + test::quoted(whole));
    const std::string jpeg = test::readFile(whole);
    std::string allZero = jpeg;
    std::size_t markers = 0;
    for (std::size_t i = 0; i + 1 < allZero.size(); ++i) {
        const auto next = static_cast<std::uint8_t>(allZero[i + 1]);
        if (static_cast<std::uint8_t>(allZero[i]) == 0xFF && next >= 0xD0 && next <= 0xD7) {
            allZero[i + 1] = '\xD0';
            ++markers;
        }
    }
    ASSERT_GE(markers, 10u);
    test::mustRun("djpeg " + test::quoted(whole) + " > " + test::quoted(dir / "whole.ppm"));
    const Samples reference = test::magickSamples(dir, dir / "whole.ppm", "RGB");
    const auto zeros = dir.write("zeros.jpg", allZero);
    const test::Converted png = test::convertImage(dir, zeros, FileFormat::png, "zeros");
    EXPECT_EQ(test::maxDifference(test::magickSamples(dir, png.output, "RGB"), reference), 0);

    const std::string incomplete =
        "This image is incomplete or damaged (part of its data is missing), so it can’t be converted correctly.";
    for (const double at : {0.3, 0.5, 0.7}) {
        SCOPED_TRACE(at);
        const auto from = static_cast<std::size_t>(static_cast<double>(jpeg.size()) * at);
        const auto cut = dir.write("cut.jpg", without(jpeg, from, from + 3000));
        for (const auto& [format, extension] : {std::pair{FileFormat::png, "png"}, std::pair{FileFormat::pdf, "pdf"}})
            EXPECT_EQ(test::failureMessage([&] { test::convertImage(dir, cut, format, std::string("cut-") + extension); }),
                      incomplete)
                << extension;
    }
}

// A progressive JPEG of thousands of scans is refused as damaged before its
// scans are decoded: each would go over the whole picture again.
TEST(ImageReading, JpegOfThousandsOfScansIsRefusedAtOnce) {
    test::TempDir dir;
    const auto file = dir / "progressive.jpg";
    test::mustRun("convert -size 4000x3000 xc:gray50 -interlace JPEG -quality 90 " + test::quoted(file));
    const std::string jpeg = test::readFile(file);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
    std::vector<std::size_t> scans;
    std::size_t end = 0;
    image::walkJpegMarkers(bytes, [&](const image::JpegPiece& piece) {
        const auto at = static_cast<std::size_t>(piece.bytes.data() - bytes.data());
        if (piece.marker == 0xDA) scans.push_back(at);
        if (piece.marker == 0xD9) end = at;
    });
    ASSERT_GE(scans.size(), 2u);
    scans.push_back(end);
    // The smallest scan again and again: libjpeg decodes every one of them.
    std::size_t smallest = 0;
    for (std::size_t i = 1; i + 1 < scans.size(); ++i)
        if (scans[i + 1] - scans[i] < scans[smallest + 1] - scans[smallest]) smallest = i;
    std::string many = jpeg.substr(0, end);
    for (int i = 0; i < 2000; ++i) many += jpeg.substr(scans[smallest], scans[smallest + 1] - scans[smallest]);
    many += "\xFF\xD9";
    const auto repeated = dir.write("scans.jpg", many);
    EXPECT_EQ(test::failureMessage([&] { test::convertImage(dir, repeated, FileFormat::png, "scans"); }),
              "This image is damaged or isn’t in a format Tamarindle can read.");
}

// TIFFs of 32-bit whole numbers, as vips writes them, are scaled to 16 bits
// and read as ImageMagick reads them: the signed one's samples as their bits
// stand, the unsigned one's over its type's whole range.
TEST(ImageReading, TiffOf32BitWholeNumbersConverts) {
    test::TempDir dir;
    const auto at = [&](const char* name) { return test::quoted(dir / name); };
    test::mustRun("vips xyz " + at("xy.v") + " 64 8 && vips extract_band " + at("xy.v") + " " + at("x.v") +
                  " 0 && vips extract_band " + at("xy.v") + " " + at("y.v") + " 1");
    // Grey, signed: x = 0 is the least value, x = 63 the greatest.
    test::mustRun("vips linear " + at("x.v") + " " + at("s.v") + " 68174084 -- -2147483648 && vips cast " +
                  at("s.v") + " " + at("grey-signed.tif") + " int");
    // RGB, unsigned: red across, green down, blue across the other way.
    test::mustRun("vips linear " + at("x.v") + " " + at("r.v") + " 68174084 0 && vips linear " + at("y.v") + " " +
                  at("g.v") + " 613566756 0 && vips linear " + at("x.v") + " " + at("b.v") +
                  " -- -68174084 4294967295 && vips bandjoin '" + (dir / "r.v").string() + " " +
                  (dir / "g.v").string() + " " + (dir / "b.v").string() + "' " + at("rgb.v") + " && vips cast " +
                  at("rgb.v") + " " + at("rgb-unsigned.tif") + " uint");
    ASSERT_NE(test::commandOutput("tiffinfo " + at("grey-signed.tif")).find("Sample Format: signed integer"),
              std::string::npos);

    const test::Converted grey = test::convertImage(dir, dir / "grey-signed.tif", FileFormat::png, "grey");
    EXPECT_LE(test::maxDifference(test::magickSamples(dir, grey.output, "I"),
                                  test::magickSamples(dir, dir / "grey-signed.tif", "I")),
              1);

    const test::Converted rgb = test::convertImage(dir, dir / "rgb-unsigned.tif", FileFormat::png, "rgb");
    const Samples magick = test::magickSamples(dir, dir / "rgb-unsigned.tif", "RGB");
    EXPECT_LE(test::maxDifference(test::magickSamples(dir, rgb.output, "RGB"), magick), 1);
    EXPECT_EQ(magick[(7 * 64 + 63) * 3 + 1], 255);
}

// An 8-bit grey TIFF of width × height with its directory first and its one
// strip last, as scanners write them, cut `missing` bytes short.
std::string greyTiffCutShort(std::uint32_t w, std::uint32_t h, std::uint32_t missing) {
    std::string out("II*\0", 4);
    const auto le = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    le(8, 4);
    const std::uint32_t entries = 8;
    const std::uint32_t strip = 8 + 2 + entries * 12 + 4;
    le(entries, 2);
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        le(tag, 2);
        le(type, 2);
        le(1, 4);
        le(value, 4);
    };
    entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, w);
    entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, h);
    entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8);
    entry(TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE);
    entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK);
    entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, strip);
    entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, h);
    entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, w * h);
    le(0, 4);
    for (std::uint32_t i = 0; i < w * h - missing; ++i) out += static_cast<char>(i * 7);
    return out;
}

// The PNG with its image data cut to half and its end chunk kept.
std::string withImageDataCutShort(const std::string& png) {
    const std::size_t idat = png.find("IDAT") - 4;
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(png[i]); };
    const std::uint32_t length = std::uint32_t{at(idat)} << 24 | at(idat + 1) << 16 | at(idat + 2) << 8 | at(idat + 3);
    const std::string kept = png.substr(idat + 4, 4 + length / 2);
    const auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(kept.data()), static_cast<uInt>(kept.size())));
    return png.substr(0, idat) + be32(length / 2) + kept + be32(crc) + png.substr(png.find("IEND") - 4);
}

// A TIFF or PNG whose pixel data end early, though the file's structure
// goes on, is refused as incomplete, like a JPEG, PNG or BMP that ends
// early, never converted with the rest made up.
TEST(ImageReading, TiffAndPngWhoseDataEndEarlyAreIncomplete) {
    test::TempDir dir;
    const auto tiff = dir.write("whole.tiff", greyTiffCutShort(40, 30, 0));
    test::mustRun("convert -seed 2 -size 64x48 plasma: PNG24:" + test::quoted(dir / "whole.png"));
    const auto png = dir / "whole.png";
    for (const auto& file : {tiff, png}) EXPECT_NO_THROW(test::convertImage(dir, file, FileFormat::jpg, "whole"));
    const auto cutTiff = dir.write("cut.tiff", greyTiffCutShort(40, 30, 500));
    const auto cutPng = dir.write("cut.png", withImageDataCutShort(test::readFile(png)));
    for (const auto& file : {cutTiff, cutPng})
        EXPECT_EQ(test::failureMessage([&] { test::convertImage(dir, file, FileFormat::jpg, "cut"); }),
                  "This image is incomplete or damaged (the file ends too early), so it can’t be converted correctly.")
            << file;
}

// TIFFs as ImageMagick writes them read as ImageMagick reads them: 32-bit
// samples marked signed (its unsigned samples, unchanged), 16-bit grey either
// way round, with and without a predictor, and 32-bit samples one plane per
// sample.
TEST(ImageReading, TiffsAsImageMagickWritesThemReadAsItReadsThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"signed-32.tif", "-seed 5 -size 64x48 plasma: -depth 32 -define quantum:format=signed"},
        {"signed-32-grey.tif", "-size 64x48 gradient: -colorspace gray -depth 32 -define quantum:format=signed"},
        {"grey-16.tif", "-size 256x64 gradient: -depth 16 -colorspace gray"},
        {"grey-16-zero-is-white.tif",
         "-size 256x64 gradient: -depth 16 -colorspace gray -define quantum:polarity=min-is-white"},
        {"grey-16-predictor.tif", "-size 256x64 gradient: -depth 16 -colorspace gray -compress lzw "
                                  "-define tiff:predictor=2"},
        {"grey-16-deflate-predictor.tif", "-size 256x64 gradient: -depth 16 -colorspace gray -compress zip "
                                          "-define tiff:predictor=2"},
        {"rgb-32-planes.tif", "-seed 5 -size 64x48 plasma: -depth 32 -interlace plane"},
        {"rgb-32-planes-tiled.tif", "-seed 5 -size 64x48 plasma: -depth 32 -interlace plane -define tiff:tile-geometry=32x32"},
        {"rgb-16-planes-zip.tif", "-seed 5 -size 64x48 plasma: -depth 16 -interlace plane -compress zip"},
        {"grey-32-planes-signed.tif",
         "-size 64x48 gradient: -colorspace gray -depth 32 -interlace plane -define quantum:format=signed"},
    };
    test::TempDir dir;
    for (const auto& [name, options] : cases) {
        SCOPED_TRACE(name);
        const auto file = dir / name;
        test::mustRun(std::string("convert ") + options + " " + test::quoted(file));
        const test::Converted png = test::convertImage(dir, file, FileFormat::png, std::string("png-") + name);
        EXPECT_LE(test::maxDifference(test::magickSamples(dir, png.output, "RGB"), test::magickSamples(dir, file, "RGB")),
                  1);
    }
}

// A still coded in two layers is one image, whatever it becomes: with its
// layers in one item, with the coarse layer also an alternative item, and
// with items that select an operating point or a layer of the same data.
TEST(ImageReading, LayeredAvifIsOneImage) {
    using test::LayeredItems;
    for (const auto& [layout, name] : {std::pair{LayeredItems::one, "layers in one item"},
                                       std::pair{LayeredItems::coarseAlternative, "coarse alternative"},
                                       std::pair{LayeredItems::layerSelections, "a1op and lsel over the same data"},
                                       std::pair{LayeredItems::coarseSelection, "lsel over the coarse layer"}}) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        const auto file = dir.write("layered.avif", test::layeredAvif(48, 32, layout));
        const auto source = ImageEngine::openSource(file);
        ASSERT_EQ(source->count(), 1u);
        EXPECT_FALSE(ImageEngine::isAnimated(file));
        const image::Bitmap decoded = ImageEngine::decode(source, 0);
        EXPECT_EQ(decoded.width(), 48u);
        EXPECT_EQ(decoded.height(), 32u);

        const test::Converted png = test::convertImage(dir, file, FileFormat::png, "png");
        EXPECT_EQ(png.outcome, RouteOutcome{});
        EXPECT_TRUE(std::filesystem::is_regular_file(png.output));
        const test::Converted pdf = test::convertImage(dir, file, FileFormat::pdf, "pdf");
        EXPECT_NE(test::commandOutput("pdfinfo " + test::quoted(pdf.output)).find("Pages:           1\n"),
                  std::string::npos);
        const test::Converted tiff = test::convertImage(dir, file, FileFormat::tiff, "tiff");
        EXPECT_EQ(test::commandOutput("identify -format '%w %h\\n' " + test::quoted(tiff.output)), "48 32\n");
    }
}

}  // namespace
}  // namespace tamarindle
