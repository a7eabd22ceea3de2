// The compress tool: the ladder's choice rule on its own, then every path
// with real encoders, read back by identify, exiftool and webpinfo.
#include "core/ProcessCancellation.h"
#include "engines/image/QualityLadder.h"
#include "platform/image/ImageDestination.h"
#include "tests/engines/image/CodecFixtures.h"
#include "tests/engines/image/ConversionFixtures.h"
#include "tests/support/FailureOf.h"
#include "tests/support/PollUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>

namespace tamarindle {
namespace {

using test::commandOutput;
using test::mustRun;
using test::quoted;

// One run of the ladder on invented sizes. The length of sizes also sets how many rungs are
// offered, so it may not exceed the four qualities the test holds, and attempts can be shorter
// than sizes when the target is met early.
struct LadderCase {
    std::string name;
    std::vector<std::optional<std::uint64_t>> sizes;  // of the attempts, in ladder order
    // In the same unit as sizes. Meeting it exactly is enough: 80 against a target of 80 stops the
    // ladder after one attempt.
    double target;
    std::size_t attempts;  // made before the ladder stops
    std::size_t best;      // the kept attempt
    std::vector<std::size_t> remaining;  // attempts whose files are still there
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the struct's raw bytes.
void PrintTo(const LadderCase& c, std::ostream* out) { *out << c.name; }

// Stands for an attempt whose size could not be told, and keeps the rows of the table short.
constexpr std::nullopt_t unknown = std::nullopt;

// A file is deleted only when a strictly smaller attempt replaces it; an attempt that loses stays
// on disk. In none_reaches_target, 110 replaces 120 and deletes file 0, 130 loses and stays, then
// 100 replaces 110 and deletes file 1, which leaves files 2 and 3. Ties go to the earlier attempt,
// so in zero_target_tries_all the second 30 does not replace the first.
const LadderCase ladderCases[] = {
    {"first_reaches_target", {80, 70, 60, 50}, 80, 1, 0, {0}},
    {"none_reaches_target", {120, 110, 130, 100}, 80, 4, 3, {2, 3}},
    {"third_reaches_target", {120, 110, 70, 50}, 80, 3, 2, {2}},
    {"equal_sizes_keep_the_earlier", {100, 100, 100, 100}, 80, 4, 0, {0, 1, 2, 3}},
    {"larger_later_attempts_lose", {90, 95, 120, 91}, 80, 4, 0, {0, 1, 2, 3}},
    {"unknown_size_counts_as_largest", {unknown, 200, unknown, 300}, 80, 4, 1, {1, 2, 3}},
    {"unknown_sizes_only", {unknown, unknown}, 0, 2, 0, {0, 1}},
    {"zero_target_tries_all", {40, 30, 30, 35}, 0, 4, 1, {1, 2, 3}},
};

class QualityLadderTable : public testing::TestWithParam<LadderCase> {};

// Runs the ladder with a callback that encodes nothing: it writes a one-byte file named after the
// attempt's index and claims the size from the table. The claimed size alone drives the choice,
// while the real files show which attempts were deleted.
TEST_P(QualityLadderTable, KeepsTheFirstStrictlySmallestAndDeletesWhatItReplaces) {
    const LadderCase& c = GetParam();
    test::TempDir dir;
    const double qualities[] = {0.9, 0.8, 0.7, 0.6};
    std::vector<double> tried;
    const auto best = runQualityLadder(std::span(qualities, c.sizes.size()), c.target, nullptr, [&](double q) {
        // Taken before the push, so it is the zero-based index of this attempt and picks its size,
        // file name and notice.
        const std::size_t i = tried.size();
        tried.push_back(q);
        const auto file = dir.write(std::to_string(i), "x");
        return CompressionAttempt{file, c.sizes[i], RouteOutcome{false, {"attempt " + std::to_string(i)}}};
    });
    ASSERT_TRUE(best);
    // The qualities must be tried in the order given, with none skipped and none tried after the
    // stop.
    EXPECT_EQ(tried, std::vector<double>(qualities, qualities + c.attempts));
    EXPECT_EQ(best->file, dir / std::to_string(c.best));
    // The notice carries the attempt's index, so this fails if the ladder returns the right file
    // with another attempt's outcome.
    EXPECT_EQ(best->outcome.notices, std::vector<std::string>{"attempt " + std::to_string(c.best)});
    // An unknown size comes back as 2^63, which is why a known size from the table beats it and
    // why a second unknown, being equal, does not replace the first.
    EXPECT_EQ(best->size, c.sizes[c.best] ? static_cast<double>(*c.sizes[c.best]) : std::ldexp(1.0, 63));
    std::vector<std::size_t> remaining;
    // Attempts past c.attempts never wrote a file, so only those made are looked for.
    for (std::size_t i = 0; i < c.attempts; ++i)
        if (std::filesystem::exists(dir / std::to_string(i))) remaining.push_back(i);
    EXPECT_EQ(remaining, c.remaining);
}

INSTANTIATE_TEST_SUITE_P(Cases, QualityLadderTable, testing::ValuesIn(ladderCases), test::caseFileName<LadderCase>);

// The target of 0 cannot be met by a size of 10, so without the cancellation the second rung would
// run. Cancelling inside the first attempt therefore shows that the ladder checks between rungs,
// and that it fails as cancelled even though it already holds a finished attempt.
TEST(QualityLadder, StopsBetweenAttemptsOnceCancelled) {
    const auto cancellation = ProcessCancellation::create();
    const double qualities[] = {0.9, 0.8};
    int attempts = 0;
    EXPECT_TRUE(test::failureOf([&] {
                    runQualityLadder(qualities, 0, cancellation, [&](double) {
                        ++attempts;
                        cancellation->cancel();
                        return CompressionAttempt{"none", 10, {}};
                    });
                }).isCancelled());
    EXPECT_EQ(attempts, 1);
}

struct Compressed {
    test::Staged staged;
    RouteOutcome outcome;
};

// Compresses source into a staging folder of its own and returns the paths together with the
// engine's outcome. The staged output must exist as a path before the engine runs, so the struct
// is built first and its outcome filled in afterwards. A limit of 0 means no size limit. Tests
// that call this more than once in the same folder give each call a different stage name.
Compressed compress(const test::TempDir& dir, const std::filesystem::path& source, const std::string& stage,
                    bool strong = false, std::int64_t limit = 0, const ProgressScope& progress = {},
                    const std::shared_ptr<ProcessCancellation>& cancellation = nullptr) {
    // The output keeps the source's format, which is read from the file name alone; the name must
    // therefore have an extension that fromFileName knows.
    const FileFormat format = *FileFormat::fromFileName(source.filename().string());
    Compressed compressed{test::stageOutput(dir, stage, format), {}};
    compressed.outcome =
        ImageEngine::compress(source, format, compressed.staged.output, strong, limit,
                              EngineRunner(test::helperFolder, cancellation), compressed.staged.folder, progress);
    return compressed;
}

// Everything in the staging folder but the output.
std::vector<std::string> leftovers(const test::Staged& staged) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(staged.folder))
        if (entry.path() != staged.output) names.push_back(entry.path().filename().string());
    return names;
}

// Ends in a space because callers append further options and the file name. Without
// -overwrite_original exiftool would leave a backup copy beside the picture.
const std::string tagged = "exiftool -q -q -overwrite_original -Artist=Tester -GPSLatitude=10 -GPSLatitudeRef=N ";

// One source quality and mode, with the rung expected to win. The quality in kept is text because
// it is compared with identify's output as printed.
struct LadderRun {
    std::string name;
    int savedAt;  // the source's JPEG quality
    bool strong;
    std::string kept;  // identify's quality estimate of the result
};

void PrintTo(const LadderRun& c, std::ostream* out) { *out << c.name; }

class JpegLadder : public testing::TestWithParam<LadderRun> {};

// A noisy photo saved at quality 100 shrinks past the target at once; saved
// at 60 no rung gets there and every rung is smaller than the one before,
// so the last is kept and the others are gone.
TEST_P(JpegLadder, StopsAtTheFirstSmallEnoughRungOrKeepsTheSmallest) {
    const LadderRun& c = GetParam();
    test::TempDir dir;
    // The fixed seed keeps the noise, and with it the sizes that decide the rung, repeatable.
    // Orientation 6 asks viewers for a quarter turn, so the stored 192 × 144 picture is seen as
    // 144 × 192.
    mustRun("cd " + quoted(dir.path()) + " && convert -size 192x144 -seed 7 plasma: +noise Gaussian -quality " +
            std::to_string(c.savedAt) + " noise.jpg && " + tagged + "-Orientation#=6 noise.jpg");
    const auto source = dir / "noise.jpg";
    // Read before compressing, so the comparison at the end shows that the source was not changed
    // by a single byte.
    const std::string original = test::readFile(source);
    const Compressed compressed = compress(dir, source, "stage", c.strong);
    EXPECT_EQ(compressed.outcome, RouteOutcome{});
    // The turn is now in the pixels: width and height are swapped, and the orientation tag checked
    // next must be 1, or viewers would turn the picture twice.
    EXPECT_EQ(commandOutput("identify -format '%Q %w %h' " + quoted(compressed.staged.output)), c.kept + " 144 192");
    EXPECT_EQ(commandOutput("exiftool -n -s3 -Artist -GPSLatitude -Orientation " + quoted(compressed.staged.output)),
              "Tester\n10\n1\n");
    // Neither a replaced attempt nor the winner's working file may remain beside the output.
    EXPECT_TRUE(leftovers(compressed.staged).empty()) << testing::PrintToString(leftovers(compressed.staged));
    EXPECT_EQ(test::readFile(source), original);
}

// The balanced ladder starts at an estimated 86 and, when no rung is small enough, ends at 70. The
// strong one already starts at 70.
INSTANTIATE_TEST_SUITE_P(Runs, JpegLadder,
                         testing::Values(LadderRun{"balanced_first_rung", 100, false, "86"},
                                         LadderRun{"strong_first_rung", 100, true, "70"},
                                         LadderRun{"whole_ladder", 60, false, "70"}),
                         test::caseFileName<LadderRun>);

// A 4000 × 3000 gradient, 8-bit RGB with or without an alpha channel, as a
// PNG of our own writer (ImageMagick takes seconds to write one).
void writeLargePng(const std::filesystem::path& file, bool alpha) {
    image::Bitmap b(4000, 3000, image::SampleType::uint8, image::ColorModel::rgb,
                    alpha ? image::AlphaMode::straight : image::AlphaMode::none);
    // The distance in bytes from one pixel to the next, as samples are 8 bits: 4 with alpha,
    // otherwise 3.
    const int n = b.components();
    for (std::uint32_t y = 0; y < b.height(); ++y)
        for (std::uint32_t x = 0; x < b.width(); ++x) {
            std::uint8_t* p = b.row(y) + std::size_t{x} * n;
            // Dividing by the last index, not the size, lets the ramp span the full range: x = 0
            // gives 0 and x = 3999 gives 255.
            p[0] = static_cast<std::uint8_t>(x * 255 / 3999);
            p[1] = static_cast<std::uint8_t>(y * 255 / 2999);
            p[2] = 128;
            // Below 255, so the picture is truly translucent and its alpha channel cannot be
            // dropped as fully opaque.
            if (alpha) p[3] = 200;
        }
    image::ImageDestination::write(b, image::imagetype::png, {}, file);
}

class LimitedCompression : public testing::TestWithParam<std::string> {};

// A 4000 × 3000 picture limited to 1280 pixels: 1280 × 960, with an alpha
// channel only where the source had one.
TEST_P(LimitedCompression, ReducesToTheLimitKeepingAlphaOnlyWhereItWas) {
    const std::string& name = GetParam();
    test::TempDir dir;
    const auto source = dir / name;
    if (name == "large.jpg") mustRun("convert -size 4000x3000 gradient:red-blue -quality 90 " + quoted(source));
    else writeLargePng(source, name == "alpha.png");
    // Collects each progress value in order, so the check below covers both how often progress was
    // reported and with what value.
    std::vector<double> reported;
    const Compressed compressed =
        compress(dir, source, "stage", false, 1280, ProgressScope([&](double value) { reported.push_back(value); }));
    // 1280 / 4000 is 0.32, and 3000 × 0.32 is 960. The channel list shows whether an alpha channel
    // was added or lost on the way.
    EXPECT_EQ(commandOutput("identify -format '%w %h %[channels]' " + quoted(compressed.staged.output)),
              std::string("1280 960 ") + (name == "alpha.png" ? "srgba" : "srgb"));
    // The ladder reports nothing; the reduced PNG is written frame by frame.
    EXPECT_EQ(reported, name == "large.jpg" ? std::vector<double>{} : std::vector<double>{1.0});
}

INSTANTIATE_TEST_SUITE_P(Sources, LimitedCompression, testing::Values("large.jpg", "opaque.png", "alpha.png"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // GoogleTest allows no dots in parameter names, so "large.jpg"
                             // becomes "large".
                             return info.param.substr(0, info.param.find('.'));
                         });

// The three limits are none at all, exactly the longer side, and more than it. Each must leave 64
// × 48 alone, so the limit neither enlarges a picture nor touches one that just fits.
TEST(ImageCompression, ReducesNothingUpToTheLimit) {
    test::TempDir dir;
    mustRun("convert -size 64x48 gradient:red-blue -quality 90 " + quoted(dir / "small.jpg"));
    for (const std::int64_t limit : {0, 64, 100})
        EXPECT_EQ(commandOutput("identify -format '%w %h' " +
                                quoted(compress(dir, dir / "small.jpg", "small" + std::to_string(limit), false, limit)
                                           .staged.output)),
                  "64 48");
}

// The same source is compressed twice and only the limit differs. Reducing draws the picture as
// RGB, as the downscale test for deep, grey and CMYK bitmaps below shows, so the colour space
// changes only in the second run.
TEST(ImageCompression, KeepsCmykUnlessReduced) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) +
            " && convert -size 96x64 gradient:'#c08060'-'#6090b0' -colorspace CMYK -quality 98 cmyk.jpg");
    const auto kept = compress(dir, dir / "cmyk.jpg", "kept");
    EXPECT_EQ(commandOutput("identify -format '%[colorspace] %w' " + quoted(kept.staged.output)), "CMYK 96");
    const auto reduced = compress(dir, dir / "cmyk.jpg", "reduced", false, 48);
    EXPECT_EQ(commandOutput("identify -format '%[colorspace] %w' " + quoted(reduced.staged.output)), "sRGB 48");
}

