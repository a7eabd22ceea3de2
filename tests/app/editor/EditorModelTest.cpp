/*
 * Checks an editor's model from opening to closing: the options it starts with, which changes
 * become undo steps, what apply accepts, and what becomes of results that arrive late. Most tests
 * open the model through an EditorHarness, whose work object records load, timeline, cover and
 * silence requests and holds them until the test answers. An answer is followed by settle() before
 * the model is looked at. Accepted applies land in editor.saved, refusals in model.error() and
 * undo steps in editor.undo. The harness is built anew for each table row, so those counts start
 * from zero and loads[0] is the first request of that row.
 */
#include "app/editor/EditorModel.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "core/CollagePreferences.h"
#include "core/ConversionFailure.h"
#include "core/PreviewWorkspace.h"
#include "core/ProcessCancellation.h"
#include "platform/desktop/KeyValueStore.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/support/FailureOf.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::EditorHarness;
using test::pngBytes;
using test::settle;
using test::videoDetails;

// Not the engine's text, which speaks of a conversion.
const QString kChangedSource = "The file changed on disk. Close this editor and open it again.";
// Shown by apply after a load that failed. While a load is still running, apply refuses without
// any text.
const QString kWaitForPreview = "Wait for the file preview to load before applying changes.";

// Gives the file another modification time, as saving it again would.
void touch(const FileUrl& file) {
    // The time is a fixed second in 2001, so a second touch of the same file would not change it
    // again. The path stands in single quotes and must not contain one. A failed ASSERT leaves
    // only this helper, not the calling test.
    ASSERT_EQ(test::runShell("touch -d @1000000000 '" + file.native() + "'"), 0);
}

