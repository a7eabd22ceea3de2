/*
 * Tests WebP encoding, chunk listing and metadata handling in ImageEngine, largely against the
 * standard command-line tools. Synthetic bitmaps go through encodeWebP, and the files are compared
 * with cwebp's bytes, listed by chunk name, decoded again or read by exiftool, webpmux and
 * webpinfo. Several tests use a runner over a folder of fake helpers that log their start, so an
 * empty log shows that the engine did the work without them. Where an encode or a metadata removal
 * is expected to fail, the test also checks that no output file remains.
 */
#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProcessCancellation.h"
#include "engines/image/ImageEngine.h"
#include "platform/image/ImageDestination.h"
#include "tests/BuildPaths.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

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

// Without alpha a pixel takes three bytes. Red and green repeat every 256 pixels because the cast
// drops the higher bits: column 300 gets 44.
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

// Four bytes per pixel with straight alpha, so the colours do not depend on the opacity.
Bitmap translucent(std::uint32_t w, std::uint32_t h) {
    Bitmap b(w, h, SampleType::uint8, ColorModel::rgb, AlphaMode::straight);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = b.row(y) + std::size_t{x} * 4;
            p[0] = static_cast<std::uint8_t>(x * 7);
            p[1] = static_cast<std::uint8_t>(y * 5);
            p[2] = 200;
            // The left half is opaque and the right half fades in from the top: with a height of
            // 64, row 0 has alpha 0 and row 32 has 127. One bitmap thus covers opaque, partial and
            // fully transparent pixels.
            p[3] = x < w / 2 ? 255 : static_cast<std::uint8_t>(y * 255 / h);
        }
    return b;
}

// A helper folder where every helper only notes its start: the encoder must
// not need any.
struct NoHelpers {
    test::TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in the order of
    // declaration.
    fs::path log = dir / "starts.log";

    NoHelpers() {
        // Each script appends its own name to the log and exits with 1, so a helper that is
        // started leaves a trace even if the engine copes with its failure.
        for (const char* name : {"ffmpeg", "ffprobe", "webpmux"}) {
            const auto path =
                dir.write(name, "#!/bin/sh\necho " + std::string(name) + " >>" + quoted(log) + "\nexit 1\n");
            ::chmod(path.c_str(), 0755);
        }
    }
    EngineRunner runner(std::shared_ptr<ProcessCancellation> cancellation = nullptr) const {
        return EngineRunner(dir.path(), std::move(cancellation));
    }
    // The log is created by the first helper that starts, so a missing file means that none did
    // and reads as empty.
    std::string starts() const { return fs::exists(log) ? test::readFile(log) : std::string(); }
};

// The encoder's settings are cwebp's for the same quality: the same bytes.
TEST(ImageWebPEncode, MatchesCwebpWithTheSameSettings) {
    // For lossy files the quality is cwebp's divided by 100: 0.82 matches -q 82. Lossless does not
    // follow that scale: 0.95 has to match -q 100 with method 6.
    const struct {
        const char* name;
        bool alpha;
        bool lossless;
        double quality;
        const char* cwebp;
    } cases[] = {
        {"lossy", false, false, 0.5, "-q 50"},
        {"lossy with alpha", true, false, 0.82, "-q 82"},
        {"lossless", true, true, 0.95, "-lossless -q 100 -m 6"},
    };
    NoHelpers helpers;
    test::TempDir work;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap image = c.alpha ? translucent(96, 64) : gradient(96, 64);
        const fs::path png = work / "in.png", reference = work / "reference.webp", ours = work / "ours.webp";
        // The paths are reused by each case, and a file left from the last one could make the
        // comparison pass wrongly.
        for (const fs::path& file : {png, reference, ours}) fs::remove(file);
        // PNG is lossless, so cwebp starts from the same pixels as the engine.
        image::ImageDestination::write(image, image::imagetype::png, {}, png);
        mustRun("cwebp -quiet " + std::string(c.cwebp) + " " + quoted(png) + " -o " + quoted(reference));
        ImageEngine::encodeWebP(image, ours, c.lossless, nullptr, helpers.runner(), c.quality);
        EXPECT_EQ(test::readFile(ours), test::readFile(reference));
    }
    EXPECT_EQ(helpers.starts(), "");
}