// A PNG colour type, given as libpng's constant, together with a size limit; 0 leaves the size
// alone.
struct KeyedCase {
    std::string name;
    int colorType;
    std::int64_t limit;
};

void PrintTo(const KeyedCase& c, std::ostream* out) { *out << c.name; }

class KeyedPngCompression : public testing::TestWithParam<KeyedCase> {};

// A transparent colour or palette entry keeps hiding what it hid, in strong
// mode, with or without a size limit (which halves the picture).
TEST_P(KeyedPngCompression, KeepsTheTransparentArea) {
    const KeyedCase& c = GetParam();
    test::TempDir dir;
    const auto source = dir / "keyed.png";
    test::writeKeyedPng(source, test::keyedNoise(c.colorType));
    const Compressed compressed = compress(dir, source, "stage", true, c.limit);
    // Decodes the first image of a file and returns its width and alpha values row by row. Source
    // and output go through the same decoder, so a key colour, a palette entry and a real alpha
    // channel can be compared alike.
    const auto alphaOf = [](const std::filesystem::path& file) {
        const image::Bitmap b = ImageEngine::decode(ImageEngine::openSource(file), 0);
        const auto rgba = test::samples8(b, "RGBA");
        std::vector<int> alpha;
        // Samples come as R, G, B, A, so alpha sits at offsets 3, 7, 11 and so on.
        for (std::size_t i = 3; i < rgba.size(); i += 4) alpha.push_back(rgba[i]);
        return std::pair{b.width(), alpha};
    };
    const auto [width, alpha] = alphaOf(compressed.staged.output);
    if (c.limit == 0) {
        // At full size nothing is blended, so each pixel must keep its exact alpha.
        EXPECT_EQ(alpha, alphaOf(source).second);
        return;
    }
    // 48 × 32: the left third transparent, the rest opaque, and a blend of
    // both only at their border.
    ASSERT_EQ(width, 48u);
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        const std::size_t x = i % width;
        // A third of 48 is 16, so the border lies between columns 15 and 16. Those two may hold a
        // blend and are left unchecked; columns 0 to 14 must be fully transparent and 17 to 47
        // fully opaque.
        if (x < 15) {
            ASSERT_EQ(alpha[i], 0) << "x " << x;
        } else if (x > 16) {
            ASSERT_EQ(alpha[i], 255) << "x " << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyedPngCompression,
                         testing::Values(KeyedCase{"grey", PNG_COLOR_TYPE_GRAY, 0},
                                         KeyedCase{"rgb", PNG_COLOR_TYPE_RGB, 0},
                                         KeyedCase{"palette", PNG_COLOR_TYPE_PALETTE, 0},
                                         KeyedCase{"grey_limited", PNG_COLOR_TYPE_GRAY, 48},
                                         KeyedCase{"rgb_limited", PNG_COLOR_TYPE_RGB, 48},
                                         KeyedCase{"palette_limited", PNG_COLOR_TYPE_PALETTE, 48}),
                         test::caseFileName<KeyedCase>);

// Every attempt writes every image of a HEIC, in order.
TEST(ImageCompression, WritesEveryHeicImageInEveryAttempt) {
    test::TempDir dir;
    // The two images have different shapes, so the listing can tell them apart and show their
    // order.
    mustRun("cd " + quoted(dir.path()) + " && convert -size 32x24 -seed 1 plasma: a.png && convert -size 24x32 "
            "-seed 2 plasma: b.png && heif-enc -q 95 -o two.heic a.png b.png >/dev/null");
    const Compressed compressed = compress(dir, dir / "two.heic", "stage");
    const std::string info = commandOutput("heif-info " + quoted(compressed.staged.output));
    const auto first = info.find("image: 32x24");
    EXPECT_NE(first, std::string::npos) << info;
    // Searching from the first match makes the order count. If the first image was not found, the
    // search starts at npos and fails as well.
    EXPECT_NE(info.find("image: 24x32", first), std::string::npos) << info;
}

// The source is lossless, so a lossy result shows that the picture was really encoded again and
// not copied.
TEST(ImageCompression, EncodesWebPLossyWithItsMetadata) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && convert -size 96x64 -seed 4 plasma: -depth 8 p.png && cwebp -quiet "
            "-lossless p.png -o photo.webp && exiftool -q -q -overwrite_original -XMP-dc:Creator=Tester photo.webp");
    const Compressed compressed = compress(dir, dir / "photo.webp", "stage");
    const std::string info = commandOutput("webpinfo " + quoted(compressed.staged.output));
    EXPECT_NE(info.find("Format: Lossy"), std::string::npos) << info;
    EXPECT_EQ(commandOutput("exiftool -s3 -Creator " + quoted(compressed.staged.output)), "Tester\n");
}

