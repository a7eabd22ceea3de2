// The editor's previews made for real: the model over the background work,
// ffmpeg, ffprobe and the image engine, on fixtures made here, with the
// workspace in a temporary folder whose name ffmpeg would read as a frame
// pattern.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include "app/editor/BackgroundEditorWork.h"
#include "app/editor/EditorModel.h"
#include "app/editor/PreviewRenderer.h"
#include "core/PreviewWorkspace.h"
#include "core/Uuid.h"
#include "core/WorkerPool.h"
#include "entry/client/EngineClient.h"
#include "entry/client/EngineWorkers.h"
#include "tests/BuildPaths.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/ImageTools.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Traces.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::EditorHarness;
using test::waitUntil;

// A still image of one colour, made by ffmpeg (JPEG or PNG by the name).
fs::path makeImage(const fs::path& output, const std::string& color, int width, int height) {
    return test::makeClip(output, {"-f", "lavfi", "-i",
                                   "color=c=" + color + ":size=" + std::to_string(width) + "x" + std::to_string(height),
                                   "-frames:v", "1", "-update", "1"});
}

// A clip of `size` at `rate` frames per second, `seconds` long, with a tone.
fs::path makeVideo(const fs::path& output, const std::string& size, int rate, double seconds) {
    const std::string length = formatShortest(seconds);
    return test::makeClip(output, {"-f", "lavfi", "-i",
                                   "testsrc=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" + length,
                                   "-f", "lavfi", "-i", "sine=duration=" + length, "-c:v", "libx264", "-preset",
                                   "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

// The width and height of an image file, as ImageMagick reads it.
std::string pixelSize(const fs::path& image) {
    // Through standard input: ImageMagick would read "%d" in a name.
    return test::commandOutput("identify -format '%wx%h' png:- < " + test::quoted(image));
}

int grey(const QImage& image) { return qGray(image.pixel(image.width() / 2, image.height() / 2)); }

// Colours that ffmpeg's conversions leave within a level or two.
void expectColor(const QImage& image, QPoint at, QColor expected) {
    const QColor found = image.pixelColor(at);
    EXPECT_NEAR(found.red(), expected.red(), 3) << found.name().toStdString();
    EXPECT_NEAR(found.green(), expected.green(), 3) << found.name().toStdString();
    EXPECT_NEAR(found.blue(), expected.blue(), 3) << found.name().toStdString();
}

class EditorPreviews : public ::testing::Test {
protected:
    EditorPreviews() {
        fs::create_directory(temporary);
        tmpdir.emplace("TMPDIR", temporary.string());
        editor.workspaceInTMPDIR = true;
        editor.realPlayer = [this](const FileUrl& file, ToolKind) {
            played.push_back(file.path());
            return std::shared_ptr<PlayerPort>(std::make_shared<test::FakePlayer>(file, ToolKind::trimVideo));
        };
    }

    // Opens the tool over the files with the helpers of `helpers`; without
    // `wait`, returns at once.
    EditorModel& open(ToolKind tool, const std::vector<fs::path>& files, bool wait = true) {
        editor.realWork = std::make_shared<BackgroundEditorWork>(PreviewRenderer(helpers), pool);
        std::vector<FileUrl> urls(files.begin(), files.end());
        auto& model = editor.openFiles(tool, std::move(urls));
        if (wait) {
            EXPECT_TRUE(waitUntil([&] { return !model.loading(); }));
            EXPECT_EQ(model.error(), std::nullopt);
        }
        return model;
    }

    // Helpers in `folder` whose ffmpeg runs the shell lines first (with
    // $dir the folder), then the real ffmpeg unless they exit; the real
    // ffprobe. The editor uses them from now on.
    void useStandIn(const test::TempDir& folder, const std::string& lines) {
        const fs::path script = folder.write("ffmpeg", "#!/bin/sh\ndir=$(dirname \"$0\")\n" + lines + "exec '" +
                                                           (test::realHelpers / "ffmpeg").string() + "' \"$@\"\n");
        fs::permissions(script, fs::perms::owner_all);
        fs::create_symlink(test::realHelpers / "ffprobe", folder / "ffprobe");
        helpers = folder.path();
    }

    fs::path workspace() { return editor.model().workspace()->directory(); }
    // Waits until the timeline thumbnails of the model's load are done: the
    // load began them, and a completed request leaves its channel.
    bool timelineDone(EditorModel& model) {
        return waitUntil([&] { return !model.workspace()->currentRequest("timeline"); });
    }
    // The names in the workspace folder that start with `prefix`, sorted.
    std::vector<std::string> workspaceFiles(const std::string& prefix) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(workspace())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix)) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::PercentFolder media;
    const fs::path temporary = media / "tmp 100%d";
    WorkerPool pool{4};
    fs::path helpers = test::realHelpers;
    std::vector<fs::path> played;
    EditorHarness editor;
    // Set once the harness has made its own folders.
    std::optional<test::ScopedEnvironment> tmpdir;
};

TEST_F(EditorPreviews, ImagesArePreviewedAtMost640WideAndReportTheirOwnSize) {
    const struct {
        int width, height;
        QSize shown;
    } cases[] = {{4000, 3000, {640, 480}}, {300, 200, {300, 200}}, {1000, 2000, {320, 640}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const auto photo =
            makeImage(media / ("photo " + std::to_string(c.width) + ".jpg"), "orange", c.width, c.height);
        auto& model = open(ToolKind::cropImage, {photo});
        EXPECT_EQ(model.image().size(), c.shown);
        EXPECT_EQ(model.imageSize(), QSize(c.width, c.height));
        EXPECT_EQ(model.media(), std::nullopt);
        EXPECT_TRUE(played.empty());
    }
}

TEST_F(EditorPreviews, ACollageShowsEveryImageInFileOrder) {
    const std::vector<std::string> colors = {"red", "lime", "blue", "yellow", "black"};
    std::vector<fs::path> files;
    for (const auto& color : colors) files.push_back(makeImage(media / (color + ".png"), color, 40, 30));
    auto& model = open(ToolKind::createCollage, files);
    ASSERT_EQ(model.collageImages().size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(colors[i]);
        expectColor(model.collageImages()[i], {20, 15}, QColor(QString::fromStdString(colors[i])));
    }
    EXPECT_EQ(model.image(), model.collageImages().front());
}

TEST_F(EditorPreviews, TrimVideoLoadsAStillEightThumbnailsAndPlaysTheFile) {
    // Frame n is the grey n, stored as RGB so that no conversion of ranges
    // comes between the frame and the thumbnail.
    const auto ramp = test::makeClip(
        media / "ramp.mov",
        {"-f", "lavfi", "-i", "color=size=160x120:rate=25:duration=10,format=rgb24,geq=r=N:g=N:b=N", "-c:v", "png"});
    auto& model = open(ToolKind::trimVideo, {ramp});
    ASSERT_TRUE(timelineDone(model));
    EXPECT_EQ(model.error(), std::nullopt);

    const auto stills = workspaceFiles("preview-");
    ASSERT_EQ(stills.size(), 1u);
    EXPECT_TRUE(Uuid::parse(stills[0].substr(8, stills[0].size() - 12))) << stills[0];
    EXPECT_EQ(pixelSize(workspace() / stills[0]), "640x480");
    EXPECT_EQ(model.image().size(), QSize(640, 480));
    EXPECT_EQ(model.imageSize(), QSize(160, 120));

    ASSERT_EQ(model.timelineImages().size(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pixelSize(workspace() / ("timeline-" + std::to_string(i) + ".png")), "96x64");
        EXPECT_NEAR(grey(model.timelineImages()[i]), 31.25 * i, 1);
    }
    EXPECT_EQ(model.options().end, 10);
    EXPECT_EQ(model.manualEnd(), 10);
    EXPECT_EQ(played, std::vector<fs::path>{ramp});
    EXPECT_NE(model.player(), nullptr);

    auto& split = open(ToolKind::splitVideo, {ramp});
    ASSERT_TRUE(timelineDone(split));
    ASSERT_EQ(split.timelineImages().size(), 8);
    EXPECT_FALSE(split.timelineImages()[7].isNull());
    EXPECT_TRUE(split.options().times.empty());
    EXPECT_TRUE(split.splitRows().isEmpty());
}

TEST_F(EditorPreviews, TheStillAndTheThumbnailsAreAskedForExactly) {
    const test::FakeHelpers fake;
    fake.setSource({{"format", {{"duration", "10"}}},
                    {"streams", {{{"codec_type", "video"}, {"width", 160}, {"height", 120}, {"r_frame_rate", "25/1"}}}}});
    helpers = fake.path();
    // Inputs whose path holds a "%" would reach ffmpeg through an alias.
    const auto clip = editor.file("clip.mp4").path();
    ASSERT_TRUE(timelineDone(open(ToolKind::trimVideo, {clip})));

    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 9u);
    const std::string folder = workspace().string();
    const auto still = workspaceFiles("preview-");
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-i", clip.string(), "-frames:v", "1", "-vf", "scale=640:-2",
                                                  "-update", "1", folder + "/" + still[0]}));
    const std::string times[] = {"0", "1.25", "2.5", "3.75", "5", "6.25", "7.5", "8.75"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(calls[i + 1], (std::vector<std::string>{
                                    "-ss", times[i], "-i", clip.string(), "-frames:v", "1", "-vf",
                                    "scale=96:64:force_original_aspect_ratio=increase,crop=96:64", "-update", "1",
                                    folder + "/timeline-" + std::to_string(i) + ".png"}));
}

