// Every image source, made at test time, converted to each of its targets
// and read back by the tools people use on such files.
#include "core/ProcessCancellation.h"
#include "tests/engines/image/ConversionFixtures.h"
#include "tests/support/FailureOf.h"
#include "tests/support/WordProcessor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cmath>
#include <map>
#include <sstream>
#include <tuple>

namespace tamarindle {
namespace {

using test::commandOutput;
using test::convertImage;
using test::quoted;

const std::string tagged = "exiftool -q -overwrite_original -Artist=Tester -GPSLatitude=10 -GPSLatitudeRef=N ";
// A photo without orientation, the base of the sources other tools make.
const std::string base = "convert -size 64x48 -density 72 gradient:red-blue -quality 90 base.jpg && " + tagged +
                         "base.jpg && ";
const std::string drawing = "printf \"<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'>"
                            "<rect width='32' height='48' fill='red'/></svg>\"";

struct Source {
    std::string name;
    std::string make;  // shell commands run in the test's folder
    // The upright size of a raster output (the page size of a PDF made from
    // an SVG is 64 × 48 points).
    std::uint32_t width;
    std::uint32_t height;
    bool metadata;     // carries a GPS position
    bool transparent;  // a JPEG of it fills transparent areas
};

void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

const Source sources[] = {
    {"photo.jpg",
     "convert -size 64x48 -density 72 gradient:red-blue -quality 90 photo.jpg && " + tagged +
         "-Orientation#=6 photo.jpg",
     48, 64, true, false},
    {"alpha.png",
     "convert -size 64x48 gradient:red-blue \\( -size 64x48 gradient:white-black \\) -alpha off "
     "-compose copy_opacity -composite -depth 8 alpha.png && " +
         tagged + "alpha.png",
     64, 48, true, true},
    {"photo.webp",
     base + "cwebp -quiet base.jpg -o photo.webp && exiftool -q -overwrite_original -XMP-exif:GPSLatitude=10 "
            "photo.webp",
     64, 48, true, false},
    {"photo.heic", base + "heif-enc -q 60 -o photo.heic base.jpg", 64, 48, true, false},
    {"photo.avif", base + "avifenc -s 10 --min 20 --max 30 base.jpg photo.avif", 64, 48, true, false},
    {"photo.bmp", base + "convert base.jpg photo.bmp", 64, 48, false, false},
    {"photo.tiff", base + "convert base.jpg photo.tiff && " + tagged + "photo.tiff", 64, 48, true, false},
    {"drawing.svg", drawing + " > drawing.svg", 1024, 768, false, true},
    {"drawing.svgz", drawing + " | gzip > drawing.svgz", 1024, 768, false, true},
};

bool isImage(FileFormat format) { return format != FileFormat::pdf && format != FileFormat::docx; }

// Checks the output the way a person's tools read it: its type, its upright
// size and a single page.
void expectReadable(const std::filesystem::path& file, FileFormat target, const Source& source) {
    const std::string size = std::to_string(source.width) + " " + std::to_string(source.height);
    switch (target) {
        case FileFormat::jpg:
        case FileFormat::png:
        case FileFormat::tiff: {
            const std::string type = target == FileFormat::jpg ? "JPEG" : target == FileFormat::png ? "PNG" : "TIFF";
            EXPECT_EQ(commandOutput("identify -format '%m %w %h' " + quoted(file)), type + " " + size);
            break;
        }
        case FileFormat::webp: {
            const std::string info = commandOutput("webpinfo " + quoted(file));
            EXPECT_NE(info.find("Width: " + std::to_string(source.width) + "\n  Height: " +
                                std::to_string(source.height)),
                      std::string::npos)
                << info;
            EXPECT_NE(info.find("No error detected."), std::string::npos) << info;
            break;
        }
        case FileFormat::heic: {
            const std::string info = commandOutput("heif-info " + quoted(file));
            EXPECT_NE(info.find("image: " + std::to_string(source.width) + "x" + std::to_string(source.height)),
                      std::string::npos)
                << info;
            break;
        }
        case FileFormat::pdf: {
            // 72 dpi (a BMP's pixels per metre round to nearly that).
            const bool vector = source.name.starts_with("drawing");
            const double width = vector ? 64 : source.width;
            const double height = vector ? 48 : source.height;
            const std::string info = commandOutput("pdfinfo " + quoted(file));
            EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
            double pageWidth = 0;
            double pageHeight = 0;
            const auto at = info.find("Page size:");
            ASSERT_NE(at, std::string::npos) << info;
            std::istringstream sizes(info.substr(at + 10));
            std::string times;
            sizes >> pageWidth >> times >> pageHeight;
            EXPECT_NEAR(pageWidth, width, 0.1) << info;
            EXPECT_NEAR(pageHeight, height, 0.1) << info;
            break;
        }
        default: ADD_FAILURE() << target.rawValue();
    }
}

class ImageConversionTable : public testing::TestWithParam<Source> {};

TEST_P(ImageConversionTable, WritesEveryTargetUprightWithMetadataOnlyWhenKept) {
    const Source& source = GetParam();
    test::TempDir dir;
    test::mustRun("cd " + quoted(dir.path()) + " && " + source.make);
    const std::filesystem::path file = dir / source.name;
    const std::string original = test::readFile(file);
    ASSERT_FALSE(original.empty());

    ConversionSettings bare = ConversionSettings::standard();
    bare.preserveMetadata = false;
    std::map<std::string, bool> kept;  // output → whether it should carry the metadata
    for (const FileFormat target : FileFormat::fromFileName(source.name)->conversionTargets()) {
        if (target == FileFormat::docx) continue;  // a test of its own: a word processor opens it
        SCOPED_TRACE(std::string(target.rawValue()));
        const test::Converted converted = convertImage(dir, file, target, std::string(target.rawValue()));
        const bool flattened = source.transparent && target == FileFormat::jpg;
        EXPECT_EQ(converted.outcome,
                  (RouteOutcome{false, flattened ? std::vector<std::string>{std::string(
                                                       ImageEngine::jpegTransparencyNotice)}
                                                 : std::vector<std::string>{}}));
        expectReadable(converted.output, target, source);
        if (!isImage(target)) continue;
        kept[converted.output.string()] = source.metadata;
        if (source.metadata)
            kept[convertImage(dir, file, target, std::string(target.rawValue()) + "-bare", bare).output.string()] =
                false;
    }

    std::string files;
    for (const auto& [output, metadata] : kept) files += " " + quoted(std::filesystem::path(output));
    const auto found = nlohmann::json::parse(commandOutput("exiftool -j -n -GPSLatitude -Orientation" + files));
    ASSERT_EQ(found.size(), kept.size());
    for (const auto& entry : found) {
        const std::string output = entry["SourceFile"];
        EXPECT_EQ(entry.contains("GPSLatitude"), kept[output]) << output;
        // Every frame is written upright.
        EXPECT_EQ(entry.value("Orientation", 1), 1) << output;
    }
    EXPECT_EQ(test::readFile(file), original);
}

INSTANTIATE_TEST_SUITE_P(Sources, ImageConversionTable, testing::ValuesIn(sources), test::caseFileName<Source>);

TEST(ImageConversion, DocxPicturesOpenInAWordProcessor) {
    test::TempDir dir;
    test::mustRun("cd " + quoted(dir.path()) + " && " + sources[0].make + " && " + sources[1].make);
    // The turned JPEG is re-encoded upright as JPEG; the PNG stays PNG.
    for (const auto& [file, picture, size] : {std::tuple{"photo.jpg", "image1.jpeg", "48    64"},
                                              std::tuple{"alpha.png", "image1.png", "64    48"}}) {
        const test::Converted converted = convertImage(dir, dir / file, FileFormat::docx, std::string(file) + "-docx");
        EXPECT_EQ(converted.outcome, RouteOutcome{});
        EXPECT_NE(commandOutput("unzip -l " + quoted(converted.output)).find(std::string("word/media/") + picture),
                  std::string::npos);
        const auto pdf = test::wordProcessorPdf(converted.output, dir);
        // The list's two header lines, then the picture (for the PNG, with
        // its mask after it).
        const std::string images = commandOutput("pdfimages -list " + quoted(pdf));
        EXPECT_NE(images.find("   1     0 image      " + std::string(size)), std::string::npos) << images;
        std::filesystem::remove(pdf);
    }
}

// A compressed SVG whose drawing is padded with a comment to `bytes`.
void writeCompressedSVG(const std::filesystem::path& path, std::size_t bytes) {
    const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><!--";
    const std::string tail = "--></svg>";
    gzFile file = gzopen(path.c_str(), "wb1");
    ASSERT_NE(file, nullptr);
    gzwrite(file, head.data(), static_cast<unsigned>(head.size()));
    const std::string spaces(1 << 20, ' ');
    for (std::size_t left = bytes - head.size() - tail.size(); left > 0;) {
        const std::size_t n = std::min(left, spaces.size());
        gzwrite(file, spaces.data(), static_cast<unsigned>(n));
        left -= n;
    }
    gzwrite(file, tail.data(), static_cast<unsigned>(tail.size()));
    ASSERT_EQ(gzclose(file), Z_OK);
}

TEST(ImageConversion, RefusesCompressedSVGsThatExpandTooFar) {
    test::TempDir dir;
    // Under the runner's own cap and over it alike; one byte short of the
    // limit is drawn.
    for (const std::size_t bytes : {60'000'000u, 100'000'000u, 49'999'999u}) {
        const auto file = dir / "drawing.SVGZ";
        writeCompressedSVG(file, bytes);
        const std::string stage = "stage-" + std::to_string(bytes);
        if (bytes < 50'000'000u) {
            EXPECT_EQ(convertImage(dir, file, FileFormat::png, stage).outcome, RouteOutcome{});
            continue;
        }
        const ConversionFailure failure = test::failureOf([&] { convertImage(dir, file, FileFormat::png, stage); });
        EXPECT_EQ(failure, ConversionFailure::invalid("The SVG is too large.")) << bytes;
    }
}

// A grey image with a profile of its own (here a PNG of linear samples)
// becomes a HEIC in the default grey, without a profile: libheif's reader
// hands grey on as RGB, where a grey profile is not valid, and heif-convert
// then writes no PNG at all. The picture keeps its look.
TEST(ImageConversion, GreyWithAProfileBecomesAHeicThatOtherReadersRead) {
    test::TempDir dir;
    const auto linear = dir / "linear.png";
    test::mustRun("convert -size 16x256 gradient:black-white -colorspace gray -depth 8 -strip " +
                  quoted(dir / "ramp.png") + " && python3 - " + quoted(dir / "ramp.png") + " " + quoted(linear) +
                  " <<'EOF'\n"
                  "import struct, sys, zlib\n"
                  "png = open(sys.argv[1], 'rb').read()\n"
                  "gama = struct.pack('>I', 100000)\n"
                  "chunk = struct.pack('>I', 4) + b'gAMA' + gama + struct.pack('>I', zlib.crc32(b'gAMA' + gama))\n"
                  "open(sys.argv[2], 'wb').write(png[:33] + chunk + png[33:])\n"
                  "EOF\n");
    const test::Converted heic = convertImage(dir, linear, FileFormat::heic, "heic");
    const auto png = dir / "read-back.png";
    test::mustRun("heif-convert " + quoted(heic.output) + " " + quoted(png));
    const std::vector<std::uint8_t> samples = test::magickSamples(dir, png, "I");
    const std::vector<std::uint8_t> ramp = test::magickSamples(dir, dir / "ramp.png", "I");
    ASSERT_EQ(samples.size(), ramp.size());
    // Linear samples encoded with sRGB's tone curve: mid-grey 128 reads 188.
    int worst = 0;
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        const double l = ramp[i] / 255.0;
        const double encoded = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        worst = std::max(worst, std::abs(samples[i] - static_cast<int>(std::lround(encoded * 255))));
    }
    EXPECT_LE(worst, 6);
}

TEST(ImageConversion, RefusesAFolderOfFramesOnceCancelled) {
    test::TempDir dir;
    test::mustRun("cd " + quoted(dir.path()) + " && convert -size 8x8 xc:red xc:lime xc:blue pages.tiff");
    const auto cancellation = ProcessCancellation::create();
    cancellation->cancel();
    const auto output = dir / "pages";
    EXPECT_TRUE(test::failureOf([&] {
                    ImageEngine::convert(dir / "pages.tiff", FileFormat::png, output, ConversionSettings::standard(),
                                         EngineRunner(test::helperFolder, cancellation), dir.path());
                }).isCancelled());
    EXPECT_TRUE(std::filesystem::is_empty(output));
}

}  // namespace
}  // namespace tamarindle
