// Animations of every kind, made at test time, kept as animated PNG and
// animated WebP with their frames, display times and repetitions; refused
// by the targets that hold one frame.
#include "core/ProcessCancellation.h"
#include "tests/engines/image/ConversionFixtures.h"
#include "tests/support/FailureOf.h"

#include <gtest/gtest.h>

#include <sstream>

#include <zlib.h>

namespace tamarindle {
namespace {

using test::commandOutput;
using test::convertImage;
using test::quoted;

// Ends in "&& " so that a command using f1.png to f3.png can be appended. It must stay above
// `animations`, whose initialisers read it: globals in one source file are built in order.
const std::string frames = "convert -size 32x24 xc:red f1.png && convert -size 32x24 xc:lime f2.png && "
                           "convert -size 32x24 xc:blue f3.png && ";

// One row of the table below. `make` must write a file called `name`, which also gives the test
// its name, and `delays` holds one display time in seconds for each frame.
struct Animation {
    std::string name;
    std::string make;  // shell commands run in the test's folder
    std::vector<double> delays;
    std::int64_t loops;  // 0: endless
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Animation. Without it a failing case is printed as raw bytes.
void PrintTo(const Animation& animation, std::ostream* out) { *out << animation.name; }

// The tools count time in different units, and `delays` has them all in seconds. ImageMagick takes
// hundredths, so -delay 120 is 1.2; img2webp takes milliseconds, so -d 30 is 0.03; avifenc takes
// ticks of the timescale, so 3 at 10 a second is 0.3.
const Animation animations[] = {
    // ImageMagick stores one repetition fewer than -loop says.
    {"repeating.gif", "convert -loop 3 -delay 20 -size 40x30 xc:red xc:lime -delay 120 xc:blue repeating.gif",
     {0.2, 0.2, 1.2}, 2},
    // -loop 1 writes no looping extension: the GIF plays once.
    {"once.gif", "convert -loop 1 -delay 10 -size 40x30 xc:red xc:blue once.gif", {0.1, 0.1}, 1},
    // The second frame clears the first and covers only half the picture.
    {"clears.gif",
     "convert -dispose background -delay 20 -size 40x30 xc:red \\( -size 40x30 xc:none -fill blue -draw "
     "'rectangle 0,0 19,29' \\) clears.gif",
     {0.2, 0.2}, 0},
    {"plays.png",
     "ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=5 -frames:v 4 -plays 3 -f apng plays.png",
     {0.2, 0.2, 0.2, 0.2}, 3},
    {"timed.webp", frames + "img2webp -loop 4 -d 120 f1.png -d 30 f2.png -d 500 f3.png -o timed.webp",
     {0.12, 0.03, 0.5}, 4},
    {"sequence.avif",
     frames + "avifenc -s 10 --timescale 10 --duration 1 f1.png --duration 3 f2.png --duration 5 f3.png "
              "sequence.avif",
     {0.1, 0.3, 0.5}, 0},
};

// Reads the number after each occurrence of `label`, in order of appearance. std::stod skips
// leading spaces and stops at the first character that can't belong to the number, but throws if
// no number follows. A label that never occurs gives an empty list.
std::vector<double> numbersAfter(const std::string& text, const std::string& label) {
    std::vector<double> values;
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        values.push_back(std::stod(text.substr(at + label.size())));
    return values;
}

// The ASSERT leaves only this helper, not the calling test, and keeps the loop from reading past
// the end of `expected`.
void expectDelays(const std::vector<double>& found, const std::vector<double>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], 1e-6) << "frame " << i;
}

class AnimatedConversion : public testing::TestWithParam<Animation> {};

TEST_P(AnimatedConversion, KeepsFramesDelaysAndLoopsAsPNGAndWebP) {
    const Animation& animation = GetParam();
    test::TempDir dir;
    test::mustRun("cd " + quoted(dir.path()) + " && " + animation.make);
    const std::filesystem::path source = dir / animation.name;
    ASSERT_TRUE(ImageEngine::isAnimated(source));

    const test::Converted png = convertImage(dir, source, FileFormat::png, "png");
    EXPECT_EQ(png.outcome, RouteOutcome{});
    // Each packet holds one frame, and p=0 drops the section name, so every line is a bare
    // duration in seconds that the stream below can read.
    const std::string packets =
        commandOutput("ffprobe -v error -show_entries packet=duration_time -of csv=p=0 " + quoted(png.output));
    std::vector<double> delays;
    std::istringstream lines(packets);
    for (double d; lines >> d;) delays.push_back(d);
    expectDelays(delays, animation.delays);
    // With -n the value is printed as a plain number, which std::stoll needs; endless repetition
    // has to come out as 0, as in the table.
    EXPECT_EQ(std::stoll(commandOutput("exiftool -s3 -n -AnimationPlays " + quoted(png.output))), animation.loops);

    // The frames are the source's, as ffmpeg reads them back.
    const auto opened = image::ImageSource::open(source);
    // All frames joined end to end as 8-bit RGBA, the same layout as ffmpeg's raw video output
    // below.
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < opened->count(); ++i) {
        const auto frame = test::samples8(opened->decodeStored(i), "RGBA");
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    // The passthrough mode hands on each frame once. A constant output rate could repeat or drop
    // frames whose display times differ, and the bytes would no longer line up with `expected`.
    const std::string raw = commandOutput("ffmpeg -v error -i " + quoted(png.output) +
                                          " -fps_mode passthrough -f rawvideo -pix_fmt rgba -");
    EXPECT_LE(test::maxDifference({raw.begin(), raw.end()}, expected), 1);

    const test::Converted webp = convertImage(dir, source, FileFormat::webp, "webp");
    EXPECT_EQ(webp.outcome, RouteOutcome{});
    const std::string info = commandOutput("webpinfo " + quoted(webp.output));
    // webpinfo gives milliseconds, so 120 becomes 0.12 before the comparison.
    std::vector<double> milliseconds = numbersAfter(info, "Duration: ");
    for (double& d : milliseconds) d /= 1000;
    expectDelays(milliseconds, animation.delays);
    // Comparing whole lists also requires the loop count to be reported exactly once. The spaces
    // before the colon are part of the label.
    EXPECT_EQ(numbersAfter(info, "Loop count      : "), std::vector<double>{static_cast<double>(animation.loops)});
    // Each frame is whole and drawn alone: it covers what the source's does.
    const auto written = image::ImageSource::open(webp.output);
    ASSERT_TRUE(written);
    // Equal counts keep index i valid for both files in the loop below.
    ASSERT_EQ(written->count(), opened->count());
    for (std::size_t i = 0; i < opened->count(); ++i) {
        const auto want = test::samples8(opened->decodeStored(i), "RGBA");
        const auto got = test::samples8(written->decodeStored(i), "RGBA");
        ASSERT_EQ(got.size(), want.size());
        std::size_t differing = 0;
        // Starts at byte 3 and steps by 4, so only alpha is compared. In clears.gif the second
        // frame leaves 20 of 40 columns bare; if the red first frame still showed there, 20 x 30 =
        // 600 alphas would differ.
        for (std::size_t k = 3; k < want.size(); k += 4) differing += want[k] != got[k];
        EXPECT_EQ(differing, 0u) << "frame " << i;
    }
}

TEST_P(AnimatedConversion, RefusesTargetsThatHoldOneFrame) {
    const Animation& animation = GetParam();
    test::TempDir dir;
    test::mustRun("cd " + quoted(dir.path()) + " && " + animation.make);
    const std::filesystem::path source = dir / animation.name;
    for (const FileFormat target : {FileFormat::jpg, FileFormat::tiff, FileFormat::pdf}) {
        EXPECT_EQ(test::failureOf([&] { convertImage(dir, source, target, std::string(target.rawValue())); }),
                  ConversionFailure::invalid("This image is animated, but " + target.displayName() +
                                             " holds a single frame, so the animation would be lost. Convert it "
                                             "to PNG, WebP or HEIC instead."));
        // stageOutput creates the folder before the conversion starts, so it exists even after a
        // refusal. It must be empty: a refused conversion leaves no partial result behind.
        EXPECT_TRUE(std::filesystem::is_empty(dir / std::string(target.rawValue())));
    }
    // HEIC fails with another kind, unavailable instead of invalid, because the obstacle is the
    // computer and not the format.
    EXPECT_EQ(test::failureOf([&] { convertImage(dir, source, FileFormat::heic, "heic"); }),
              ConversionFailure::unavailable("Saving HEIC image sequences isn’t available on this computer."));
}

// GoogleTest accepts only letters, digits and underscores in these names, hence caseFileName, and
// they must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Kinds, AnimatedConversion, testing::ValuesIn(animations), test::caseFileName<Animation>);

TEST(ImageAnimation, StillImagesAndCancelledDecodes) {
    test::TempDir dir;
    test::mustRun("cd " + quoted(dir.path()) + " && convert -size 8x8 xc:red one.png && " + animations[0].make);
    EXPECT_FALSE(ImageEngine::isAnimated(dir / "one.png"));
    // A file that can't be opened counts as not animated; the question must not throw.
    EXPECT_FALSE(ImageEngine::isAnimated(dir / "missing.gif"));
    const auto cancellation = ProcessCancellation::create();
    // Cancelled before decoding begins, so the outcome doesn't depend on timing.
    cancellation->cancel();
    EXPECT_TRUE(test::failureOf([&] { ImageEngine::decodeAnimation(dir / animations[0].name, cancellation); })
                    .isCancelled());
}

// An animated PNG whose last frame's data stop short of their end, the
// file going on to its end chunk, is refused as incomplete.
TEST(ImageAnimation, FrameWhoseDataEndEarlyIsIncomplete) {
    test::TempDir dir;
    const auto whole = dir / "whole.png";
    test::mustRun("ffmpeg -v error -f lavfi -i testsrc=size=48x32:rate=2 -frames:v 3 -plays 0 -f apng " +
                  quoted(whole));
    const std::string png = test::readFile(whole);
    // The last frame-data chunk: its sequence number, then half of its data.
    const std::size_t chunk = png.rfind("fdAT") - 4;
    // Goes through an unsigned byte because char may be signed: a byte of 0x80 or more would
    // otherwise be sign-extended and spoil the length.
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(png[i]); };
    // PNG lengths are big-endian and count the data alone, without the type or the checksum.
    const std::uint32_t length = std::uint32_t{at(chunk)} << 24 | at(chunk + 1) << 16 | at(chunk + 2) << 8 | at(chunk + 3);
    // Begins at the type: 4 bytes of type, 4 of sequence number, then half of the rest. A length
    // of 104 keeps 8 + 50 = 58 bytes.
    const std::string kept = png.substr(chunk + 4, 8 + (length - 4) / 2);
    const auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // A PNG checksum covers type and data. It is computed anew so that the short data are the only
    // thing wrong with the chunk.
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(kept.data()), static_cast<uInt>(kept.size())));
    // The new length leaves out the 4 type bytes, so 58 kept bytes give 54. The tail resumes after
    // the old chunk's length, type, data and checksum, 12 + `length` bytes on.
    const auto cut = dir.write("cut.png", png.substr(0, chunk) + be32(static_cast<std::uint32_t>(kept.size() - 4)) +
                                              kept + be32(crc) + png.substr(chunk + 12 + length));
    // The uncut file has to decode, or the failure below would not prove anything about the cut.
    EXPECT_NO_THROW(ImageEngine::decodeAnimation(whole, nullptr));
    EXPECT_EQ(test::failureMessage([&] { ImageEngine::decodeAnimation(cut, nullptr); }),
              "This image is incomplete or damaged (the file ends too early), so it can’t be converted correctly.");
}

}  // namespace
}  // namespace tamarindle