TEST_F(EditorPreviews, JoinVideosShowsEveryClipPaddedAndHasNoPlayer) {
    const std::vector<fs::path> clips = {makeVideo(media / "wide.mp4", "320x90", 25, 1.5),
                                         makeVideo(media / "tall.mp4", "90x160", 25, 1),
                                         makeVideo(media / "plain.mkv", "160x120", 25, 1)};
    auto& model = open(ToolKind::joinVideos, clips);
    EXPECT_EQ(workspaceFiles("join-"), (std::vector<std::string>{"join-0.png", "join-1.png", "join-2.png"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pixelSize(workspace() / ("join-" + std::to_string(i) + ".png")), "96x64");
    ASSERT_EQ(model.collageImages().size(), 3);
    // The wide clip is padded above and below, the tall one at its sides.
    EXPECT_EQ(qGray(model.collageImages()[0].pixel(48, 1)), 0);
    EXPECT_EQ(qGray(model.collageImages()[1].pixel(1, 32)), 0);
    EXPECT_TRUE(model.timelineImages().isEmpty());
    EXPECT_EQ(model.player(), nullptr);
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(model.options().end, test::probeOf(clips[0]).duration);
    EXPECT_TRUE(workspaceFiles("playback-").empty());
}

TEST_F(EditorPreviews, OnlyTrimAudioReadsTheWaveform) {
    const auto tone = test::makeClip(media / "tone.wav", {"-f", "lavfi", "-i", "sine=duration=2"});
    auto& trim = open(ToolKind::trimAudio, {tone});
    EXPECT_EQ(trim.waveform().size(), 600u);
    EXPECT_GT(*std::max_element(trim.waveform().begin(), trim.waveform().end()), 0.05);
    EXPECT_NEAR(trim.options().end, 2, 0.01);
    EXPECT_TRUE(trim.image().isNull());

    auto& channels = open(ToolKind::audioChannels, {tone});
    EXPECT_TRUE(channels.waveform().empty());
    EXPECT_TRUE(channels.media().has_value());
    EXPECT_EQ(played, (std::vector<fs::path>{tone, tone}));
}

// libmpv plays both: no editor copies them, and none runs a transcode.
TEST_F(EditorPreviews, MatroskaAndWebMPlayAsTheyAre) {
    test::TempDir stand;
    useStandIn(stand, "echo \"$*\" >> \"$dir/calls\"\n");
    const fs::path files[] = {
        makeVideo(media / "film.mkv", "800x450", 25, 1),
        test::makeClip(media / "film.webm", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f",
                                             "lavfi", "-i", "sine=duration=1", "-c:v", "libvpx-vp9", "-deadline",
                                             "realtime", "-cpu-used", "8", "-c:a", "libopus"}),
    };
    for (const auto& file : files) {
        for (const ToolKind tool : {ToolKind::trimVideo, ToolKind::changeVideoSpeed, ToolKind::cropVideo,
                                    ToolKind::splitVideo, ToolKind::videoSnapshots}) {
            SCOPED_TRACE(file.filename().string() + " in " + std::string(tool.rawValue()));
            auto& model = open(tool, {file});
            if (tool == ToolKind::trimVideo || tool == ToolKind::splitVideo) {
                ASSERT_TRUE(timelineDone(model));
            }
            EXPECT_EQ(model.error(), std::nullopt);
            EXPECT_FALSE(model.image().isNull());
            EXPECT_TRUE(workspaceFiles("playback-").empty());
            ASSERT_FALSE(played.empty());
            EXPECT_EQ(played.back(), file);
        }
    }
    const std::string calls = test::readFile(stand / "calls");
    EXPECT_NE(calls.find("timeline-7.png"), std::string::npos);
    EXPECT_EQ(calls.find("playback-"), std::string::npos) << calls;
}

// A codec the player lacks: an editor that plays the video plays a reduced
// copy, one that shows still frames makes none, nor does an MP4.
TEST_F(EditorPreviews, ACodecThePlayerLacksIsPlayedFromAReducedCopy) {
    editor.playerCodecs = [] { return std::set<std::string>{"vp9", "opus", "aac"}; };
    const auto mkv = makeVideo(media / "film.mkv", "800x450", 25, 1);
    open(ToolKind::changeVideoSpeed, {mkv});
    const auto copies = workspaceFiles("playback-");
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_EQ(played, std::vector<fs::path>{workspace() / copies[0]});
    const MediaDetails copy = MediaDetails::parse(test::probeJson(played[0]));
    EXPECT_EQ(copy.width, 640);
    EXPECT_EQ(copy.height, 360);

    open(ToolKind::cropVideo, {mkv});
    EXPECT_TRUE(workspaceFiles("playback-").empty());
    EXPECT_EQ(played.back(), mkv);

    const auto mp4 = makeVideo(media / "film.mp4", "800x450", 25, 1);
    open(ToolKind::changeVideoSpeed, {mp4});
    EXPECT_TRUE(workspaceFiles("playback-").empty());
    EXPECT_EQ(played.back(), mp4);
}

// The first picture and the player come before any thumbnail; the
// thumbnails then come one by one, and closing stops the rest.
TEST_F(EditorPreviews, ThumbnailsArriveOneByOneAfterTheFirstFrame) {
    test::TempDir stand;
    useStandIn(stand, "for a; do case $a in\n"
                      "  */timeline-0.png) while [ ! -e \"$dir/go\" ]; do sleep 0.05; done;;\n"
                      "  */timeline-3.png) echo started > \"$dir/third\"; exec sleep 30;;\n"
                      "esac; done\n");
    const auto clip = makeVideo(media / "film.mkv", "320x180", 25, 8);
    auto& model = open(ToolKind::trimVideo, {clip});
    EXPECT_EQ(played, std::vector<fs::path>{clip});
    EXPECT_NE(model.player(), nullptr);
    EXPECT_EQ(model.image().size(), QSize(640, 360));
    const auto arrived = [&] {
        return std::count_if(model.timelineImages().begin(), model.timelineImages().end(),
                             [](const QImage& image) { return !image.isNull(); });
    };
    ASSERT_EQ(model.timelineImages().size(), 8);
    EXPECT_EQ(arrived(), 0);

    stand.write("go", "");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(stand / "third"); }));
    ASSERT_TRUE(waitUntil([&] { return arrived() == 3; }));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(model.timelineImages()[i].isNull(), i >= 3) << i;

    const fs::path folder = workspace();
    model.close();
    EXPECT_TRUE(waitUntil([] { return test::helperProcesses().empty(); }));
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(folder); }));
    EXPECT_EQ(arrived(), 3);
    EXPECT_EQ(model.error(), std::nullopt);
}

