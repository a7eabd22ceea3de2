/*
 * Checks where a video's picture lands in a preview by comparing a few pixels with expected
 * shades. The clips are generated red above blue, so wrong scaling, missing bands or a flipped
 * picture all show in the samples. Frames arrive some time after a player loads, so grabbing is
 * repeated until all points agree. One view is given a wide clip, then a tall one, then no player.
 */
#include "app/mainwindow/PlainVideoPreview.h"

#include <functional>

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>

#include "platform/desktop/MpvPlayer.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

// A one-second clip of the size, its upper half red and its lower half blue.
std::filesystem::path redOverBlue(const std::filesystem::path& file, int width, int height) {
    // For 320x120 the box starts at y=60 and is 320 wide and 60 high, which paints the lower half
    // blue.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string lowerHalf = "drawbox=x=0:y=" + std::to_string(height / 2) + ":w=" + std::to_string(width) +
                                  ":h=" + std::to_string(height / 2) + ":color=blue:t=fill";
    return test::makeClip(file, {"-f", "lavfi", "-i", "color=c=red:size=" + size + ":rate=25:duration=1", "-vf",
                                 lowerHalf, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

enum class Shade { black, red, blue, other };

// The limits are loose because video encoding shifts pure colours a little. A channel from 60 to
// 190 is neither low nor high, so a blend at an edge counts as other.
Shade shadeAt(const QImage& image, int x, int y) {
    const QColor pixel = image.pixelColor(x, y);
    const auto low = [](int value) { return value < 60; };
    const auto high = [](int value) { return value > 190; };
    if (low(pixel.red()) && low(pixel.green()) && low(pixel.blue())) return Shade::black;
    if (high(pixel.red()) && low(pixel.green()) && low(pixel.blue())) return Shade::red;
    if (low(pixel.red()) && low(pixel.green()) && high(pixel.blue())) return Shade::blue;
    return Shade::other;
}

struct Sample {
    int x;
    int y;
    Shade shade;
};

// Waits until the picture `grab` takes has every sample's shade.
bool shows(const std::function<QImage()>& grab, const std::vector<Sample>& samples, QImage& shown) {
    return test::waitUntil([&] {
        // The last picture is left with the caller, for its screenshot, even when the wait fails.
        shown = grab();
        // Samples reach up to 234, so a smaller or null picture is refused before a pixel outside
        // it is read.
        if (shown.width() < 240 || shown.height() < 240) return false;
        for (const Sample& sample : samples)
            if (shadeAt(shown, sample.x, sample.y) != sample.shade) return false;
        return true;
    });
}

TEST(PlainVideoPreview, FitsThePictureInsideTheViewAndSwitchesPlayersInTheSameView) {
    test::PercentFolder folder;
    const auto wide = redOverBlue(folder / "wide.mp4", 320, 120);
    const auto tall = redOverBlue(folder / "tall.mp4", 120, 320);
    // The null audio output lets the players run on a machine without a sound device.
    const MpvPlayer::Options silent = {{"ao", "null"}};

    auto first = std::make_shared<MpvPlayer>(silent);
    first->load(wide);
    PlainVideoPreview view(first);
    view.resize(240, 240);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return first->state() == MpvPlayer::State::loaded; }))
        << first->errorString().toStdString();

    const auto framebuffer = [&] { return view.grabFramebuffer(); };
    // 320×120 in 240×240: 240×90 in the middle, black bands above and below.
    QImage shown;
    // The scale is 240/320 = 0.75, so the picture fills rows 75 to 164 and changes colour at row
    // 120. Rows 20 and 220 lie in the bands, and columns 5 and 234 show that the full width is
    // used.
    EXPECT_TRUE(shows(framebuffer,
                      {{120, 20, Shade::black},
                       {120, 97, Shade::red},
                       {120, 142, Shade::blue},
                       {120, 220, Shade::black},
                       {5, 97, Shade::red},
                       {234, 142, Shade::blue}},
                      shown));
    test::saveScreenshot(shown, "plain-video-preview-wide");
    // The window on the X server shows it the same way up.
    QImage onScreen;
    EXPECT_TRUE(shows([&] { return view.screen()->grabWindow(view.winId()).toImage(); },
                      {{120, 97, Shade::red}, {120, 142, Shade::blue}}, onScreen));

    // 120×320: 90×240 in the middle, black bands at the sides.
    auto second = std::make_shared<MpvPlayer>(silent);
    second->load(tall);
    view.setPlayer(second);
    // Only the test's own pointer is left.
    EXPECT_EQ(first.use_count(), 1) << "the view lets the first player go";
    ASSERT_TRUE(test::waitUntil([&] { return second->state() == MpvPlayer::State::loaded; }))
        << second->errorString().toStdString();
    // The same scale turned on its side: columns 75 to 164 hold the picture, and rows 5 and 234
    // show that it uses the full height.
    EXPECT_TRUE(shows(framebuffer,
                      {{20, 120, Shade::black},
                       {120, 60, Shade::red},
                       {120, 180, Shade::blue},
                       {220, 120, Shade::black},
                       {120, 5, Shade::red},
                       {120, 234, Shade::blue}},
                      shown));
    test::saveScreenshot(shown, "plain-video-preview-tall");

    // The last frame of the second clip must not stay on screen.
    view.setPlayer(nullptr);
    EXPECT_TRUE(shows(framebuffer, {{120, 60, Shade::black}, {120, 180, Shade::black}}, shown)) << "no player: black";
}

}  // namespace
}  // namespace tamarindle