// PNG goes to the optimizer, through an intermediate PNG when reduced; TIFF
// is written once with LZW, upright, its metadata kept.
TEST(ImageCompression, OptimizesPngAndRewritesTiff) {
    test::TempDir dir;
    // Compression level 0 stores the pixels without deflating them, which leaves the optimizer
    // plenty to save and makes the size comparison below dependable.
    mustRun("cd " + quoted(dir.path()) + " && convert -size 96x64 gradient:red-blue -depth 8 "
            "-define png:compression-level=0 PNG24:photo.png && convert -size 96x64 gradient:red-blue -compress none photo.tiff && " + tagged +
            "-Orientation#=6 photo.tiff");
    const Compressed png = compress(dir, dir / "photo.png", "png");
    EXPECT_EQ(png.outcome, RouteOutcome{});
    EXPECT_LT(std::filesystem::file_size(png.staged.output), std::filesystem::file_size(dir / "photo.png"));
    EXPECT_EQ(commandOutput("identify -format '%m %w %h' " + quoted(png.staged.output)), "PNG 96 64");

    std::vector<double> reported;
    const Compressed tiff =
        compress(dir, dir / "photo.tiff", "tiff", false, 0, ProgressScope([&](double v) { reported.push_back(v); }));
    // Exactly one report, of 1.0, since the TIFF's single frame is written once and not tried at
    // several qualities.
    EXPECT_EQ(reported, std::vector<double>{1.0});
    const std::string info = commandOutput("tiffinfo " + quoted(tiff.staged.output) + " 2>&1");
    EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
    // The 96 × 64 source carries orientation 6, so upright it is 64 wide and 96 long.
    EXPECT_NE(info.find("Image Width: 64 Image Length: 96"), std::string::npos) << info;
    EXPECT_EQ(commandOutput("exiftool -n -s3 -Artist -Orientation " + quoted(tiff.staged.output)), "Tester\n1\n");
}