class EditorRenderedFrames : public EditorPreviews {};

TEST_F(EditorRenderedFrames, AFrameIs640WideAndStandsForTheVideosSize) {
    const auto clip = makeVideo(media / "hd.mp4", "1920x1080", 5, 1);
    auto& model = open(ToolKind::cropVideo, {clip});
    model.loadFrame(0.5);
    EXPECT_TRUE(model.frameLoading());
    ASSERT_TRUE(waitUntil([&] { return !model.frameLoading(); }));
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.image().size(), QSize(640, 360));
    EXPECT_EQ(model.imageSize(), QSize(1920, 1080));
    EXPECT_TRUE(workspaceFiles("snapshot-preview-").empty());
}

// At 30 fps a seek to 1.000 s gives frame 30, one to 1.003 s or 1.033 s
// frame 31: the still shows the frame the model counts for the time.
TEST_F(EditorRenderedFrames, TheStillIsTheFrameTheModelCountsAsChosen) {
    // Frame n has luma 16 + 4n, losslessly coded: grey 4n in full range.
    const auto ramp = test::makeClip(media / "ramp.mp4", {"-f", "lavfi", "-i",
                                                          "color=size=160x120:rate=30:duration=2,format=yuv420p,"
                                                          "geq=lum=16+4*N:cb=128:cr=128",
                                                          "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
    auto& model = open(ToolKind::videoSnapshots, {ramp});
    const auto showFrameAt = [&](double time) {
        model.loadFrame(time);
        EXPECT_TRUE(waitUntil([&] { return !model.frameLoading(); }));
        EXPECT_EQ(model.error(), std::nullopt);
        return std::lround(grey(model.image()) * 219.0 / 255 / 4);
    };
    EXPECT_EQ(showFrameAt(1.0), 30);
    EXPECT_EQ(model.addSnapshotFrame(), std::nullopt);
    EXPECT_EQ(showFrameAt(1.033), 31);
    EXPECT_EQ(model.addSnapshotFrame(), std::nullopt);
    EXPECT_EQ(showFrameAt(1.003), 31);
    EXPECT_EQ(model.addSnapshotFrame(), 1.033);
    EXPECT_EQ(showFrameAt(1.034), 32);
    EXPECT_EQ(model.addSnapshotFrame(), std::nullopt);
    EXPECT_EQ(model.options().times, (std::vector<double>{0, 1.0, 1.033, 1.034}));
}

// Frame n has luma 16 + 4n, losslessly coded: each of the first 55 reads as
// its own grey in full range, within what the conversion to RGB rounds; 30 fps.
// `more` comes after the inputs: another input with its codec, or options.
fs::path makeRamp(const fs::path& output, double seconds, const std::vector<std::string>& more = {}) {
    std::vector<std::string> words = {"-f", "lavfi", "-i",
                                      "color=size=160x120:rate=30:duration=" + formatShortest(seconds) +
                                          ",format=yuv420p,geq=lum=16+4*N:cb=128:cr=128"};
    words.insert(words.end(), more.begin(), more.end());
    words.insert(words.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
    return test::makeClip(output, words);
}

long frameOf(const QImage& still) { return std::lround(grey(still) * 219.0 / 255 / 4); }

// Its audio half a second longer: the playhead ends at the last frame, whose
// still shows, and a time past it is that frame, chosen once.
TEST_F(EditorRenderedFrames, AVideoWhoseFileLastsLongerEndsAtItsLastFrame) {
    const auto clip = makeRamp(media / "longer audio.mp4", 1.5, {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac"});
    auto& model = open(ToolKind::videoSnapshots, {clip});
    ASSERT_TRUE(model.media());
    EXPECT_GE(model.media()->duration, 2);
    EXPECT_NEAR(model.videoEnd(), 1.5, 1e-6);
    EXPECT_NEAR(model.lastFrameTime(), 1.5 - 1.0 / 30, 1e-6);

    model.loadFrame(1.9);
    EXPECT_NEAR(model.position(), model.lastFrameTime(), 1e-9);
    ASSERT_TRUE(waitUntil([&] { return !model.frameLoading(); }));
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(frameOf(model.image()), 44);
    EXPECT_EQ(model.addSnapshotFrame(), std::nullopt);
    model.loadFrame(1.99);
    ASSERT_TRUE(waitUntil([&] { return !model.frameLoading(); }));
    EXPECT_EQ(model.addSnapshotFrame(), model.lastFrameTime());
    EXPECT_EQ(model.options().times.size(), 2u);
}

// An MP4 cut in half with its index at the front: the part that is there
// shows, a time beyond says so and leaves the frames chosen savable, and the
// next good still clears the sentence.
TEST_F(EditorRenderedFrames, AFileCutShortShowsWhatIsThereAndNamesATimeBeyond) {
    const auto whole = makeRamp(media / "whole.mp4", 4, {"-g", "30", "-movflags", "+faststart"});
    const fs::path cut = media / "cut.mp4";
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);
    auto& model = open(ToolKind::videoSnapshots, {cut});
    const auto showFrameAt = [&](double time) {
        model.loadFrame(time);
        EXPECT_TRUE(waitUntil([&] { return !model.frameLoading(); }));
    };
    showFrameAt(0.5);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(frameOf(model.image()), 15);

    showFrameAt(3.5);
    EXPECT_EQ(model.error(), "No frame could be read at 3.500 s.");
    EXPECT_TRUE(model.frameFailed());

    showFrameAt(1);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(frameOf(model.image()), 30);
}

// An MP4 whose index was at its lost end: the load fails and says so.
TEST_F(EditorPreviews, AFileWithoutItsIndexEndsItsLoadWithItsFailure) {
    const auto whole = makeRamp(media / "whole.mp4", 2);
    const fs::path cut = media / "no index.mp4";
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);
    auto& model = open(ToolKind::videoSnapshots, {cut}, false);
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    EXPECT_TRUE(model.loadFailed());
    EXPECT_TRUE(model.error());
    EXPECT_FALSE(model.frameFailed());
}

TEST_F(EditorRenderedFrames, TwoRequestsAFewHundredthsApartRunOneFfmpeg) {
    const test::FakeHelpers fake;
    fake.setSource({{"format", {{"duration", "4"}}},
                    {"streams", {{{"codec_type", "video"}, {"width", 160}, {"height", 120}, {"r_frame_rate", "25/1"}}}}});
    helpers = fake.path();
    const auto clip = media.path() / "clip.mp4";
    fs::copy_file(TAMARINDLE_SOURCE_DIR "/CMakeLists.txt", clip);
    auto& model = open(ToolKind::videoSnapshots, {clip});
    ASSERT_EQ(fake.calls().size(), 1u);  // the load's still

    model.loadFrame(1);
    // No event is handled meanwhile, so the first wait cannot end first.
    std::this_thread::sleep_for(50ms);
    model.loadFrame(2);
    ASSERT_TRUE(waitUntil([&] { return !model.frameLoading(); }));
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_GE(calls[1].size(), 2u);
    EXPECT_EQ(calls[1][0], "-ss");
    // As the snapshot is cut: the same seek gives the same frame.
    EXPECT_EQ(calls[1][1], "2.000000");
    // The stand-in's output is no picture: no image and no message.
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_TRUE(workspaceFiles("snapshot-preview-").empty());
}

TEST_F(EditorRenderedFrames, ARequestDuringARenderTerminatesIt) {
    // The first frame render never ends by itself and notes its pid; every
    // other run is the real ffmpeg.
    test::TempDir stand;
    useStandIn(stand, "case \"$*\" in *snapshot-preview-*)\n"
                      "  if [ ! -e \"$dir/slow-done\" ]; then\n"
                      "    touch \"$dir/slow-done\"\n"
                      "    echo $$ > \"$dir/started.new\"; mv \"$dir/started.new\" \"$dir/started\"\n"
                      "    exec sleep 30\n"
                      "  fi;;\n"
                      "esac\n");

    const auto clip = makeVideo(media / "clip.mp4", "160x120", 25, 4);
    auto& model = open(ToolKind::splitVideo, {clip});
    model.loadFrame(1);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(stand / "started"); }));
    const std::string slow = "/proc/" + test::readFile(stand / "started").substr(0, 12);
    model.loadFrame(3);
    // Its render is ended.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string stat = test::readFile(slow.substr(0, slow.find('\n')) + "/stat");
            return stat.empty() || stat.find(") Z ") != std::string::npos;
        },
        5s));
    ASSERT_TRUE(waitUntil([&] { return !model.frameLoading(); }));
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.position(), 3);
    EXPECT_EQ(model.image().size(), QSize(640, 480));
    EXPECT_TRUE(workspaceFiles("snapshot-preview-").empty());
}