TEST(ImageWebPEncode, ProfileAndMetadataAreChunksOfTheFile) {
    NoHelpers helpers;
    test::TempDir work;
    Bitmap image = gradient(8, 8);
    // Four bytes that are no real colour profile: they must come back unaltered, so the encoder
    // has to store the profile without interpreting it.
    image.setIccProfile({'i', 'c', 'c', '!'});
    image::ImageMetadata metadata;
    metadata.exif()["Exif.Image.Make"] = "Cam";
    const auto out = work / "out.webp";
    ImageEngine::encodeWebP(image, out, false, &metadata, helpers.runner(), 0.82);
    // The metadata was set as EXIF, yet the file gets an XMP chunk and no EXIF chunk. VP8X leads
    // because a WebP with a profile or metadata needs the extended header. Names are four
    // characters long, so the trailing spaces count.
    EXPECT_EQ(ImageEngine::webpChunkNames(out), (std::vector<std::string>{"VP8X", "ICCP", "VP8 ", "XMP "}));
    mustRun("webpmux -get icc " + quoted(out) + " -o " + quoted(work / "got.icc"));
    EXPECT_EQ(test::readFile(work / "got.icc"), "icc!");
    EXPECT_EQ(helpers.starts(), "");
    // Nothing is left beside the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 2);
}

TEST(ImageWebPEncode, ReportsProgressAndStopsWhenCancelled) {
    test::TempDir work;
    const Bitmap image = gradient(640, 480);
    std::vector<double> reported;
    ImageEngine::encodeWebP(image, work / "done.webp", false, nullptr, EngineRunner(helpers), 0.82,
                            ProgressScope([&](double value) { reported.push_back(value); }));
    // At least three values, so that progress is reported along the way and not just at the start
    // and end.
    ASSERT_GE(reported.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 1.0);

    // Cancelled at the encoder's first report: it stops there.
    const auto cancellation = ProcessCancellation::create();
    const auto stopped = work / "stopped.webp";
    int reports = 0;
    const ConversionFailure f = failureOf([&] {
        ImageEngine::encodeWebP(image, stopped, false, nullptr, EngineRunner(helpers, cancellation), 0.82,
                                ProgressScope([&](double) {
                                    // The callback cancels the same object the runner holds, from
                                    // inside the encoder's own report. A count of exactly one
                                    // shows that the encoder checks for cancellation before it
                                    // reports again.
                                    ++reports;
                                    cancellation->cancel();
                                }));
    });
    EXPECT_TRUE(f.isCancelled());
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(fs::exists(stopped));
}

