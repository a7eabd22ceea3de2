#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "engines/image/ImageEngine.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace std::string_literals;

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using image::AlphaMode;
using image::Bitmap;
using image::ColorModel;
using image::SampleType;
using test::failureOf;
using test::mustRun;
using test::quoted;

const fs::path helpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

Bitmap gradient(std::uint32_t w, std::uint32_t h) {
    Bitmap b(w, h, SampleType::uint8, ColorModel::rgb, AlphaMode::none);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = b.row(y) + std::size_t{x} * 3;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 128;
        }
    return b;
}

// A helper folder whose ffmpeg and webpmux record their arguments (one a
// line, a blank line after each run) and write their output: ffmpeg an empty
// file at its last argument, webpmux a copy of its input at the one after
// "-o".
struct RecordingHelpers {
    test::TempDir dir;
    fs::path log = dir / "runs.log";

    RecordingHelpers() {
        const std::string record = "for a in \"$@\"; do printf '%s\\n' \"$a\" >>" + quoted(log) + "; done; echo >>" +
                                   quoted(log) + "\n";
        script("ffmpeg", record + "for a in \"$@\"; do last=$a; done; : >\"$last\"\n");
        script("webpmux", record +
                              "while [ $# -gt 0 ]; do case $1 in -o) out=$2; shift;; *) in=$1;; esac; shift; done\n"
                              "cp \"$in\" \"$out\"\n");
    }
    void script(const std::string& name, const std::string& body) const {
        const auto path = dir.write(name, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
    }
    EngineRunner runner() const { return EngineRunner(dir.path()); }
    // Each run's arguments.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> out(1);
        std::string text = test::readFile(log);
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            if (line.empty()) out.emplace_back();
            else out.back().push_back(line);
            start = end + 1;
        }
        out.pop_back();
        return out;
    }
};

TEST(ImageWebPArguments, LossyAndLosslessFfmpegRuns) {
    RecordingHelpers helpers;
    test::TempDir work;
    const Bitmap image = gradient(8, 8);
    ImageEngine::encodeWebP(image, work / "lossy.webp", false, nullptr, helpers.runner(), work.path(), 0.5);
    ImageEngine::encodeWebP(image, work / "lossless.webp", true, nullptr, helpers.runner(), work.path(), 0.95);
    const auto runs = helpers.runs();
    // No profile and no metadata: no webpmux run at all.
    ASSERT_EQ(runs.size(), 2u);
    const std::vector<std::string> prefix{"-hide_banner", "-nostdin", "-loglevel", "error", "-n", "-i"};
    for (const auto& run : runs) {
        ASSERT_GE(run.size(), 8u);
        EXPECT_EQ(std::vector<std::string>(run.begin(), run.begin() + 6), prefix);
        EXPECT_EQ(fs::path(run[6]).parent_path(), work.path());
        EXPECT_EQ(fs::path(run[6]).extension(), ".png");
        EXPECT_FALSE(fs::exists(run[6])) << "the temporary PNG is removed";
    }
    EXPECT_EQ(std::vector<std::string>(runs[0].begin() + 7, runs[0].end()),
              (std::vector<std::string>{"-frames:v", "1", "-c:v", "libwebp", "-quality", "50", (work / "lossy.webp").string()}));
    EXPECT_EQ(std::vector<std::string>(runs[1].begin() + 7, runs[1].end()),
              (std::vector<std::string>{"-frames:v", "1", "-c:v", "libwebp", "-lossless", "1", "-compression_level", "6",
                                        "-quality", "100", (work / "lossless.webp").string()}));
}

TEST(ImageWebPArguments, ChunksAreSetOneWebpmuxRunEach) {
    RecordingHelpers helpers;
    test::TempDir work;
    Bitmap image = gradient(8, 8);
    image.setIccProfile({'i', 'c', 'c'});
    image::ImageMetadata metadata;
    metadata.exif()["Exif.Image.Make"] = "Cam";
    const auto out = work / "out.webp";
    ImageEngine::encodeWebP(image, out, false, &metadata, helpers.runner(), work.path(), 0.82);
    const auto runs = helpers.runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0][runs[0].size() - 2], "82");
    for (std::size_t i = 1; i < 3; ++i) {
        const auto& run = runs[i];
        ASSERT_EQ(run.size(), 6u);
        EXPECT_EQ(run[0], "-set");
        EXPECT_EQ(run[1], i == 1 ? "icc" : "xmp");
        EXPECT_EQ(fs::path(run[2]).extension(), i == 1 ? ".icc" : ".xmp");
        EXPECT_EQ(run[3], out.string());
        EXPECT_EQ(run[4], "-o");
        EXPECT_EQ(fs::path(run[5]).extension(), ".webp");
        EXPECT_FALSE(fs::exists(run[2])) << "the chunk file is removed";
    }
    EXPECT_TRUE(fs::exists(out));
    // Only the output is left besides the recorded runs.
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1);
}