TEST_F(EditorRenderedFrames, ScrubbingKeepsTheEditorsOneWorkerAndShowsTheLastMovesStill) {
    const auto clip = makeVideo(media / "clip.mp4", "640x360", 25, 10);
    auto& model = open(ToolKind::videoSnapshots, {clip});
    ASSERT_TRUE(timelineDone(model));
    const std::set<pid_t> own = test::descendantsHolding(clip);
    ASSERT_EQ(own.size(), 1u);
    double time = 0;
    // A playhead dragged: a move every tenth of a second, each superseding
    // the still still being drawn.
    for (int move = 0; move < 20; ++move) {
        time = 0.3 + move * 0.37;
        model.loadFrame(time);
        QTest::qWait(100);
        EXPECT_EQ(test::descendantsHolding(clip), own) << move;
    }
    ASSERT_TRUE(waitUntil([&] { return !model.frameLoading(); }));
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.position(), time);
    EXPECT_EQ(test::descendantsHolding(clip), own);

    model.close();
    // The editor's worker ends with it.
    EXPECT_TRUE(waitUntil([&] { return test::descendantsHolding(clip).empty(); }));
    EXPECT_TRUE(waitUntil([&] { return !test::descendantsOf(::getpid()).contains(*own.begin()); }));
    // The still shown is the last move's frame, as any worker draws it.
    const std::string expected = EngineClient(helpers).framePreview(media.path(), time, FileUrl(clip), nullptr);
    QImage frame;
    ASSERT_TRUE(frame.loadFromData(reinterpret_cast<const uchar*>(expected.data()), static_cast<int>(expected.size()),
                                   "PNG"));
    EXPECT_EQ(model.image().convertToFormat(QImage::Format_RGB32), frame.convertToFormat(QImage::Format_RGB32));
}