// Stored layout, preferences and media all write into the options on opening. None of these writes
// may reach the undo stack, or the user could undo into a state that was never on screen.
TEST(EditorModel, OpeningLeavesNothingToUndo) {
    // Names only the shape and the columns, so the canvas width checked below comes from the
    // defaults.
    const Json wide = CollagePreferences{.shape = "Wide \u00B7 16:9", .columns = 3}.dictionary();
    // One tool each for video, image and collage, since only the collage takes the stored layout.
    const struct {
        ToolKind tool;
        std::vector<std::string> files;
    } cases[] = {
        {ToolKind::trimVideo, {"clip.mp4"}},
        {ToolKind::cropImage, {"photo.jpg"}},
        {ToolKind::createCollage, {"a.png", "b.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool.rawValue()));
        // The store is filled and the preferences are set before openLoaded, as the model takes
        // its starting options from them when it opens.
        EditorHarness editor(MemoryKeyValueStore::fromText(Json{{CollagePreferences::defaultsKey, wide}}.dump()));
        editor.preferences().setImageStrength("Strong");
        editor.preferences().setImageLimit(2000);
        EditorLoadResult result;
        result.media = videoDetails(10);
        auto& model = editor.openLoaded(c.tool, c.files, result);
        EXPECT_TRUE(model.options().strong);
        EXPECT_EQ(model.options().imageLimit, 2000);
        // The end follows the duration of the loaded media. Each case gets the same 10 s result,
        // the image tools too, so this holds for all three.
        EXPECT_EQ(model.options().end, 10);
        if (c.tool == ToolKind::createCollage) {
            EXPECT_EQ(model.collageShape(), "Wide \u00B7 16:9");
            EXPECT_EQ(model.options().collageColumns, 3);
            // The height is derived from the width and the shape: 2048 × 9 / 16 = 1152.
            EXPECT_EQ(model.options().canvasWidth, 2048);
            EXPECT_EQ(model.options().canvasHeight, 1152);
            EXPECT_EQ(model.options().cornerRadius, 0);
        }
        EXPECT_EQ(editor.undo.count(), 0);
    }
}

// Equal options must be dropped before both the undo stack and the signal. A view that writes back
// what it was just told would otherwise add empty steps.
TEST(EditorModel, EachRealChangeOfTheOptionsIsOneUndoStep) {
    EditorHarness editor;
    auto& model = editor.openLoadedMedia(ToolKind::trimVideo, "clip.mp4", videoDetails(10));
    QSignalSpy changes(&model, &EditorModel::optionsChanged);

    // Writes the current value back, which counts as no change at all.
    model.setOptions(model.options());
    EXPECT_EQ(editor.undo.count(), 0);
    EXPECT_EQ(changes.count(), 0);

    // Takes a copy, changes one field and hands the whole back. The model compares complete
    // options, so a single field is enough to make a step.
    auto options = model.options();
    options.start = 2;
    model.setOptions(options);
    ASSERT_EQ(editor.undo.count(), 1);
    EXPECT_EQ(editor.undo.undoText(), "Edit Options");
    EXPECT_EQ(changes.count(), 1);

    // Undo and redo register nothing themselves but still announce the change.
    editor.undo.undo();
    EXPECT_EQ(model.options().start, 0);
    EXPECT_EQ(changes.count(), 2);
    editor.undo.redo();
    EXPECT_EQ(model.options().start, 2);
    EXPECT_EQ(changes.count(), 3);
    // count() includes undone steps and index() is the position among them. One of each means that
    // undo and redo moved along the stack without pushing anything.
    EXPECT_EQ(editor.undo.count(), 1);
    EXPECT_EQ(editor.undo.index(), 1);
}

// Between begin and end the model writes its options at once but holds back the undo step. At the
// end it compares with the state at the beginning, and registers one step or none.
TEST(EditorModel, AGestureIsOneUndoStepAndOneThatEndsWhereItBeganIsNone) {
    EditorHarness editor;
    auto& model = editor.openLoadedMedia(ToolKind::trimVideo, "clip.mp4", videoDetails(10));
    // Automatic trimming is switched on first as a step of its own, so the drag has something to
    // switch off. The counts below therefore start at 1.
    ToolOptions options = model.options();
    options.automaticTrim = true;
    model.setOptions(options);
    ASSERT_EQ(editor.undo.count(), 1);

    // A drag of 40 moves, switching automatic trimming off on the way.
    model.beginOptionsGesture();
    for (int step = 1; step <= 40; ++step) model.setTrimBound(EditorModel::TrimBound::start, step * 0.1);
    model.endOptionsGesture();
    // One step for the trimming option and one for all 40 moves.
    EXPECT_EQ(editor.undo.count(), 2);
    editor.undo.undo();
    EXPECT_EQ(model.options().start, 0);
    // A single undo brings back both the bound and automatic trimming, since the step holds the
    // options from before the whole drag.
    EXPECT_TRUE(model.options().automaticTrim);
    editor.undo.redo();
    // The last move is 40 × 0.1, a product of doubles, hence the comparison with tolerance.
    EXPECT_DOUBLE_EQ(model.options().start, 4);
    EXPECT_FALSE(model.options().automaticTrim);

    // Out and back: nothing to undo. Nested calls keep one gesture, and the
    // next write after it is a step of its own.
    model.beginOptionsGesture();
    model.beginOptionsGesture();
    model.setTrimBound(EditorModel::TrimBound::start, 6);
    // Ends the inner gesture only. Were the step registered here, 4 to 6 would be one step and 6
    // back to 4 another.
    model.endOptionsGesture();
    model.setTrimBound(EditorModel::TrimBound::start, 4);
    model.endOptionsGesture();
    // One end more than there were begins. It must do nothing, and must not swallow the step of
    // the write that follows.
    model.endOptionsGesture();
    // The outer gesture began at 4 and ended at 4, so the stack is as it was before it.
    EXPECT_EQ(editor.undo.count(), 2);
    EXPECT_EQ(editor.undo.index(), 2);
    model.setTrimBound(EditorModel::TrimBound::start, 5);
    EXPECT_EQ(editor.undo.count(), 3);
}

// Order and thumbnails have to move together, in undo and redo as well. The colours tell which
// picture belongs to which file.
TEST(EditorModel, MovingAFileIsAnUndoStepThatKeepsItsThumbnail) {
    EditorHarness editor;
    auto& model = editor.open(ToolKind::joinVideos, {"a.mp4", "b.mp4", "c.mp4"});
    const auto files = model.urls();
    // While loading the order changes without a step.
    model.moveItem(0, 1);
    EXPECT_EQ(editor.undo.count(), 0);
    // The second move cancels the first: a b c, then b a c, then a b c. The pictures answered
    // below thus line up with the order saved in files.
    model.moveItem(0, 1);
    EditorLoadResult result;
    // Red belongs to a.mp4, green to b.mp4 and blue to c.mp4.
    for (const QColor colour : {Qt::red, Qt::green, Qt::blue}) result.pictures.push_back(pngBytes(96, 64, colour));
    editor.work->loads[0].answer(result);
    settle();
    ASSERT_EQ(model.collageImages().size(), 3);

    // Takes c one place forward: a b c becomes a c b. The next two calls, a move by nothing and a
    // move past the end, must leave the order alone and register no step.
    model.moveItem(2, -1);
    model.moveItem(0, 0);
    model.moveItem(2, 1);
    ASSERT_EQ(editor.undo.count(), 1);
    EXPECT_EQ(editor.undo.undoText(), "Change Order");
    EXPECT_EQ(model.urls(), (std::vector<FileUrl>{files[0], files[2], files[1]}));
    EXPECT_EQ(model.collageImages()[1].pixelColor(0, 0), QColor(Qt::blue));
    editor.undo.undo();
    EXPECT_EQ(model.urls(), files);
    EXPECT_EQ(model.collageImages()[1].pixelColor(0, 0), QColor(Qt::green));
    editor.undo.redo();
    EXPECT_EQ(model.urls(), (std::vector<FileUrl>{files[0], files[2], files[1]}));
    EXPECT_EQ(model.collageImages()[2].pixelColor(0, 0), QColor(Qt::green));
}

// Pairs values just below a limit with values on it. A refused apply sets the error and saves
// nothing; an accepted one leaves no error and saves exactly once.
TEST(EditorModel, ApplyRefusesWhatTheToolCannotMakeAndSubmitsNothing) {
    const QString kShorterThanAFrame = "This range is shorter than one video frame. Choose a longer range.";
    const QString kAlreadyStereo = "This recording is already stereo. Choose Mono to change it.";
    const QString kAlreadyMono = "This recording is already mono. Choose Stereo to change it.";
    // The same video but with a 10-bit pixel format, which raises the smallest crop from 2 × 2 to
    // 16 × 16.
    MediaDetails tenBit = videoDetails(10);
    tenBit.pixelFormat = "yuv420p10le";
    MediaDetails mono = videoDetails(3);
    mono.channels = 1;
    // The three helpers return a change to run later on the model's options. The inner lambdas
    // capture by value because the helper's parameters are gone by the time the change runs.
    const auto trim = [](double start, double end) {
        return [=](ToolOptions& options) {
            options.start = start;
            options.end = end;
        };
    };
    const auto channels = [](std::int64_t count) { return [=](ToolOptions& options) { options.channels = count; }; };
    // A crop is stored as fractions of the picture, here 1920 × 1080. A width of 16 pixels becomes
    // 16 / 1920, about 0.0083, and the check has to get back to 16 from it.
    const auto crop = [](double width, double height) {
        return [=](ToolOptions& options) { options.crop = Rect{0.5, 0.5, width / 1920, height / 1080}; };
    };
    // At 25 fps a frame lasts 1 / 25 = 0.04 s, so 1 to 1.01 and 2.5 to 2.53 are too short and 2.5
    // to 2.54 is just enough. At 50 fps 0.02 s will do, so the limit must follow the rate of the
    // source. Differences such as 2.54 - 2.5 are not exact in binary, which a strict comparison
    // would have to allow for.
    const struct {
        const char* name;
        ToolKind tool;
        const char* file;
        MediaDetails media;
        std::function<void(ToolOptions&)> change;
        std::optional<QString> refusal;
    } cases[] = {
        {"0.01 s at 25 fps", ToolKind::trimVideo, "clip.mp4", videoDetails(10), trim(1, 1.01), kShorterThanAFrame},
        {"0.03 s at 25 fps", ToolKind::trimVideo, "clip.mp4", videoDetails(10), trim(2.5, 2.53), kShorterThanAFrame},
        {"one frame at 25 fps", ToolKind::trimVideo, "clip.mp4", videoDetails(10), trim(2.5, 2.54), std::nullopt},
        {"one frame at 50 fps", ToolKind::trimVideo, "clip.mp4", videoDetails(10, 50), trim(0, 0.02), std::nullopt},
        {"stereo kept stereo", ToolKind::audioChannels, "duet.wav", videoDetails(3), channels(2), kAlreadyStereo},
        {"mono kept mono", ToolKind::audioChannels, "solo.wav", mono, channels(1), kAlreadyMono},
        {"stereo made mono", ToolKind::audioChannels, "duet.wav", videoDetails(3), channels(1), std::nullopt},
        {"1 × 1 crop", ToolKind::cropVideo, "clip.mp4", videoDetails(10), crop(1, 1),
         "Video crops must be at least 2 \u00d7 2 pixels."},
        {"2 × 2 crop", ToolKind::cropVideo, "clip.mp4", videoDetails(10), crop(2, 2), std::nullopt},
        {"8 × 8 crop of 10-bit video", ToolKind::cropVideo, "clip.mp4", tenBit, crop(8, 8),
         "Video crops must be at least 16 \u00d7 16 pixels."},
        {"16 × 16 crop of 10-bit video", ToolKind::cropVideo, "clip.mp4", tenBit, crop(16, 16), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHarness editor;
        auto& model = editor.openLoadedMedia(c.tool, c.file, c.media);
        // Starts from the loaded options, so only the field under test differs from what an
        // untouched editor would submit.
        ToolOptions options = model.options();
        c.change(options);
        model.setOptions(options);
        model.apply();
        // Both sides are optional: a case without a refusal expects no error at all.
        EXPECT_EQ(model.error(), c.refusal);
        EXPECT_EQ(editor.saved.size(), c.refusal ? 0u : 1u);
    }
}

// Keeping the layout a recording already has is refused, so the preselection has to differ from
// it. Otherwise a fresh editor could not be applied as it stands.
TEST(EditorModel, AudioChannelsStartOnTheLayoutTheRecordingHasNot) {
    MediaDetails mono = videoDetails(3);
    mono.channels = 1;
    MediaDetails surround = videoDetails(3);
    surround.channels = 6;
    // Two channels preselect 1, one channel preselects 2, and six channels preselect 2.
    const std::pair<MediaDetails, std::int64_t> cases[] = {{videoDetails(3), 1}, {mono, 2}, {surround, 2}};
    for (const auto& [media, preselected] : cases) {
        SCOPED_TRACE(media.channels);
        EditorHarness editor;
        auto& model = editor.openLoadedMedia(ToolKind::audioChannels, "song.wav", media);
        EXPECT_EQ(model.options().channels, preselected);
        EXPECT_EQ(editor.undo.count(), 0);
        // Applies with nothing touched, which works only if the preselected layout is one that
        // apply accepts.
        model.apply();
        ASSERT_EQ(editor.saved.size(), 1u);
    }
}

// Follows one load from its request to the finished editor, across tools that need different parts
// of the result. The table gives the answer to hand over first and then what the model should
// show.
TEST(EditorModel, TheLoadShowsWhatTheToolNeeds) {
    // Each picture is 96 × 64. The join case expects that size, as its load reports no display
    // size.
    auto pictures = [](int count) {
        std::vector<std::string> result;
        for (int i = 0; i < count; ++i) result.push_back(pngBytes(96, 64));
        return result;
    };
    // The reported display size wins over that of the preview: a 640 × 480 picture with 4000 ×
    // 3000 reported gives 4000 × 3000. With 0 × 0 the first picture's own size counts. With no
    // decoded picture the size stays empty, even when 1920 × 1080 was reported.
    const struct {
        const char* name;
        ToolKind tool;
        std::vector<std::string> files;
        std::vector<std::string> pictures;
        std::optional<MediaDetails> media;
        std::int64_t displayWidth, displayHeight;
        bool playbackCopy;
        // Expected:
        int collageImages, timelineImages;
        QSize imageSize;
        std::optional<std::string> playerFile;
    } cases[] = {
        {"a large photo reports its own size", ToolKind::cropImage, {"photo.jpg"}, {pngBytes(640, 480)},
         std::nullopt, 4000, 3000, false, 1, 0, QSize(4000, 3000), std::nullopt},
        {"a collage previews every image", ToolKind::createCollage, {"a.png", "b.png", "c.png"}, pictures(3),
         std::nullopt, 300, 200, false, 3, 0, QSize(300, 200), std::nullopt},
        {"trim video has eight places for its thumbnails", ToolKind::trimVideo, {"clip.mp4"}, pictures(1),
         videoDetails(10), 1920, 1080, false, 1, 8, QSize(1920, 1080), "clip.mp4"},
        {"join shows one thumbnail per clip and plays nothing", ToolKind::joinVideos, {"a.mp4", "b.mp4", "c.mp4"},
         pictures(3), videoDetails(4), 0, 0, false, 3, 0, QSize(96, 64), std::nullopt},
        {"a source with a playback copy plays from it", ToolKind::changeVideoSpeed, {"clip.mkv"}, pictures(1),
         videoDetails(10), 1920, 1080, true, 1, 0, QSize(1920, 1080), "playback-1.mp4"},
        {"an audio tool has a player and no pictures", ToolKind::audioChannels, {"song.mp3"}, {}, videoDetails(3),
         0, 0, false, 0, 0, QSize(), "song.mp3"},
        {"a picture that does not decode is left out", ToolKind::videoSnapshots, {"clip.mp4"}, {"not a PNG"},
         videoDetails(10), 1920, 1080, false, 0, 0, QSize(), "clip.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHarness editor;
        // Filled by position, so a member added to the middle of EditorLoadResult would shift the
        // values after it.
        EditorLoadResult result{c.pictures, c.media, {}, c.displayWidth, c.displayHeight, std::nullopt};
        // Stands for a source that the player gets in another form. The player must then open this
        // file, while the model's urls still name the source.
        if (c.playbackCopy) result.playbackFile = editor.file("playback-1.mp4");
        auto& model = editor.open(c.tool, c.files);
        // Checks the request before answering it: the load must know the files, the tool and the
        // workspace folder it may write to.
        ASSERT_EQ(editor.work->loads.size(), 1u);
        const auto& input = editor.work->loads[0].input;
        EXPECT_EQ(input.files, model.urls());
        EXPECT_EQ(input.first, model.urls().front());
        EXPECT_EQ(input.tool, c.tool);
        EXPECT_EQ(input.folder, model.workspace()->directory());
        EXPECT_TRUE(model.loading());

        editor.work->loads[0].answer(result);
        settle();
        EXPECT_FALSE(model.loading());
        EXPECT_EQ(model.error(), std::nullopt);
        EXPECT_EQ(model.collageImages().size(), c.collageImages);
        EXPECT_EQ(model.timelineImages().size(), c.timelineImages);
        // image() is the first collage picture, so it is null exactly when there is none.
        EXPECT_EQ(model.image().isNull(), c.collageImages == 0);
        if (c.collageImages > 0) {
            EXPECT_EQ(model.image(), model.collageImages().front());
        }
        EXPECT_EQ(model.imageSize(), c.imageSize);
        EXPECT_EQ(model.media(), c.media);
        // Without media the range has no length, and both ends are 0.
        const double end = c.media ? c.media->duration : 0;
        EXPECT_EQ(model.options().end, end);
        EXPECT_EQ(model.manualEnd(), end);
        // A player is made only for the cases that name a file. For the others, none may be made
        // even for a moment, hence the check of the harness's list as well as of the model.
        if (c.playerFile) {
            ASSERT_EQ(editor.players.size(), 1u);
            EXPECT_EQ(model.player(), editor.players[0]);
            EXPECT_EQ(editor.player().file.fileName(), *c.playerFile);
            EXPECT_EQ(editor.player().tool, c.tool);
            EXPECT_EQ(editor.player().observerInterval, 0.03);
        } else {
            EXPECT_TRUE(editor.players.empty());
            EXPECT_EQ(model.player(), nullptr);
        }
        // The request is complete: the workspace forgets it.
        EXPECT_FALSE(model.workspace()->isActive(editor.work->loads[0].request->id()));
    }
}

// Both tools use the times list, but with different starts. An empty list lets apply ask for a
// split, while trimming audio begins with the single time 0.
TEST(EditorModel, SplitVideoStartsWithNoSplitsAndTrimAudioWithItsWaveform) {
    EditorHarness split;
    auto& splitModel = split.openLoadedMedia(ToolKind::splitVideo, "clip.mp4", videoDetails(10));
    EXPECT_TRUE(splitModel.options().times.empty());
    EXPECT_TRUE(splitModel.splitRows().isEmpty());

    EditorHarness trim;
    EditorLoadResult result;
    result.media = videoDetails(4);
    result.waveform = {0.1, 0.5, 0.25};
    auto& trimModel = trim.openLoaded(ToolKind::trimAudio, {"song.flac"}, result);
    EXPECT_EQ(trimModel.waveform(), result.waveform);
    EXPECT_EQ(trimModel.options().times, std::vector<double>{0.0});
}

// The editor is usable from the first picture on; each thumbnail takes its
// own place when it comes, and only the thumbnails of the current load count.
TEST(EditorModel, TimelineThumbnailsFillTheirPlacesAfterTheLoad) {
    // The first half follows one load through its thumbnails and its close, the second half uses
    // another editor for the failure.
    EditorHarness editor;
    auto& model = editor.openLoaded(ToolKind::trimVideo, {"clip.mkv"},
                                    EditorLoadResult{.pictures = {pngBytes(640, 360)}, .media = videoDetails(10)});
    EXPECT_NE(model.player(), nullptr);
    EXPECT_FALSE(model.image().isNull());
    ASSERT_EQ(editor.work->timelines.size(), 1u);
    const auto& timeline = editor.work->timelines[0];
    EXPECT_EQ(timeline.input.source, model.urls().front());
    EXPECT_EQ(timeline.input.duration, 10);
    EXPECT_EQ(timeline.input.folder, model.workspace()->directory());
    ASSERT_EQ(model.timelineImages().size(), 8);
    // All eight places exist before any thumbnail does, so an index means the same place whatever
    // order they arrive in.
    for (const QImage& place : model.timelineImages()) EXPECT_TRUE(place.isNull());

    QSignalSpy arrivals(&model, &EditorModel::timelineImagesChanged);
    // Calls the callback of the first timeline request with place 2. Only that place may fill, and
    // one arrival gives one signal.
    editor.work->thumbnails[0](2, pngBytes(96, 64, Qt::red));
    settle();
    EXPECT_EQ(arrivals.count(), 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(model.timelineImages()[i].isNull(), i != 2) << i;
    EXPECT_EQ(model.timelineImages()[2].pixelColor(48, 32), QColor(Qt::red));
    // One that does not decode leaves its place empty.
    editor.work->thumbnails[0](3, "not a PNG");
    settle();
    EXPECT_TRUE(model.timelineImages()[3].isNull());
    // Closing stops the rest; what still comes shows nothing.
    model.close();
    // Closing asks the running work to stop but does not wait for it. The thumbnail and the answer
    // below arrive after that.
    EXPECT_TRUE(timeline.request->cancellation()->isCancelled());
    editor.work->thumbnails[0](0, pngBytes(96, 64));
    editor.work->timelines[0].answer(std::make_exception_ptr(ConversionFailure::cancelled()));
    settle();
    EXPECT_TRUE(model.timelineImages()[0].isNull());
    // The cancelled answer completes the request but is no failure to show to the user.
    EXPECT_EQ(model.error(), std::nullopt);
    // The folder can go now because the last open request has been answered.
    EXPECT_FALSE(std::filesystem::exists(model.workspace()->directory()));

    // A failure shows as the load's would.
    EditorHarness failing;
    auto& split = failing.openLoaded(ToolKind::splitVideo, {"clip.webm"},
                                     EditorLoadResult{.pictures = {pngBytes(640, 360)}, .media = videoDetails(10)});
    ASSERT_EQ(failing.work->timelines.size(), 1u);
    failing.work->timelines[0].answer(std::make_exception_ptr(ConversionFailure::engine("Unable to create preview.")));
    settle();
    EXPECT_EQ(split.error(), "Unable to create preview.");
    // A failed request is taken off the workspace too. If it stayed, the folder would outlive the
    // editor.
    EXPECT_FALSE(split.workspace()->isActive(failing.work->timelines[0].request->id()));
}

// Only an editor that plays an MKV or WebM file may need a playback copy,
// so only its load is told what the player decodes.
TEST(EditorModel, OnlyAnEditorThatPlaysVideoIsToldThePlayersCodecs) {
    // The file type alone does not decide: clip.mkv is told for trimming but not for cropping,
    // snapshots or joining.
    const struct {
        ToolKind tool;
        const char* file;
        bool told;
    } cases[] = {
        {ToolKind::trimVideo, "clip.mkv", true},       {ToolKind::changeVideoSpeed, "clip.webm", true},
        {ToolKind::cropVideo, "clip.mkv", false},      {ToolKind::splitVideo, "clip.webm", false},
        {ToolKind::videoSnapshots, "clip.mkv", false}, {ToolKind::joinVideos, "clip.mkv", false},
        {ToolKind::trimAudio, "song.mp3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + std::string(" in ") + std::string(c.tool.rawValue()));
        EditorHarness editor;
        int asked = 0;
        // Must be set before open(), which starts the load that carries the answer.
        editor.playerCodecs = [&asked] {
            ++asked;
            return std::set<std::string>{"h264", "opus"};
        };
        editor.open(c.tool, {c.file});
        ASSERT_EQ(editor.work->loads.size(), 1u);
        const auto& codecs = editor.work->loads[0].input.playerCodecs;
        // An absent set means that the load was not told. That differs from an empty set, which
        // would say that the player decodes nothing.
        EXPECT_EQ(codecs.has_value(), c.told);
        if (c.told) {
            EXPECT_EQ(*codecs, (std::set<std::string>{"h264", "opus"}));
        }
        // Counts the calls as well, so a model that asks and then throws the answer away fails
        // here.
        EXPECT_EQ(asked, c.told ? 1 : 0);
    }
}

// A failure may come before the work is asked, from the work itself, or from a source that changed
// meanwhile. All leave the editor without media and player, and apply refuses.
TEST(EditorModel, AFailedLoadShowsItsTextAndApplyThenWaits) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        // Answers the held load, if the load got that far.
        std::function<void(EditorHarness&)> meanwhile;
        QString error;
    } cases[] = {
        {"a file of unknown format", {"notes.xyz"}, nullptr, "This tool is not available for the selected files."},
        {"the same file twice", {"clip.mp4", "clip.mp4"}, nullptr, "Choose a nonempty selection of distinct files."},
        {"the previews fail",
         {"clip.mp4"},
         [](EditorHarness& editor) {
             editor.work->loads[0].answer(std::make_exception_ptr(ConversionFailure::engine("Unable to create preview.")));
         },
         "Unable to create preview."},
        {"a file saved again during the load",
         {"clip.mp4"},
         [](EditorHarness& editor) {
             // The file changes before the answer comes. The result is good in itself but may
             // describe the old file, so the model must drop it and not show it.
             touch(editor.model().urls()[0]);
             editor.work->loads[0].answer(EditorLoadResult{.media = videoDetails(10)});
         },
         kChangedSource},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHarness editor;
        auto& model = editor.open(ToolKind::trimVideo, c.files);
        // Without a function to answer it, the load must have been refused before any request was
        // made.
        ASSERT_EQ(editor.work->loads.size(), c.meanwhile ? 1u : 0u);
        if (c.meanwhile) {
            c.meanwhile(editor);
            settle();
        }
        // A failed load is over, so loading ends. That is why apply speaks here instead of staying
        // silent.
        EXPECT_FALSE(model.loading());
        EXPECT_EQ(model.error(), c.error);
        EXPECT_EQ(model.media(), std::nullopt);
        EXPECT_TRUE(editor.players.empty());
        model.apply();
        // The text from apply replaces that of the failed load.
        EXPECT_EQ(model.error(), kWaitForPreview);
        EXPECT_TRUE(editor.saved.empty());
    }
}

TEST(EditorModel, AWorkspaceThatCouldNotBeMadeFailsTheLoad) {
    EditorHarness editor;
    // fs::remove deletes only an empty directory, so this has to come before the editor opens and
    // makes its workspace in there.
    fs::remove(editor.temporaryFolder());
    auto& model = editor.open(ToolKind::cropImage, {"photo.jpg"});
    EXPECT_TRUE(editor.work->loads.empty());
    EXPECT_FALSE(model.loading());
    // The workspace still names the directory it could not make, and the error is built from that
    // path.
    EXPECT_EQ(model.error(),
              QString::fromStdString(posixFailure(ENOENT, model.workspace()->directory().string()).errorDescription()));
}

// Clears each obstacle in turn to see which one is reported next: loading, no splits, unreadable
// times, and at last nothing.
TEST(EditorModel, ApplyChecksInOrder) {
    EditorHarness editor;
    auto& model = editor.open(ToolKind::splitVideo, {"clip.mp4"});
    // Silent while loading, and the message shown before is cleared.
    model.setError(QString("Earlier"));
    model.apply();
    EXPECT_EQ(model.error(), std::nullopt);

    editor.work->loads[0].answer(EditorLoadResult{.media = videoDetails(20)});
    settle();
    model.apply();
    EXPECT_EQ(model.error(), "Add at least one split.");
    // Rows are kept as typed, so "x" gets into the model and is refused only on apply.
    model.setSplitRows({"8", "x"});
    model.apply();
    EXPECT_EQ(model.error(), "Enter a valid time in seconds for each split.");
    // Entered out of order on purpose. Apply turns the text into numbers and sorts them, giving
    // 2.5 and 8 in what is saved and in the options.
    model.setSplitRows({"8", "2.5"});
    // Sets the player going, so that the check below can see apply stop it.
    editor.player().play(1);
    model.apply();
    EXPECT_EQ(model.error(), std::nullopt);
    ASSERT_EQ(editor.saved.size(), 1u);
    EXPECT_EQ(editor.saved[0].first, model.urls());
    EXPECT_EQ(editor.saved[0].second.times, (std::vector<double>{2.5, 8}));
    EXPECT_EQ(model.options().times, (std::vector<double>{2.5, 8}));
    // The two changes of the rows, and the times.
    EXPECT_EQ(editor.undo.count(), 3);
    EXPECT_FALSE(editor.player().playing);

    // A source saved again after the load refuses before the tool's rules.
    touch(model.urls()[0]);
    // Now two things are wrong at once, the changed file and the empty list. The error shows which
    // check comes first.
    model.setSplitRows({});
    model.apply();
    EXPECT_EQ(model.error(), kChangedSource);
    EXPECT_EQ(editor.saved.size(), 1u);
}

// A loaded snapshot editor already has the time 0 selected and can be applied at once. Taking that
// time out must not bring it back by itself.
TEST(EditorModel, SnapshotsApplyTheFirstFrameUntilTheListIsEmpty) {
    EditorHarness editor;
    auto& model = editor.openLoadedMedia(ToolKind::videoSnapshots, "clip.mp4", videoDetails(10));
    model.apply();
    ASSERT_EQ(editor.saved.size(), 1u);
    EXPECT_EQ(editor.saved[0].second.times, std::vector<double>{0.0});

    // The lambda is called on the spot and yields a copy of the options with the times cleared.
    editor.model().setOptions([&] {
        auto options = model.options();
        options.times.clear();
        return options;
    }());
    model.apply();
    EXPECT_EQ(model.error(), "Select at least one frame.");
    EXPECT_EQ(editor.saved.size(), 1u);
}

// Two previews run at once and are answered in the reverse order. The model has to go by the
// latest choice, not by the latest answer.
TEST(EditorModel, OnlyTheLatestCoverChoiceShows) {
    EditorHarness editor;
    auto& model = editor.openLoadedMedia(ToolKind::audioToVideo, "song.mp3", videoDetails(30));
    const auto coverA = editor.chooseCover("a.png");
    // Puts up an old message to show that choosing a cover clears it.
    model.setError(QString("Earlier"));
    const auto coverB = editor.chooseCover("b.png");
    EXPECT_TRUE(model.coverLoading());
    EXPECT_EQ(model.error(), std::nullopt);
    ASSERT_EQ(editor.work->covers.size(), 2u);
    EXPECT_EQ(editor.work->covers[0].input, coverA);
    EXPECT_EQ(editor.work->covers[1].input, coverB);
    // Choosing B terminated A's preview.
    EXPECT_TRUE(editor.work->covers[0].request->cancellation()->isCancelled());

    // Apply waits for the preview, silently.
    model.apply();
    EXPECT_TRUE(editor.saved.empty());
    EXPECT_EQ(model.error(), std::nullopt);

    // Answers the newer request first, leaving the older one to come in late.
    editor.work->covers[1].answer(pngBytes(640, 480, Qt::red));
    settle();
    EXPECT_FALSE(model.coverLoading());
    EXPECT_EQ(model.coverPreview().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(model.options().cover, coverB);
    // The step is made when a preview arrives, not when a file is chosen, so the cover that was
    // given up leaves none.
    EXPECT_EQ(editor.undo.count(), 1);

    // A's late failure changes nothing.
    editor.work->covers[0].answer(std::make_exception_ptr(ConversionFailure::invalid("The cover is broken.")));
    settle();
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.options().cover, coverB);
    EXPECT_EQ(model.coverPreview().pixelColor(0, 0), QColor(Qt::red));
    // Even an ignored answer must complete its request, or the workspace would wait for it after
    // closing.
    EXPECT_FALSE(model.workspace()->isActive(editor.work->covers[0].request->id()));

    // Undoing back to no cover applies without one.
    editor.undo.undo();
    EXPECT_EQ(model.options().cover, std::nullopt);
    model.apply();
    ASSERT_EQ(editor.saved.size(), 1u);
    EXPECT_EQ(editor.saved[0].second.cover, std::nullopt);
}

// The cover option changes only once a preview has succeeded, so a failed choice needs nothing put
// back.
TEST(EditorModel, ACoverThatFailsOrChangesKeepsThePreviousOne) {
    EditorHarness editor;
    auto& model = editor.openLoadedMedia(ToolKind::audioToVideo, "song.mp3", videoDetails(30));
    const auto coverA = editor.chooseCover("a.png");
    editor.work->covers[0].answer(pngBytes(4, 4));
    settle();
    ASSERT_EQ(model.options().cover, coverA);

    editor.chooseCover("b.png");
    editor.work->covers[1].answer(std::make_exception_ptr(ConversionFailure::invalid(
        "The cover image changed or cannot be previewed.")));
    settle();
    EXPECT_FALSE(model.coverLoading());
    EXPECT_EQ(model.error(), "The cover image changed or cannot be previewed.");
    // Only the error tells of the failed choice; the earlier cover stays in the options.
    EXPECT_EQ(model.options().cover, coverA);

    // Cancelling the chooser does nothing.
    model.chooseCover();
    settle();
    // Still the two requests from above: without a chosen file no preview is asked for.
    EXPECT_EQ(editor.work->covers.size(), 2u);

    // A cover saved again after its preview refuses apply.
    touch(coverA);
    model.apply();
    EXPECT_EQ(model.error(), kChangedSource);
    EXPECT_TRUE(editor.saved.empty());
}

// A cover can be applied only while it is the one last previewed. Undo changes the option but not
// which file that was.
TEST(EditorModel, UndoingToAnEarlierCoverRefusesUntilOneIsChosenAgain) {
    EditorHarness editor;
    auto& model = editor.openLoadedMedia(ToolKind::audioToVideo, "song.mp3", videoDetails(30));
    for (const char* name : {"a.png", "b.png"}) {
        editor.chooseCover(name);
        editor.work->covers.back().answer(pngBytes(4, 4));
        settle();
    }
    editor.undo.undo();
    EXPECT_EQ(model.options().cover->fileName(), "a.png");
    model.apply();
    // a.png is untouched on disk, yet apply refuses it, because b.png was previewed after it.
    // Undoing to no cover at all is different and does apply.
    EXPECT_EQ(model.error(), kChangedSource);
    EXPECT_TRUE(editor.saved.empty());
}

// Puts silence detection, a cover preview and a seek in flight, closes, and then lets all three
// finish. None of them may alter what the closed model shows.
TEST(EditorModel, CloseEndsEverythingAndLateResultsChangeNothing) {
    EditorHarness editor;
    auto& model = editor.openLoadedMedia(ToolKind::trimAudio, "song.mp3", videoDetails(10));
    // Taken before the close, since the model itself gives up its player then.
    auto& player = editor.player();
    // Work in flight on every channel, and a seek.
    auto options = model.options();
    options.automaticTrim = true;
    model.setOptions(options);
    model.detectSilence();
    settle();
    editor.chooseCover("cover.png");
    model.seek(4, true);
    // Makes sure that each piece of work really is pending, as the indexes below depend on it.
    ASSERT_EQ(editor.work->silences.size(), 1u);
    ASSERT_EQ(editor.work->covers.size(), 1u);
    ASSERT_EQ(player.seeks.size(), 1u);
    const auto folder = model.workspace()->directory();

    model.close();
    // A second close must be harmless.
    model.close();
    EXPECT_TRUE(model.isClosed());
    EXPECT_FALSE(player.playing);
    EXPECT_TRUE(player.observers.empty());
    EXPECT_EQ(model.player(), nullptr);
    EXPECT_TRUE(editor.work->silences[0].request->cancellation()->isCancelled());
    EXPECT_TRUE(editor.work->covers[0].request->cancellation()->isCancelled());
    // A closed workspace refuses new requests with the same text as a cancelled one, so work that
    // starts too late ends like work that was stopped.
    EXPECT_EQ(test::failureOf([&] { model.workspace()->begin("frame"); }).errorDescription(),
              "The conversion was cancelled.");

    // Taken after the close, so it shows only what the late answers do.
    const auto before = model.options();
    QSignalSpy anything(&model, &EditorModel::errorChanged);
    editor.work->silences[0].answer(EditorWork::SoundRange{1, 2});
    editor.work->covers[0].answer(pngBytes(4, 4));
    player.seeks[0].completion(true);
    settle();
    EXPECT_EQ(model.options(), before);
    EXPECT_EQ(anything.count(), 0);
    EXPECT_TRUE(model.coverPreview().isNull());
    // The two flags stay as they were at the close. The late answers are dropped whole and do not
    // even reset them.
    EXPECT_TRUE(model.detectingSilence());
    EXPECT_TRUE(model.coverLoading());
    EXPECT_FALSE(model.playing());
    // The seek reported success, but its completion must not start a player that was let go.
    EXPECT_EQ(player.plays, 0);
    // Every request completed, so the folder is gone.
    EXPECT_FALSE(fs::exists(folder));
}

// Closing and cleaning up are two steps here: the close cancels the load, and the folder goes when
// the load has answered.
TEST(EditorModel, ALoadAnsweredAfterCloseShowsNothing) {
    EditorHarness editor;
    auto& model = editor.open(ToolKind::trimVideo, {"clip.mp4"});
    const auto folder = model.workspace()->directory();
    model.close();
    EXPECT_TRUE(editor.work->loads[0].request->cancellation()->isCancelled());
    EXPECT_TRUE(fs::exists(folder));  // until the load's request completes
    editor.work->loads[0].answer(EditorLoadResult{.pictures = {pngBytes(4, 4)}, .media = videoDetails(10)});
    settle();
    // Remains true for the same reason: the answer is not looked at after the close.
    EXPECT_TRUE(model.loading());
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_TRUE(model.image().isNull());
    EXPECT_EQ(model.media(), std::nullopt);
    EXPECT_TRUE(editor.players.empty());
    EXPECT_FALSE(fs::exists(folder));
}

// The constructor makes the folder but leaves the load for later. The model is built by hand,
// without the harness, to get a close in between.
TEST(EditorModel, ACloseBeforeTheLoadBeginsStartsNothing) {
    EditorHarness editor;
    std::vector<FileUrl> urls{editor.file("clip.mp4")};
    EditorModel::Services services;
    services.work = editor.work;
    services.preferences = &editor.preferences();
    services.temporaryFolder = editor.temporaryFolder();
    EditorModel model(ToolKind::trimVideo, urls, services);
    const auto folder = model.workspace()->directory();
    EXPECT_TRUE(fs::is_directory(folder));
    model.close();
    // Gives a load that was put off its chance to run; it must notice the close and ask for
    // nothing.
    settle();
    EXPECT_TRUE(editor.work->loads.empty());
    EXPECT_FALSE(fs::exists(folder));
    // An empty file list is refused by the constructor, so the model can count on a first file.
    EXPECT_THROW(EditorModel(ToolKind::trimVideo, {}, services), std::invalid_argument);
}

// Shape, width, height and columns change together, but as one step and only if something differs.
TEST(EditorModel, ResetLayoutIsOneStepBackToTheStandardSquare) {
    const Json wide = CollagePreferences{.shape = "Wide \u00B7 16:9", .columns = 4, .width = 3072}.dictionary();
    EditorHarness editor(MemoryKeyValueStore::fromText(Json{{CollagePreferences::defaultsKey, wide}}.dump()));
    auto& model = editor.openLoaded(ToolKind::createCollage, {"a.png", "b.png"}, {});
    // 3072 × 9 / 16 = 1728, so the stored width was taken and not the default.
    EXPECT_EQ(model.options().canvasHeight, 1728);

    model.resetCollageLayout();
    EXPECT_EQ(model.collageShape(), "Square \u00B7 1:1");
    EXPECT_EQ(model.options().canvasWidth, 2048);
    EXPECT_EQ(model.options().canvasHeight, 2048);
    EXPECT_EQ(model.options().collageColumns, 2);
    EXPECT_EQ(editor.undo.count(), 1);
    // The layout is already the standard one, so no step is added.
    model.resetCollageLayout();
    EXPECT_EQ(editor.undo.count(), 1);

    // A missing argument keeps that part as it is. First only the shape changes, then only the
    // width, and the height follows each time: 4096 × 3 / 4 = 3072 at the end.
    model.updateCollageLayout(QString("Landscape \u00B7 4:3"), std::nullopt);
    model.updateCollageLayout(std::nullopt, 4096);
    EXPECT_EQ(model.collageShape(), "Landscape \u00B7 4:3");
    EXPECT_EQ(model.options().canvasWidth, 4096);
    EXPECT_EQ(model.options().canvasHeight, 3072);
    // The reset and the two updates.
    EXPECT_EQ(editor.undo.count(), 3);
    EXPECT_EQ(model.collageValidationMessage(), std::nullopt);

    auto options = model.options();
    // A gap of 4090 in a canvas 4096 wide leaves at most 6 pixels, before any padding, for two
    // columns of images.
    options.spacing = 4090;
    model.setOptions(options);
    EXPECT_EQ(model.collageValidationMessage(), "Spacing leaves no room for the collage images.");
}

// Writes a layout with one editor and reads it with another. Between them there is only the file,
// as each has its own store object.
TEST(EditorModel, TheNextCollageStartsFromTheLayoutStoredAtClose) {
    test::TempDir settings;
    const auto file = settings / "defaults.json";
    {
        EditorHarness editor(std::make_shared<JsonFileKeyValueStore>(file));
        auto& model = editor.openLoaded(ToolKind::createCollage, {"a.png", "b.png"}, {});
        model.updateCollageLayout(QString("Tall \u00B7 9:16"), 1024);
        auto options = model.options();
        options.collageColumns = 3;
        options.fit = "contain";
        options.background = "black";
        options.spacing = 8;
        options.padding = 40;
        options.cornerRadius = 12;
        model.setOptions(options);
        model.close();
    }
    // Another program reads the columns as a number.
    auto stored = [&](const std::string& filter) {
        // Builds a shell substitution such as $(jq -r '.["collage.layout.v1"].columns | type'
        // 'file'). The key is spelled out, so storing under another name fails the test. With -r
        // the result comes without quotes and can be compared directly.
        return R"($(jq -r '.["collage.layout.v1"])" + filter + "' '" + file.string() + "')";
    };
    // Were the columns stored as text, jq would print string and the shell's test would fail.
    EXPECT_EQ(test::runShell("test \"" + stored(".columns | type") + "\" = number"), 0);
    EXPECT_EQ(test::runShell("test \"" + stored(".shape") + "\" = 'Tall \u00B7 9:16'"), 0);

    EditorHarness next(std::make_shared<JsonFileKeyValueStore>(file));
    // Only opened, not loaded: the stored layout has to be there before the pictures are.
    auto& model = next.open(ToolKind::createCollage, {"c.png", "d.png"});
    EXPECT_EQ(model.collageShape(), "Tall \u00B7 9:16");
    const auto& options = model.options();
    EXPECT_EQ(options.collageColumns, 3);
    EXPECT_EQ(options.canvasWidth, 1024);
    // 1024 × 16 / 9 is 1820.4, stored as a whole number of pixels.
    EXPECT_EQ(options.canvasHeight, 1820);
    EXPECT_EQ(options.fit, "contain");
    EXPECT_EQ(options.background, "black");
    EXPECT_EQ(options.spacing, 8);
    EXPECT_EQ(options.padding, 40);
    EXPECT_EQ(options.cornerRadius, 12);
}

}  // namespace
}  // namespace tamarindle