TEST(ImageWebPArguments, StripRunsExifThenXmpThenOrientation) {
    RecordingHelpers helpers;
    test::TempDir work;
    // A RIFF/WebP with EXIF and XMP chunks (the payloads do not matter here).
    std::string riff = "RIFF\0\0\0\0WEBP"s;
    for (const char* id : {"VP8 ", "EXIF", "XMP "}) riff += std::string(id) + std::string("\x02\0\0\0ab", 6);
    const auto source = work.write("in.webp", riff);
    ImageEngine::removeWebPMetadata(source, 6, work / "out.webp", helpers.runner(), work.path());
    const auto runs = helpers.runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(runs[0].begin(), runs[0].begin() + 3),
              (std::vector<std::string>{"-strip", "exif", source.string()}));
    EXPECT_EQ(std::vector<std::string>(runs[1].begin(), runs[1].begin() + 2), (std::vector<std::string>{"-strip", "xmp"}));
    EXPECT_EQ(runs[1][2], runs[0][4]);
    EXPECT_EQ(runs[2][0], "-set");
    EXPECT_EQ(runs[2][1], "exif");
    EXPECT_EQ(test::readFile(runs[2][2]), ImageEngine::orientationEXIF(6));
    EXPECT_EQ(test::readFile(work / "out.webp"), riff);
    EXPECT_EQ(test::readFile(source), riff) << "the source is never changed";
}

TEST(ImageWebPArguments, MetadataOfTheSourceOnlyWhenPreserved) {
    RecordingHelpers helpers;
    test::TempDir work;
    const auto photo = work / "photo.jpg";
    mustRun("convert -size 8x8 xc:red " + quoted(photo));
    mustRun("exiftool -overwrite_original -EXIF:Make=TamarindleCam " + quoted(photo));
    const auto webp = work.write("out.webp", "RIFF");
    const Bitmap image = gradient(8, 8);
    ImageEngine::embedWebPMetadata(photo, image, webp, false, helpers.runner(), work.path());
    EXPECT_TRUE(helpers.runs().empty());
    ImageEngine::embedWebPMetadata(photo, image, webp, true, helpers.runner(), work.path());
    const auto runs = helpers.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0][1], "xmp");
}