// A file the file system takes only in part (here past the process's file
// size limit; a full disk is the same to the writer): the write is checked to
// its end, the failure is the file's own POSIX error, and no truncated WebP
// is left.
TEST(ImageWebPEncode, AFileTheSystemRefusesFailsWithItsCauseAndLeavesNothing) {
    NoHelpers helpers;
    test::TempDir work;
    const Bitmap image = translucent(256, 256);
    constexpr rlim_t limit = 1024;
    // An encode without the limit comes first to prove that the file is larger than 1024 bytes.
    // Were it smaller, the limited encode below would succeed and test nothing.
    ImageEngine::encodeWebP(image, work / "roomy.webp", false, nullptr, helpers.runner(), 0.95);
    ASSERT_GT(fs::file_size(work / "roomy.webp"), limit);

    const auto out = work / "refused.webp";
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered, since an unprivileged process can raise that back up to the
    // hard limit but cannot raise the hard limit again.
    small.rlim_cur = limit;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Once ignored, the
    // write fails with EFBIG instead, and that is the error expected below.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so just this encode runs under it. Limit and handler
    // are restored before the checks, which may need to write output of their own.
    const ConversionFailure f =
        failureOf([&] { ImageEngine::encodeWebP(image, out, false, nullptr, helpers.runner(), 0.95); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(f, posixFailure(EFBIG, out.string()));
    EXPECT_FALSE(fs::exists(out));
}

TEST(ImageWebPMetadata, SourceMetadataOnlyWhenPreserved) {
    test::TempDir work;
    const auto photo = work / "photo.jpg";
    mustRun("convert -size 8x8 xc:red " + quoted(photo));
    mustRun("exiftool -overwrite_original -EXIF:Make=TamarindleCam " + quoted(photo));
    const auto webp = work / "out.webp";
    const Bitmap image = gradient(8, 8);
    ImageEngine::encodeWebP(image, webp, false, nullptr, EngineRunner(helpers), 0.82);
    const std::string plain = test::readFile(webp);
    // The file is edited in place, so the call that must change nothing comes first and is
    // compared with the bytes read before it.
    ImageEngine::embedWebPMetadata(photo, image, webp, false, work.path());
    EXPECT_EQ(test::readFile(webp), plain);
    ImageEngine::embedWebPMetadata(photo, image, webp, true, work.path());
    EXPECT_EQ(ImageEngine::webpChunkNames(webp), (std::vector<std::string>{"VP8X", "VP8 ", "XMP "}));
    // The camera name was written to the photo as EXIF only, so finding it under XMP shows that it
    // was converted and not copied as a block.
    EXPECT_EQ(test::commandOutput("exiftool -s3 -XMP:Make " + quoted(webp)), "TamarindleCam\n");
}

TEST(ImageWebPChunks, OrientationBlockBytes) {
    const std::string six = ImageEngine::orientationEXIF(6);
    ASSERT_EQ(six.size(), 26u);
    // The length is given because the literal contains zero bytes, and a string built from the
    // pointer alone would end at the first. The orientation is byte 19, which the next two checks
    // read.
    EXPECT_EQ(six, std::string("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26));
    // Values out of range are clamped and not cut to their low byte: 300 gives 255, where
    // truncation would give 44, and -2 gives 0. The cast is needed because a signed char would
    // hold 0xFF as -1.
    EXPECT_EQ(static_cast<unsigned char>(ImageEngine::orientationEXIF(300)[19]), 0xFF);
    EXPECT_EQ(ImageEngine::orientationEXIF(-2)[19], 0);
}

TEST(ImageWebPChunks, ScanNamesWithoutDecoding) {
    test::TempDir dir;
    using namespace std::string_literals;
    // A last chunk of odd size is still listed; what follows is padding.
    const auto odd = dir.write("odd.webp", "RIFF\0\0\0\0WEBPVP8X\x0A\0\0\0"s + std::string(10, '\0') + "ICCP\x03\0\0\0abc\0"s +
                                               "EXIF\x01\0\0\0x"s);
    // The sizes are 10, 3 and 1. ICCP's three bytes are followed by one of padding, which the scan
    // must skip to find EXIF; EXIF's single byte ends the file with no padding. The RIFF size of 0
    // does not stop the scan.
    EXPECT_EQ(ImageEngine::webpChunkNames(odd), (std::vector<std::string>{"VP8X", "ICCP", "EXIF"}));
    // Another RIFF type, a file shorter than the header and a missing file all give an empty list
    // and no exception.
    EXPECT_TRUE(ImageEngine::webpChunkNames(dir.write("wave.wav", "RIFF\0\0\0\0WAVEfmt \x10\0\0\0"s)).empty());
    EXPECT_TRUE(ImageEngine::webpChunkNames(dir.write("short.webp", "RIFF")).empty());
    EXPECT_TRUE(ImageEngine::webpChunkNames(dir / "missing.webp").empty());
    // A chunk claiming nearly 4 GB ends the scan instead of wrapping around.
    const auto huge = dir.write("huge.webp", "RIFF\0\0\0\0WEBPVP8 \xFF\xFF\xFF\xFF"s + std::string(16, 'z'));
    // The name is taken before the size is used, so the chunk is still listed. In 32 bits,
    // 0xFFFFFFFF plus the 8 header bytes would wrap to 7 and send the scan back into the same
    // data.
    EXPECT_EQ(ImageEngine::webpChunkNames(huge), (std::vector<std::string>{"VP8 "}));
}

TEST(ImageWebPEncode, SizeLimitAndRealEncodes) {
    test::TempDir work;
    const EngineRunner runner(helpers);
    const ConversionFailure f = failureOf([&] {
        // One pixel past the limit here, and exactly at it with 16,383 below, so both sides of the
        // boundary are covered. The height of 2 keeps the encodes small.
        ImageEngine::encodeWebP(gradient(16'384, 2), work / "big.webp", false, nullptr, runner, 0.82);
    });
    EXPECT_EQ(f.kind(), ConversionFailure::Kind::invalid);
    EXPECT_EQ(f.message(), "WebP images can be at most 16,383 pixels wide and tall, but this image is 16384 × 2. "
                           "Convert it to PNG, HEIC or TIFF instead.");
    EXPECT_FALSE(fs::exists(work / "big.webp"));

    const auto widest = work / "widest.webp";
    ImageEngine::encodeWebP(gradient(16'383, 2), widest, false, nullptr, runner, 0.82);
    const auto source = image::ImageSource::open(widest);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->frameInfo(0)->width, 16'383u);
    mustRun("webpinfo " + quoted(widest));

    const auto lossless = work / "lossless.webp";
    const Bitmap image = gradient(40, 30);
    ImageEngine::encodeWebP(image, lossless, true, nullptr, runner, 1.0);
    const Bitmap decoded = ImageEngine::decode(ImageEngine::openSource(lossless), 0);
    // Lossless at full quality must return every sample exactly, so no tolerance is given.
    EXPECT_EQ(test::maxDifference(test::samples8(decoded, "RGB"), test::samples8(image, "RGB")), 0);
}

TEST(ImageWebPEncode, ExifOnlyPhotoKeepsItsMetadataInXmp) {
    test::TempDir work;
    const EngineRunner runner(helpers);
    const auto photo = work / "photo.jpg";
    mustRun("convert -size 32x24 gradient:red-blue " + quoted(photo));
    // The # makes exiftool take 6 as the stored number and not as a description to look up.
    mustRun("exiftool -overwrite_original -EXIF:Make=TamarindleCam -EXIF:Artist='Ada' -EXIF:Orientation#=6 " +
            quoted(photo));
    const auto source = ImageEngine::openSource(photo);
    const auto kept = ImageEngine::keptMetadata(source, 0, true);
    ASSERT_TRUE(kept);
    // With no XMP in the source, whatever XMP the output holds must have been made from the EXIF
    // values.
    ASSERT_TRUE(kept->xmp().empty());
    const auto out = work / "photo.webp";
    Bitmap image = ImageEngine::decode(source, 0);
    ImageEngine::encodeWebP(image, out, false, &*kept, runner, 0.82);
    const auto json = work / "tags.json";
    ASSERT_EQ(test::runShell("exiftool -j -n -XMP:all " + quoted(out) + " >" + quoted(json)), 0);
    // exiftool's JSON is an array with one object per file, hence the first element. The lookups
    // below give a default, so a missing tag fails its check instead of throwing.
    const auto tags = nlohmann::json::parse(test::readFile(json))[0];
    EXPECT_EQ(tags.value("Make", ""), "TamarindleCam") << tags.dump();
    // The photo was tagged 6, but the encoded file must say 1, the value for an image that needs
    // no turning. Artist is expected under the XMP name Creator.
    EXPECT_EQ(tags.value("Orientation", 0), 1) << tags.dump();
    EXPECT_TRUE(tags.contains("Creator")) << tags.dump();
    const auto names = ImageEngine::webpChunkNames(out);
    EXPECT_NE(std::find(names.begin(), names.end(), "XMP "), names.end());
}

TEST(ImageWebPMetadata, RemovalRewritesOnlyTheChunks) {
    NoHelpers helpers;
    test::TempDir work;
    const auto plain = work / "plain.webp";
    ImageEngine::encodeWebP(gradient(16, 16), plain, false, nullptr, helpers.runner(), 0.82);
    // Unchanged copy when there is nothing to strip and nothing to set.
    ImageEngine::removeWebPMetadata(plain, 1, work / "copy.webp");
    EXPECT_EQ(test::readFile(work / "copy.webp"), test::readFile(plain));

    const auto tagged = work / "tagged.webp";
    const auto exif = work.write("x.exif", ImageEngine::orientationEXIF(3));
    const auto xmp = work.write("x.xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    // webpmux sets one chunk per call here, so t1.webp holds the EXIF alone and tagged.webp both.
    // The EXIF says 3, a value neither case asks for, so one that survived would be noticed.
    mustRun("webpmux -set exif " + quoted(exif) + " " + quoted(plain) + " -o " + quoted(work / "t1.webp"));
    mustRun("webpmux -set xmp " + quoted(xmp) + " " + quoted(work / "t1.webp") + " -o " + quoted(tagged));
    const std::string before = test::readFile(tagged);
    // Orientation 1 needs no tag, so only the image chunk remains and the extended header goes
    // too. Orientation 6 needs a new EXIF chunk, which brings VP8X with it.
    const struct {
        int orientation;
        std::vector<std::string> chunks;
    } cases[] = {
        {1, {"VP8 "}},
        {6, {"VP8X", "VP8 ", "EXIF"}},
    };
    for (const auto& c : cases) {
        const auto out = work / ("stripped" + std::to_string(c.orientation) + ".webp");
        ImageEngine::removeWebPMetadata(tagged, c.orientation, out);
        EXPECT_EQ(ImageEngine::webpChunkNames(out), c.chunks) << c.orientation;
        EXPECT_EQ(test::readFile(tagged), before) << "the source is never changed";
    }
    mustRun("webpmux -get exif " + quoted(work / "stripped6.webp") + " -o " + quoted(work / "got.exif"));
    EXPECT_EQ(test::readFile(work / "got.exif"), ImageEngine::orientationEXIF(6));
    // The image data is copied as it is.
    const Bitmap original = ImageEngine::decode(ImageEngine::openSource(plain), 0);
    const Bitmap stripped = ImageEngine::decode(ImageEngine::openSource(work / "stripped1.webp"), 0);
    EXPECT_EQ(test::samples8(stripped, "RGB"), test::samples8(original, "RGB"));

    // A RIFF/WebP that names the chunks but holds no image.
    std::string riff = "RIFF\x18\0\0\0WEBP"s;
    // The size 0x18 is 24: four bytes for WEBP and two chunks of ten, each made of a name, a size
    // and two data bytes. The header is thus consistent, and the missing image is the only reason
    // to fail.
    for (const char* id : {"EXIF", "XMP "}) riff += std::string(id) + std::string("\x02\0\0\0ab", 6);
    const auto broken = work.write("broken.webp", riff);
    EXPECT_EQ(failureOf([&] { ImageEngine::removeWebPMetadata(broken, 6, work / "broken-out.webp"); }),
              ConversionFailure::engine("The image metadata could not be removed."));
    EXPECT_FALSE(fs::exists(work / "broken-out.webp"));
    EXPECT_EQ(helpers.starts(), "");
}

}  // namespace
}  // namespace tamarindle