TEST_F(EditorRenderedFrames, ARequestAfterCloseShowsAndLeavesNothing) {
    const auto clip = makeVideo(media / "clip.mp4", "160x120", 25, 2);
    auto& model = open(ToolKind::videoSnapshots, {clip});
    const fs::path folder = workspace();
    const QImage still = model.image();
    model.close();
    EXPECT_FALSE(fs::exists(folder));
    model.loadFrame(1);
    QTest::qWait(300);
    EXPECT_EQ(model.image(), still);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder));
    // The engine workers' own folders go with them.
    EngineWorkers::shared().endIdle();
    EXPECT_TRUE(fs::is_empty(temporary));
    EXPECT_TRUE(test::helperProcesses().empty());
}

class EditorRenderedCover : public EditorPreviews {};

TEST_F(EditorRenderedCover, OfTwoQuickChoicesOnlyTheSecondShows) {
    const auto first = makeImage(media / "first.png", "red", 4000, 3000);
    const auto second = makeImage(media / "second.png", "blue", 300, 200);
    auto& model = open(ToolKind::audioToVideo, {test::makeClip(media / "tone.m4a",
                                                               {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"})});
    editor.nextCover = FileUrl(first);
    model.chooseCover();
    editor.nextCover = FileUrl(second);
    model.chooseCover();
    ASSERT_TRUE(waitUntil([&] { return !model.coverLoading(); }));
    // Time for a late first result, which must change nothing.
    QTest::qWait(500);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.coverPreview().size(), QSize(300, 200));
    expectColor(model.coverPreview(), {150, 100}, Qt::blue);
    EXPECT_EQ(model.options().cover, FileUrl(second));

    editor.nextCover = FileUrl(first);
    model.chooseCover();
    ASSERT_TRUE(waitUntil([&] { return !model.coverLoading(); }));
    EXPECT_EQ(model.coverPreview().size(), QSize(640, 480));
}

TEST_F(EditorRenderedCover, OneThatDoesNotDecodeShowsItsTextAndKeepsTheOldOne) {
    const auto good = makeImage(media / "good.png", "blue", 300, 200);
    const auto broken = media / "broken.png";
    fs::copy_file(TAMARINDLE_SOURCE_DIR "/CMakeLists.txt", broken);
    auto& model = open(ToolKind::audioToVideo, {test::makeClip(media / "tone.m4a",
                                                               {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"})});
    editor.nextCover = FileUrl(good);
    model.chooseCover();
    ASSERT_TRUE(waitUntil([&] { return !model.coverLoading(); }));
    ASSERT_EQ(model.options().cover, FileUrl(good));

    editor.nextCover = FileUrl(broken);
    model.chooseCover();
    ASSERT_TRUE(waitUntil([&] { return !model.coverLoading(); }));
    ASSERT_TRUE(model.error().has_value());
    EXPECT_FALSE(model.error()->isEmpty());
    EXPECT_EQ(model.coverPreview().size(), QSize(300, 200));
    EXPECT_EQ(model.options().cover, FileUrl(good));
}

class EditorRenderedSilence : public EditorPreviews {};

TEST_F(EditorRenderedSilence, AutomaticTrimFindsTheToneWithinTheSwitchsUndoStep) {
    const auto file = test::makeClip(
        media / "speech.wav",
        {"-f", "lavfi", "-i", "aevalsrc='if(between(t,1,3),0.5*sin(2*PI*440*t),0)':s=44100:d=4"});
    auto& model = open(ToolKind::trimAudio, {file});
    auto options = model.options();
    options.automaticTrim = true;
    model.setOptions(options);
    const int steps = editor.undo.count();
    model.detectSilence();
    EXPECT_TRUE(model.detectingSilence());
    ASSERT_TRUE(waitUntil([&] { return !model.detectingSilence(); }));
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_NEAR(model.options().start, 1, 0.02);
    EXPECT_NEAR(model.options().end, 3, 0.02);
    EXPECT_EQ(editor.undo.count(), steps);
    EXPECT_EQ(model.position(), model.options().start);
    editor.undo.undo();
    EXPECT_FALSE(model.options().automaticTrim);
    EXPECT_EQ(model.options().start, 0);
}

TEST_F(EditorRenderedSilence, SwitchedOffMidAnalysisItsFfmpegIsGoneAndNothingIsWritten) {
    // The silence scan never ends by itself; everything else is real.
    test::TempDir stand;
    useStandIn(stand, "case \"$*\" in *silencedetect*) echo started > \"$dir/started\"; exec sleep 30;; esac\n");

    const auto file = test::makeClip(media / "tone.flac", {"-f", "lavfi", "-i", "sine=duration=3"});
    auto& model = open(ToolKind::trimAudio, {file});
    auto options = model.options();
    options.automaticTrim = true;
    model.setOptions(options);
    model.detectSilence();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(stand / "started"); }));
    ASSERT_FALSE(test::helperProcesses().empty());

    options.automaticTrim = false;
    model.setOptions(options);
    model.detectSilence();
    EXPECT_FALSE(model.detectingSilence());
    EXPECT_TRUE(waitUntil([] { return test::helperProcesses().empty(); }));
    QTest::qWait(200);
    EXPECT_EQ(model.options(), options);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_FALSE(model.detectingSilence());
}

// Closing while the playback copy of a long film is being made, for a
// player that cannot decode it.
TEST_F(EditorPreviews, ClosingDuringTheLoadLeavesNoChildNoFolderAndAnIdlePool) {
    editor.playerCodecs = [] { return std::set<std::string>{"vp9"}; };
    const auto second = test::makeClip(media / "second.mkv",
                                       {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=1", "-c:v",
                                        "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    const auto film = test::makeClip(media / "film.mkv", {"-stream_loop", "59", "-i", second.string(), "-c", "copy"});
    auto& model = open(ToolKind::trimVideo, {film}, false);
    const fs::path folder = workspace();
    const auto copying = [] {
        for (pid_t child : test::helperProcesses())
            if (test::readFile("/proc/" + std::to_string(child) + "/cmdline").find("playback-") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(copying));

    model.close();
    // Past the forced kill, a second after the termination signal.
    QTest::qWait(1100);
    EXPECT_TRUE(waitUntil([] { return test::helperProcesses().empty(); }));
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(folder); }));
    EXPECT_TRUE(waitUntil([&] { return pool.isIdle(); }));
    EXPECT_TRUE(model.loading());
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_TRUE(model.image().isNull());
    EXPECT_EQ(model.media(), std::nullopt);
    EXPECT_EQ(model.player(), nullptr);
    EXPECT_TRUE(played.empty());
}

}  // namespace
}  // namespace tamarindle