TEST(ImageWebPChunks, OrientationBlockBytes) {
    const std::string six = ImageEngine::orientationEXIF(6);
    ASSERT_EQ(six.size(), 26u);
    EXPECT_EQ(six, std::string("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26));
    EXPECT_EQ(static_cast<unsigned char>(ImageEngine::orientationEXIF(300)[19]), 0xFF);
    EXPECT_EQ(ImageEngine::orientationEXIF(-2)[19], 0);
}

TEST(ImageWebPChunks, ScanNamesWithoutDecoding) {
    test::TempDir dir;
    using namespace std::string_literals;
    // A last chunk of odd size is still listed; what follows is padding.
    const auto odd = dir.write("odd.webp", "RIFF\0\0\0\0WEBPVP8X\x0A\0\0\0"s + std::string(10, '\0') + "ICCP\x03\0\0\0abc\0"s +
                                               "EXIF\x01\0\0\0x"s);
    EXPECT_EQ(ImageEngine::webpChunkNames(odd), (std::vector<std::string>{"VP8X", "ICCP", "EXIF"}));
    EXPECT_TRUE(ImageEngine::webpChunkNames(dir.write("wave.wav", "RIFF\0\0\0\0WAVEfmt \x10\0\0\0"s)).empty());
    EXPECT_TRUE(ImageEngine::webpChunkNames(dir.write("short.webp", "RIFF")).empty());
    EXPECT_TRUE(ImageEngine::webpChunkNames(dir / "missing.webp").empty());
    // A chunk claiming nearly 4 GB ends the scan instead of wrapping around.
    const auto huge = dir.write("huge.webp", "RIFF\0\0\0\0WEBPVP8 \xFF\xFF\xFF\xFF"s + std::string(16, 'z'));
    EXPECT_EQ(ImageEngine::webpChunkNames(huge), (std::vector<std::string>{"VP8 "}));
}

TEST(ImageWebPEncode, SizeLimitAndRealEncodes) {
    test::TempDir work;
    const EngineRunner runner(helpers);
    const ConversionFailure f = failureOf([&] {
        ImageEngine::encodeWebP(gradient(16'384, 2), work / "big.webp", false, nullptr, runner, work.path(), 0.82);
    });
    EXPECT_EQ(f.kind(), ConversionFailure::Kind::invalid);
    EXPECT_EQ(f.message(), "WebP images can be at most 16,383 pixels wide and tall, but this image is 16384 × 2. "
                           "Convert it to PNG, HEIC or TIFF instead.");
    EXPECT_FALSE(fs::exists(work / "big.webp"));

    const auto widest = work / "widest.webp";
    ImageEngine::encodeWebP(gradient(16'383, 2), widest, false, nullptr, runner, work.path(), 0.82);
    const auto source = image::ImageSource::open(widest);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->frameInfo(0)->width, 16'383u);
    mustRun("webpinfo " + quoted(widest));

    const auto lossless = work / "lossless.webp";
    const Bitmap image = gradient(40, 30);
    ImageEngine::encodeWebP(image, lossless, true, nullptr, runner, work.path(), 1.0);
    const Bitmap decoded = ImageEngine::decode(ImageEngine::openSource(lossless), 0);
    EXPECT_EQ(test::maxDifference(test::samples8(decoded, "RGB"), test::samples8(image, "RGB")), 0);
}

TEST(ImageWebPEncode, ExifOnlyPhotoKeepsItsMetadataInXmp) {
    test::TempDir work;
    const EngineRunner runner(helpers);
    const auto photo = work / "photo.jpg";
    mustRun("convert -size 32x24 gradient:red-blue " + quoted(photo));
    mustRun("exiftool -overwrite_original -EXIF:Make=TamarindleCam -EXIF:Artist='Ada' -EXIF:Orientation#=6 " +
            quoted(photo));
    const auto source = ImageEngine::openSource(photo);
    const auto kept = ImageEngine::keptMetadata(source, 0, true);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->xmp().empty());
    const auto out = work / "photo.webp";
    Bitmap image = ImageEngine::decode(source, 0);
    ImageEngine::encodeWebP(image, out, false, &*kept, runner, work.path(), 0.82);
    const auto json = work / "tags.json";
    ASSERT_EQ(test::runShell("exiftool -j -n -XMP:all " + quoted(out) + " >" + quoted(json)), 0);
    const auto tags = nlohmann::json::parse(test::readFile(json))[0];
    EXPECT_EQ(tags.value("Make", ""), "TamarindleCam") << tags.dump();
    EXPECT_EQ(tags.value("Orientation", 0), 1) << tags.dump();
    EXPECT_TRUE(tags.contains("Creator")) << tags.dump();
    const auto names = ImageEngine::webpChunkNames(out);
    EXPECT_NE(std::find(names.begin(), names.end(), "XMP "), names.end());
}

TEST(ImageWebPMetadata, RemovalWithRealWebpmux) {
    test::TempDir work;
    const EngineRunner runner(helpers);
    const auto plain = work / "plain.webp";
    ImageEngine::encodeWebP(gradient(16, 16), plain, false, nullptr, runner, work.path(), 0.82);
    // Unchanged copy when there is nothing to strip and nothing to set.
    ImageEngine::removeWebPMetadata(plain, 1, work / "copy.webp", runner, work.path());
    EXPECT_EQ(test::readFile(work / "copy.webp"), test::readFile(plain));

    const auto tagged = work / "tagged.webp";
    const auto exif = work.write("x.exif", ImageEngine::orientationEXIF(3));
    const auto xmp = work.write("x.xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    mustRun("webpmux -set exif " + quoted(exif) + " " + quoted(plain) + " -o " + quoted(work / "t1.webp"));
    mustRun("webpmux -set xmp " + quoted(xmp) + " " + quoted(work / "t1.webp") + " -o " + quoted(tagged));
    const auto out = work / "stripped.webp";
    ImageEngine::removeWebPMetadata(tagged, 6, out, runner, work.path());
    const auto names = ImageEngine::webpChunkNames(out);
    EXPECT_EQ(std::count(names.begin(), names.end(), "EXIF"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "XMP "), 0);
    mustRun("webpmux -get exif " + quoted(out) + " -o " + quoted(work / "got.exif"));
    EXPECT_EQ(test::readFile(work / "got.exif"), ImageEngine::orientationEXIF(6));
}

}  // namespace
}  // namespace tamarindle