// Cancelled once the first attempt is written, the run ends without going
// on: no output, and the attempt's file stays for the dispatcher to remove
// with the staging folder.
TEST(ImageCompression, LeavesNoOutputWhenCancelledAfterAnAttempt) {
    test::TempDir dir;
    // Noise at quality 50: no rung reaches the target, so every rung runs,
    // each long enough to be cancelled while it encodes.
    mustRun("convert -size 2000x1500 -seed 3 xc:gray +noise Random -quality 50 " + quoted(dir / "noise.webp"));
    const auto cancellation = ProcessCancellation::create();
    const test::Staged staged = test::stageOutput(dir, "stage", FileFormat::webp);
    // The run gets its own thread so that this one can watch the staging folder and cancel midway.
    // If an assertion below returns early, the future is destroyed before the objects the task
    // refers to, and its destructor waits for the task to end.
    auto run = std::async(std::launch::async, [&] {
        return test::failureOf([&] {
            ImageEngine::compress(dir / "noise.webp", FileFormat::webp, staged.output, false, 0,
                                  EngineRunner(test::helperFolder, cancellation), staged.folder, {});
        });
    });
    ASSERT_TRUE(test::pollUntil([&] {
        // Also ends the wait when the run finishes or fails before a file is seen; otherwise the
        // poll would go on until it gave up.
        return !leftovers(staged).empty() || run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    cancellation->cancel();
    // get() waits for the thread, so the folder no longer changes when the next two checks look at
    // it.
    EXPECT_TRUE(run.get().isCancelled());
    EXPECT_FALSE(std::filesystem::exists(staged.output));
    // Exactly one file: the first attempt had begun, and no second one was started after the
    // cancellation.
    EXPECT_EQ(leftovers(staged).size(), 1u);
}

struct DownscaleCase {
    std::string name;
    std::uint32_t width, height;
    std::int64_t limit;
    std::uint32_t expectedWidth, expectedHeight;
};

void PrintTo(const DownscaleCase& c, std::ostream* out) { *out << c.name; }

class DownscaleTable : public testing::TestWithParam<DownscaleCase> {};

// Scales so that the longer side meets the limit, keeping the proportions. 5 × 10 limited to 5
// gives a width of 2.5, which becomes 3. 1000 × 1 limited to 10 gives a height of 0.01, which
// would round to 0 but is held at 1.
TEST_P(DownscaleTable, RoundsHalvesAwayFromZero) {
    const DownscaleCase& c = GetParam();
    image::Bitmap source(c.width, c.height, image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::none);
    std::fill(source.data(), source.data() + source.rowBytes() * source.height(), std::uint8_t{90});
    // The bitmap is moved in, so source must not be used afterwards.
    const image::Bitmap reduced = ImageEngine::downscaleToLimit(std::move(source), c.limit);
    EXPECT_EQ(reduced.width(), c.expectedWidth);
    EXPECT_EQ(reduced.height(), c.expectedHeight);
}

INSTANTIATE_TEST_SUITE_P(Cases, DownscaleTable,
                         testing::Values(DownscaleCase{"landscape", 400, 300, 128, 128, 96},
                                         DownscaleCase{"portrait_half_rounds_up", 5, 10, 5, 3, 5},
                                         DownscaleCase{"thin_line_keeps_a_pixel", 1000, 1, 10, 10, 1},
                                         DownscaleCase{"at_the_limit", 300, 200, 300, 300, 200},
                                         DownscaleCase{"under_the_limit", 300, 200, 1000, 300, 200}),
                         test::caseFileName<DownscaleCase>);

// Reducing yields 8-bit RGB for each of the three colour models tried, even from 16-bit samples.
// What differs is the fourth channel: a source without alpha comes back as skipLast, one with
// straight alpha as premultiplied. Code that writes a reduced bitmap has to expect these modes and
// not the source's own.
TEST(ImageDownscale, DrawsDeepGreyAndCmykAs8BitRgb) {
    for (const auto model : {image::ColorModel::grey, image::ColorModel::cmyk, image::ColorModel::rgb}) {
        image::Bitmap source(40, 20, image::SampleType::uint16, model, image::AlphaMode::none);
        // Fills byte by byte, which suits 16-bit samples here because both halves of a zero sample
        // are zero.
        std::fill(source.data(), source.data() + source.rowBytes() * source.height(), std::uint8_t{0});
        const image::Bitmap reduced = ImageEngine::downscaleToLimit(std::move(source), 10);
        EXPECT_EQ(reduced.colorModel(), image::ColorModel::rgb);
        EXPECT_EQ(reduced.sampleType(), image::SampleType::uint8);
        EXPECT_EQ(reduced.alphaMode(), image::AlphaMode::skipLast);
        EXPECT_EQ(reduced.width(), 10u);
    }
    image::Bitmap alpha(40, 20, image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::straight);
    std::fill(alpha.data(), alpha.data() + alpha.rowBytes() * alpha.height(), std::uint8_t{128});
    EXPECT_EQ(ImageEngine::downscaleToLimit(std::move(alpha), 10).alphaMode(), image::AlphaMode::premultiplied);
}

}  // namespace
}  // namespace tamarindle
