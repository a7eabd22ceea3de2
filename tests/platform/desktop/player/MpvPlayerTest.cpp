/*
 * Loads files into MpvPlayer without a window and follows its state from loading to loaded or
 * failed. Clips are made with ffmpeg, and ffprobe's reading of them serves as the measure. Most of
 * the work happens in libmpv while the test handles events, so load() returns before the outcome
 * is known. The last test leaves the video output to the render API and plays the part of the view
 * that supplies the context.
 */
#include "platform/desktop/MpvPlayer.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <cmath>
#include <optional>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tests/BuildPaths.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

// Null outputs decode and discard, so neither a display nor a sound device is needed. A null video
// output also spares the file the wait for a render context.
const MpvPlayer::Options headless = {{"vo", "null"}, {"ao", "null"}};

class MpvPlayerTest : public ::testing::Test {
protected:
    test::PercentFolder folder;
};

// Loads the file and waits until it has loaded or failed.
void loadAndWait(MpvPlayer& player, const std::filesystem::path& file) {
    player.load(file);
    // A failed ASSERT leaves just this helper and not the test that called it, so callers check
    // the state again themselves.
    ASSERT_TRUE(test::waitUntil([&] { return player.state() != MpvPlayer::State::loading; }));
}

TEST_F(MpvPlayerTest, LoadsAClipWithTheLengthFfprobeReads) {
    const auto clip = test::makeClip(folder / "one second.mp4",
                                     {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi",
                                      "-i", "sine=duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                                      "-pix_fmt", "yuv420p"});
    const double probed = test::probeOf(clip).duration;
    // Makes a new player on each call, because the locale matters when libmpv is created.
    const auto check = [&] {
        MpvPlayer player(headless);
        QSignalSpy loaded(&player, &MpvPlayer::loaded);
        // The length is NaN, not 0, until a file has loaded, so an unknown length cannot be taken
        // for an empty clip.
        EXPECT_TRUE(std::isnan(player.duration()));
        loadAndWait(player, clip);
        EXPECT_EQ(player.state(), MpvPlayer::State::loaded) << player.errorString().toStdString();
        EXPECT_EQ(loaded.count(), 1);
        // The two lengths are read by different libraries, so they are allowed to differ by a
        // millisecond.
        EXPECT_NEAR(player.duration(), probed, 0.001);
    };
    check();
    // libmpv starts only with LC_NUMERIC "C"; the player sees to it.
    test::DecimalCommaLocale german;
    // Without this check a missing locale would leave the second round a mere repeat of the first.
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing: run scripts/install-deps";
    SCOPED_TRACE("de_DE.UTF-8");
    check();
}

TEST_F(MpvPlayerTest, ADamagedFileFailsWithoutHanging) {
    const auto damaged = folder.path() / "damaged.mp4";
    // Plain text under a video's name: the file opens, but holds nothing that can be played.
    std::filesystem::copy_file(TAMARINDLE_SOURCE_DIR "/CMakeLists.txt", damaged);
    MpvPlayer player(headless);
    QSignalSpy failed(&player, &MpvPlayer::failed);
    loadAndWait(player, damaged);
    EXPECT_EQ(player.state(), MpvPlayer::State::failed);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(failed.at(0).at(0).toString(), player.errorString());
    EXPECT_TRUE(std::isnan(player.duration()));
}

// With the render API's output, a file waits for the view's render context:
// libmpv would otherwise fail a file that has no sound.
TEST_F(MpvPlayerTest, AFileWaitsForTheViewsRenderContext) {
    const auto silent = test::makeClip(folder / "silent.mp4", {"-f", "lavfi", "-i",
                                                               "testsrc=size=160x120:rate=25:duration=1", "-c:v",
                                                               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    // No "vo" is given here, unlike in the headless options, so the player's own choice of output
    // applies.
    MpvPlayer player(MpvPlayer::Options{{"ao", "null"}});
    player.load(silent);
    QTest::qWait(300);
    // Still loading is the wanted result: the file has neither failed nor been shown without an
    // output.
    EXPECT_EQ(player.state(), MpvPlayer::State::loading);

    // The software renderer stands in for a view's OpenGL one.
    char software[] = MPV_RENDER_API_TYPE_SW;
    // The list ends with the INVALID entry, as libmpv reads it without a count. The type is held
    // in an array because the parameter takes a pointer to non-const data.
    mpv_render_param parameters[] = {{MPV_RENDER_PARAM_API_TYPE, software}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context* context = nullptr;
    ASSERT_GE(mpv_render_context_create(&context, player.handle(), parameters), 0);
    // Comes after the context exists, since this call lets the waiting file go on to libmpv.
    player.renderContextCreated();
    EXPECT_TRUE(test::waitUntil([&] { return player.state() != MpvPlayer::State::loading; }));
    EXPECT_EQ(player.state(), MpvPlayer::State::loaded) << player.errorString().toStdString();
    // libmpv allocates the string, so mpv_free must release it. It is null when there is no
    // output, and the comparison then fails without a crash.
    char* output = mpv_get_property_string(player.handle(), "current-vo");
    EXPECT_STREQ(output, "libmpv");
    mpv_free(output);
    // A render context goes before its player.
    mpv_render_context_free(context);
}

}  // namespace
}  // namespace tamarindle
