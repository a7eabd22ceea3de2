/*
 * Checks that animated GIF and APNG files decode to fully composed frames, with command-line tools
 * building the animations and supplying the reference pixels. A test writes its file into a
 * temporary directory, opens it, asserts the frame count and only then compares pixels with
 * ImageMagick or ffmpeg. framesRGBA joins the frames into one run laid out like the tools' raw
 * output, so a single comparison covers a whole animation.
 */
#include "platform/image/ImageSource.h"

#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>

namespace tamarindle::image {
namespace {

using test::mustRun;
using test::quoted;

// All frames of a bitmap list as one RGBA sample run.
std::vector<std::uint8_t> framesRGBA(const ImageSource& source) {
    std::vector<std::uint8_t> all;
    // Frames follow each other in index order without padding, so frame i of a 40 × 30 animation
    // starts at byte i * 4800.
    for (std::size_t i = 0; i < source.count(); ++i) {
        const auto frame = test::samples8(source.decode(i), "RGBA");
        all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
}

// Colour of fully transparent pixels carries nothing; compare it as black.
void clearInvisible(std::vector<std::uint8_t>& rgba) {
    // The bound leaves a trailing incomplete pixel alone, and an empty run passes through
    // untouched.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i + 3] == 0) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
}

TEST(Animation, GifFramesAreComposedLikeImageMagick) {
    test::TempDir dir;
    const auto gif = dir / "anim.gif";
    // Frames that cover part of the canvas, with transparency and disposal.
    // (ImageMagick stores one repetition fewer than -loop says.)
    mustRun("convert -delay 20 -loop 3 -size 40x30 xc:white -fill red -draw 'rectangle 0,0 19,14' "
            "-dispose previous \\( -size 40x30 xc:none -fill blue -draw 'rectangle 10,10 29,24' \\) "
            "-dispose background \\( -size 40x30 xc:none -fill lime -draw 'circle 20,15 25,15' \\) "
            "-dispose none \\( -size 40x30 xc:yellow -fill black -draw 'point 3,3' \\) -layers optimize " +
            quoted(gif));
    const auto source = ImageSource::open(gif);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->typeIdentifier(), imagetype::gif);
    ASSERT_EQ(source->count(), 4u);
    EXPECT_EQ(source->containerProperties()[property::gifDictionary][property::loopCount], 2);
    const ImageProperties p = source->properties(1);
    EXPECT_EQ(p[property::pixelWidth], 40);
    // GIF counts delays in hundredths of a second, so -delay 20 reads back as 0.2.
    EXPECT_DOUBLE_EQ(p[property::gifDictionary][property::delayTime].get<double>(), 0.2);

    auto ours = framesRGBA(*source);
    // The optimised file holds frames smaller than the canvas; -coalesce expands them to full 40 ×
    // 30 pictures, without which the two runs would differ in length.
    auto theirs = test::magickSamples(dir, gif, "RGBA", "-coalesce");
    clearInvisible(ours);
    clearInvisible(theirs);
    EXPECT_EQ(test::maxDifference(ours, theirs), 0);
    // Frames decode in any order with the same result as in order.
    const std::size_t frameBytes = 40 * 30 * 4;
    // Going back from 2 to 0, repeating 3 and then returning to 1 catches a decoder that leaves a
    // stale canvas between calls.
    for (const std::size_t i : {2u, 0u, 3u, 3u, 1u}) {
        auto frame = test::samples8(source->decode(i), "RGBA");
        clearInvisible(frame);
        // Frame 2, for example, is bytes 9600 up to 14400 of the reference run.
        EXPECT_EQ(frame, std::vector<std::uint8_t>(theirs.begin() + i * frameBytes, theirs.begin() + (i + 1) * frameBytes))
            << i;
    }
}

TEST(Animation, ApngFramesMatchFfmpeg) {
    test::TempDir dir;
    const auto apng = dir / "anim.png";
    mustRun("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=32x24:rate=5 -frames:v 4 -plays 2 "
            "-f apng " + quoted(apng));
    const auto source = ImageSource::open(apng);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->typeIdentifier(), imagetype::png);
    ASSERT_EQ(source->count(), 4u);
    EXPECT_EQ(source->containerProperties()[property::pngDictionary][property::loopCount], 2);
    // Five frames a second give 0.2 seconds for a frame.
    EXPECT_DOUBLE_EQ(source->properties(3)[property::pngDictionary][property::delayTime].get<double>(), 0.2);

    const auto raw = dir / "frames.raw";
    mustRun("ffmpeg -hide_banner -loglevel error -i " + quoted(apng) + " -f rawvideo -pix_fmt rgba " + quoted(raw));
    const std::string expected = test::readFile(raw);
    EXPECT_EQ(test::maxDifference(framesRGBA(*source), {expected.begin(), expected.end()}), 0);
}

TEST(Animation, ApngWithPartialFramesAndBlending) {
    test::TempDir dir;
    const auto apng = dir / "blend.png";
    // Translucent frames make the encoder use sub-regions and blending.
    mustRun("ffmpeg -hide_banner -loglevel error -f lavfi -i "
            "\"color=c=red@0.5:size=24x16:rate=4,format=rgba,drawbox=x='mod(t*40,20)':y=2:w=4:h=4:c=blue@0.7:t=fill\" "
            "-frames:v 4 -pred mixed -f apng " + quoted(apng));
    const auto source = ImageSource::open(apng);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 4u);
    const auto raw = dir / "frames.raw";
    mustRun("ffmpeg -hide_banner -loglevel error -i " + quoted(apng) + " -f rawvideo -pix_fmt rgba " + quoted(raw));
    const std::string expected = test::readFile(raw);
    // Translucent blending rounds, so one step of difference is let through, whereas the test
    // pattern above must match exactly.
    EXPECT_LE(test::maxDifference(framesRGBA(*source), {expected.begin(), expected.end()}), 1);
}

}  // namespace
}  // namespace tamarindle::image
