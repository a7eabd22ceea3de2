// The editor's libmpv player, headless (null video and audio outputs), alone
// and under the editor model.
#include "app/editor/EditorPlayer.h"

#include <mpv/client.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/editor/BackgroundEditorWork.h"
#include "app/editor/EditorModel.h"
#include "app/editor/PreviewRenderer.h"
#include "tests/BuildPaths.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/app/editor/EditorTestLocales.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::waitUntil;

const MpvPlayer::Options headless = {{"vo", "null"}, {"ao", "null"}};
// Length of one frame in the test clips, 0.04 s. The seek tolerances rest on it, so it has to
// change together with the rate=25 of the clips.
constexpr double kFrame = 1.0 / 25;

// Asks mpv itself and not the wrapper. The value stays NaN if mpv has none to give, which fails
// the comparisons made with it. The cast throws if the player is not an MpvPlayer.
double mpvNumber(const PlayerPort& player, const char* name) {
    double value = NAN;
    mpv_get_property(dynamic_cast<const MpvPlayer&>(player).handle(), name, MPV_FORMAT_DOUBLE, &value);
    return value;
}

// A player's seek completions, in the order they came.
struct Completions {
    // The callback keeps a pointer to this object, which therefore must stay alive and in place
    // until the seek has completed.
    std::function<void(bool)> next() {
        return [this](bool finished) { values.push_back(finished); };
    }
    std::vector<bool> values;
};

class EditorPlayerTest : public ::testing::Test {
protected:
    // A 160×120 clip at 25 frames per second with a tone.
    fs::path clip(double seconds) {
        // The length goes into the name as well as both inputs, so clips of different lengths can
        // lie side by side in the folder.
        const std::string length = formatShortest(seconds);
        return test::makeClip(media / ("clip " + length + ".mp4"),
                              {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + length, "-f", "lavfi",
                               "-i", "sine=duration=" + length, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                               "yuv420p", "-c:a", "aac"});
    }

    // The model of the tool over the file, loaded, with a real player.
    EditorModel& open(ToolKind tool, const fs::path& file, const MpvPlayer::Options& options = headless) {
        // The real work and player have to be in place before openFiles starts the load. The
        // checks below are EXPECTs because a fatal assertion cannot be used in a function that
        // returns a value.
        editor.realWork = std::make_shared<BackgroundEditorWork>(PreviewRenderer(test::realHelpers));
        editor.realPlayer = EditorPlayer::factory(options);
        auto& model = editor.openFiles(tool, std::vector<FileUrl>{FileUrl(file)});
        EXPECT_TRUE(waitUntil([&] { return !model.loading(); }));
        EXPECT_EQ(model.error(), std::nullopt);
        EXPECT_NE(model.player(), nullptr);
        return model;
    }

    // Declared before the editor and so destroyed after it: the clips outlive the model and player
    // that have them open.
    test::PercentFolder media;
    test::EditorHarness editor;
};

TEST_F(EditorPlayerTest, SeeksLandOnTheirFrameWhileTheModelHoldsTheTarget) {
    auto& model = open(ToolKind::trimVideo, clip(10));
    const auto& player = *model.player();
    ASSERT_TRUE(waitUntil([&] { return !std::isnan(player.currentTime()); }));
    // All three targets fall between two frames, and the last one goes backwards. For 3.01 the
    // neighbours are 3.00 and 3.04.
    for (double target : {3.01, 6.25, 0.5}) {
        SCOPED_TRACE(target);
        model.seek(target, false);
        EXPECT_EQ(model.position(), target);
        // Done once the player rests on the target.
        ASSERT_TRUE(waitUntil([&] { return player.currentTime() == target; }));
        // A few of the model's ticks later.
        QTest::qWait(100);
        EXPECT_EQ(model.position(), target);
        EXPECT_FALSE(model.playing());
        const double shown = mpvNumber(player, "time-pos");
        // The frame shown is the first one at or after the target: 3.04 for 3.01, which is less
        // than 3.01 + 0.04. The small allowance below the target covers rounding only.
        EXPECT_GE(shown, target - 1e-6);
        EXPECT_LT(shown, target + kFrame);
    }
}

// The second seek replaces the first, whose callback gets false before the second call returns.
// That is why one value is expected before any waiting.
TEST_F(EditorPlayerTest, BackToBackSeeksCompleteFalseThenTrue) {
    EditorPlayer player(FileUrl(clip(4)), ToolKind::trimVideo, headless);
    ASSERT_TRUE(waitUntil([&] { return player.state() == MpvPlayer::State::loaded; }));
    Completions done;
    player.seek(1, done.next());
    player.seek(2.5, done.next());
    EXPECT_EQ(done.values, std::vector<bool>{false});
    ASSERT_TRUE(waitUntil([&] { return done.values.size() == 2; }));
    EXPECT_EQ(done.values, (std::vector<bool>{false, true}));
    EXPECT_EQ(player.currentTime(), 2.5);
    EXPECT_NEAR(mpvNumber(player, "time-pos"), 2.5, kFrame);
}

TEST_F(EditorPlayerTest, ASeekBeforeTheFileHasLoadedLands) {
    const auto file = clip(4);
    test::underEachLocale([&] {
        EditorPlayer player(FileUrl(file), ToolKind::trimVideo, headless);
        Completions done;
        player.seek(3, done.next());
        // Checked right after the call to prove that the seek was made during loading. It must be
        // kept and carried out once the file is open.
        EXPECT_EQ(player.state(), MpvPlayer::State::loading);
        ASSERT_TRUE(waitUntil([&] { return !done.values.empty(); }));
        EXPECT_EQ(done.values, std::vector<bool>{true});
        EXPECT_NEAR(mpvNumber(player, "time-pos"), 3, kFrame);
    });
}

TEST_F(EditorPlayerTest, ADamagedFileCompletesPendingSeeksFalseWithoutHanging) {
    const auto damaged = media / "damaged.mp4";
    // A text file under a video's name gives mpv something it can open but not play.
    fs::copy_file(TAMARINDLE_SOURCE_DIR "/CMakeLists.txt", damaged);
    EditorPlayer player(FileUrl(damaged), ToolKind::trimVideo, headless);
    Completions done;
    player.seek(1, done.next());
    // Both seeks are made before the failure is known, and each still gets exactly one callback.
    // Without it a caller waiting for its seek would wait forever.
    player.seek(2, done.next());
    ASSERT_TRUE(waitUntil([&] { return done.values.size() == 2; }));
    EXPECT_EQ(done.values, (std::vector<bool>{false, false}));
    EXPECT_EQ(player.state(), MpvPlayer::State::failed);
    EXPECT_TRUE(std::isnan(player.currentTime()));
    // Later seeks fail at once.
    player.seek(1, done.next());
    EXPECT_EQ(done.values.size(), 3u);
    EXPECT_FALSE(done.values.back());
}

TEST_F(EditorPlayerTest, PlaysAtTwiceTheSpeedToTheEndOfTheClip) {
    auto& model = open(ToolKind::changeVideoSpeed, clip(2));
    // The playhead is at the beginning, so playback starts without a seek and playing() is true at
    // once.
    model.playAtSpeed(2);
    EXPECT_TRUE(model.playing());
    ASSERT_TRUE(waitUntil([&] { return mpvNumber(*model.player(), "speed") == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !model.playing(); }));
    // The playhead must rest on the end exactly, while the end itself is read from the file and
    // may differ from 2 s by up to a frame.
    EXPECT_EQ(model.position(), model.options().end);
    EXPECT_NEAR(model.options().end, 2, kFrame);
}

// libmpv decodes what an MKV or WebM file usually holds, so the editor
// plays the file itself and lands its seeks exactly.
TEST_F(EditorPlayerTest, MatroskaAndWebMPlayAsTheyAre) {
    const auto& codecs = MpvPlayer::decodableCodecs();
    for (const char* codec : {"h264", "hevc", "vp8", "vp9", "av1", "opus", "vorbis", "aac", "flac"})
        EXPECT_TRUE(codecs.contains(codec)) << codec;
    // A made-up name must be missing, so the checks above cannot pass on a list that contains
    // everything.
    EXPECT_FALSE(codecs.contains("tamarindle"));

    const struct {
        const char* name;
        std::vector<std::string> codecs;
    } files[] = {{"film.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libopus"}},
                 {"film.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"}}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        std::vector<std::string> arguments = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4",
                                              "-f", "lavfi", "-i", "sine=duration=4"};
        arguments.insert(arguments.end(), file.codecs.begin(), file.codecs.end());
        auto& model = open(ToolKind::trimVideo, test::makeClip(media / file.name, arguments));
        // A file starting with "playback-" would be a copy made for the player. None may exist, as
        // the player opens the original.
        for (const auto& entry : fs::directory_iterator(model.workspace()->directory()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("playback-")) << entry.path();
        const auto& player = *model.player();
        // 2.6 s is exactly frame 65 at 25 frames per second.
        model.seek(2.6, false);
        ASSERT_TRUE(waitUntil([&] { return player.currentTime() == 2.6; }));
        EXPECT_NEAR(mpvNumber(player, "time-pos"), 2.6, kFrame);
    }
}

TEST_F(EditorPlayerTest, AnAudioFilePlaysWithoutItsSoundDevice) {
    const auto flac = test::makeClip(media / "tone.flac", {"-f", "lavfi", "-i", "sine=duration=1"});
    // These options replace the headless defaults instead of adding to them, so the player is
    // pointed at a sound device that does not exist.
    auto& model = open(ToolKind::trimAudio, flac, {{"audio-device", "alsa/tamarindle-no-such-device"}});
    model.togglePlayback();
    // Waits for the start first. Otherwise the wait for the end could succeed before playback had
    // begun.
    ASSERT_TRUE(waitUntil([&] { return model.playing(); }));
    ASSERT_TRUE(waitUntil([&] { return !model.playing(); }));
    EXPECT_EQ(model.position(), model.options().end);
    EXPECT_NEAR(model.options().end, 1, 0.01);
}

}  // namespace
}  // namespace tamarindle
