// The staged program under an X server of its own, as a user meets the
// editors: a file handed over the bus, the tool picked in the action picker,
// the controls found by their accessible names and driven by X input.

#include <QColor>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <functional>
#include <set>
#include <gtest/gtest.h>

#include "tests/app/editor/program/EditorProgram.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::Control;
using test::drag;
using test::find;
using test::keys;
using test::runToEnd;
using test::saveScreen;
using test::waitActive;
using test::windowShown;
using test::waitUntil;

QByteArray sha256(const fs::path& file) {
    QFile in(QString::fromStdString(file.native()));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256);
}

// Runs ffmpeg to make a fixture; whether it did.
bool ffmpeg(const QStringList& arguments) {
    return runToEnd("ffmpeg", QStringList{"-v", "error"} + arguments).status == 0;
}

// The mean luma of a picture, or of a clip's first frame, as ffmpeg reads
// it; of the part that `region` (a filter such as a crop) keeps, if given.
double lumaOf(const fs::path& picture, const QString& region = {}) {
    // Under a plain name: the filter graph reads ":" and "," in a path.
    const test::TempDir work;
    const fs::path plain = work / ("picture" + picture.extension().native());
    fs::copy_file(picture, plain);
    const QString regionFilter = region.isEmpty() ? QString() : "," + region;
    return runToEnd("ffprobe", {"-v", "error", "-f", "lavfi", "-i",
                                "movie=" + QString::fromStdString(plain.native()) + regionFilter + ",signalstats",
                                "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"})
        .output.section('\n', 0, 0)
        .trimmed()
        .toDouble();
}

// A stream's entries as ffprobe prints them, comma-separated.
QString probe(const fs::path& file, const char* stream, const char* entries) {
    return runToEnd("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                QStringLiteral("stream=") + entries, "-of", "csv=p=0",
                                QString::fromStdString(file.native())})
        .output.trimmed();
}

double durationOf(const fs::path& file, const char* stream) { return probe(file, stream, "duration").toDouble(); }

int channelsOf(const fs::path& file) { return probe(file, "a:0", "channels").toInt(); }

int frameCount(const fs::path& file) {
    const auto probed = runToEnd("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames",
                                             "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                             QString::fromStdString(file.native())});
    return probed.output.trimmed().toInt();
}

// A 4 s 25 fps clip whose frame n has luma 2n, kept exactly.
bool makeLumaRamp(const fs::path& clip) {
    return ffmpeg({"-f", "lavfi", "-i",
                   "color=black:size=160x120:rate=25:duration=4,format=yuv420p,geq=lum='2*N':cb=128:cr=128", "-c:v",
                   "libx264", "-qp", "0", QString::fromStdString(clip.native())});
}

QString identify(const fs::path& picture, const QString& format) {
    return runToEnd("identify", {"-format", format, QString::fromStdString(picture.native())}).output.trimmed();
}

// A result still being written lies under a hidden name.
bool underHiddenName(const fs::path& relative) {
    for (const auto& part : relative)
        if (part.native().starts_with('.')) return true;
    return false;
}

// The staged program, as EditorProgram starts it. Each test makes its files
// in `folder` and the program must leave the originals as they were: their
// hashes are checked once the program has ended.
class EditorsEndToEnd : public test::EditorProgram {
protected:
    void TearDown() override {
        EditorProgram::TearDown();
        for (const auto& [file, hash] : originals) EXPECT_EQ(sha256(file), hash) << file << " changed";
    }

    // Keeps the hash of a file the test made, to check that the program
    // leaves it as it was.
    void keepOriginal(const fs::path& file) { originals.emplace_back(file, sha256(file)); }

    // Hands the files over in one call, as a file manager hands over a file
    // or drops a selection.
    bool open(const std::vector<fs::path>& files) {
        subject = files.size() == 1 ? QString::fromStdString(files.front().filename().native())
                                    : QStringLiteral("%1 files").arg(files.size());
        return EditorProgram::open(files);
    }

    // Picks the tool in the action picker for the files handed over last,
    // which is titled with their name or number, as is the editor window
    // that opens. With `above`, the tool's tile lies below the first rows.
    void pick(const QString& tool, const QString& above = {}) {
        ASSERT_NO_FATAL_FAILURE(test::pickTool(subject, tool, above));
        editorTitle = tool + " — " + subject;
    }

    // The usual start: the originals kept, handed over, the tool picked.
    void edit(const std::vector<fs::path>& files, const QString& tool, const QString& above = {}) {
        for (const auto& file : files) keepOriginal(file);
        ASSERT_TRUE(open(files));
        ASSERT_NO_FATAL_FAILURE(pick(tool, above));
    }

    // Search options for the controls of the editor window picked last,
    // searched alone: while a preview plays, the program answers the
    // accessibility bus slowly.
    QStringList inEditor(const QStringList& options = {}) const {
        return QStringList{"--window", editorTitle} + options;
    }

    // The title of the editor picked last.
    const QString& editor() const { return editorTitle; }

    std::set<fs::path> filesInFolder() const {
        std::set<fs::path> files;
        for (const auto& path : test::pathsUnder(folder.path())) files.insert(path);
        return files;
    }

    // The new files of that extension in the folder that the action makes,
    // once there are at least `count` (or the time is up).
    std::vector<fs::path> madeBy(const std::function<void()>& action, const char* extension,
                                 std::size_t count = 1) const {
        const auto before = filesInFolder();
        action();
        std::vector<fs::path> found;
        waitUntil(
            [&] {
                found.clear();
                for (const auto& path : test::pathsUnder(folder.path()))
                    if (path.extension() == extension && !before.contains(path) &&
                        !underHiddenName(path.lexically_relative(folder.path())))
                        found.push_back(path);
                return found.size() >= count;
            },
            std::chrono::seconds(60));
        std::sort(found.begin(), found.end());
        return found;
    }

    const test::TempDir folder;

private:
    std::vector<std::pair<fs::path, QByteArray>> originals;
    QString subject;
    QString editorTitle;
};

TEST_F(EditorsEndToEnd, TrimVideoPlaysAndKeepsTheRangeAndChangeSpeedHalvesTheLength) {
    const fs::path clip = folder / "clip.mp4";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=10", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                        QString::fromStdString(clip.native())}));
    keepOriginal(clip);
    ASSERT_TRUE(open({clip}));
    // The action picker is titled with the file's name.
    ASSERT_TRUE(find("push button", "Trim Video", {"--window", "clip.mp4"}));
    saveScreen("editor-program-action-picker");
    ASSERT_NO_FATAL_FAILURE(pick("Trim Video"));

    const auto play = find("push button", "Play Preview", inEditor({"--enabled"}));
    ASSERT_TRUE(play);
    const QString time = R"(\d+:\d\d\.\d\d)";
    const auto stopped = find("label", time, inEditor({"--regex"}));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->name, "0:00.00");
    click(*play);
    // Without a sound device the preview still plays, and its time moves.
    const auto pause = find("push button", "Pause Preview", inEditor());
    ASSERT_TRUE(pause);
    const auto playing = find("label", time, inEditor({"--regex"}));
    ASSERT_TRUE(playing);
    EXPECT_NE(playing->name, stopped->name);
    saveScreen("editor-program-trim-video-playing");
    click(*pause);

    const auto apply = find("push button", "Apply", inEditor({"--enabled"}));
    ASSERT_TRUE(apply);
    const auto trimmed = madeBy([&] { click(*apply); }, ".mp4");
    ASSERT_EQ(trimmed.size(), 1u);
    EXPECT_NEAR(durationOf(trimmed[0], "v:0"), 10, 0.1);

    // Twice the speed: half the length, picture and sound.
    ASSERT_TRUE(open({clip}));
    ASSERT_NO_FATAL_FAILURE(pick("Change Video Speed", "Trim Video"));
    const auto twice = find("push button", "2×", inEditor({"--enabled"}));
    ASSERT_TRUE(twice);
    click(*twice);
    const auto speedPause = find("push button", "Pause Preview", inEditor());
    ASSERT_TRUE(speedPause);
    saveScreen("editor-program-speed-playing");
    click(*speedPause);
    const auto speedApply = find("push button", "Apply", inEditor({"--enabled"}));
    ASSERT_TRUE(speedApply);
    const auto faster = madeBy([&] { click(*speedApply); }, ".mp4");
    ASSERT_EQ(faster.size(), 1u);
    EXPECT_NEAR(durationOf(faster[0], "v:0"), 5, 0.1);
    EXPECT_NEAR(durationOf(faster[0], "a:0"), 5, 0.1);
}

// The player opens MKV and WebM files itself: the first frame shows, and
// plays, without a playback copy in the editor's workspace.
TEST_F(EditorsEndToEnd, TrimVideoPlaysMatroskaAndWebMAsTheyAre) {
    const struct {
        const char* name;
        QStringList codecs;
    } films[] = {
        {"film.mkv", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "libopus"}},
        {"film.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"}},
    };
    for (const auto& film : films) {
        SCOPED_TRACE(film.name);
        const fs::path file = folder / film.name;
        ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=30", "-f",
                                       "lavfi", "-i", "sine=duration=30"} +
                           film.codecs + QStringList{QString::fromStdString(file.native())}));
        ASSERT_NO_FATAL_FAILURE(edit({file}, "Trim Video"));
        const auto play = find("push button", "Play Preview", inEditor({"--enabled"}));
        ASSERT_TRUE(play);
        const auto preview = find("filler", "Video preview", inEditor());
        ASSERT_TRUE(preview);
        // The first frame of the test picture, not a black view.
        const auto colourful = [&] {
            const test::TempDir shot;
            const auto picture = shot / "screen.png";
            runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())});
            const QImage screen(QString::fromStdString(picture.native()));
            const QRect area = preview->rect.adjusted(4, 4, -4, -4);
            for (int y = area.top(); y < area.bottom(); y += 8)
                for (int x = area.left(); x < area.right(); x += 8)
                    if (QColor(screen.pixel(x, y)).hsvSaturation() > 100) return true;
            return false;
        };
        EXPECT_TRUE(waitUntil(colourful));

        bool workspace = false;
        for (const auto& path : test::pathsUnder(temporary.path())) {
            const std::string name = path.filename().string();
            workspace = workspace || name.starts_with("Tamarindle-editor-");
            EXPECT_FALSE(name.starts_with("playback-")) << path;
        }
        EXPECT_TRUE(workspace);

        click(*play);
        const auto pause = find("push button", "Pause Preview", inEditor());
        ASSERT_TRUE(pause);
        saveScreen(QStringLiteral("editor-program-trim-%1-playing").arg(QString(film.name).section('.', 1)));
        click(*pause);
        ASSERT_TRUE(waitActive(editor()));
        keys({"Escape"});
        ASSERT_TRUE(waitUntil([&] { return !windowShown(editor()); }));
    }
}

TEST_F(EditorsEndToEnd, SnapshotsSaveTheFrameChosenByFrameSteps) {
    const fs::path clip = folder / "ramp.mp4";
    ASSERT_TRUE(makeLumaRamp(clip));
    ASSERT_NO_FATAL_FAILURE(edit({clip}, "Video Snapshots", "Trim Video"));
    const auto next = find("push button", "Next frame", inEditor({"--enabled"}));
    ASSERT_TRUE(next);
    click(*next, 10);
    ASSERT_TRUE(find("label", "0:00.40", inEditor()));
    const auto add = find("push button", "Add Current Frame", inEditor({"--enabled"}));
    ASSERT_TRUE(add);
    click(*add);
    const auto first = find("push button", "0:00.00", inEditor());
    ASSERT_TRUE(first);
    click(*first);
    const auto save = find("push button", "Save 1 Frame", inEditor({"--enabled"}));
    ASSERT_TRUE(save);
    saveScreen("editor-program-snapshots");
    const auto pictures = madeBy([&] { click(*save); }, ".png");
    ASSERT_EQ(pictures.size(), 1u);
    // Luma 2n names frame n: frame 10, not a neighbour.
    EXPECT_NEAR(lumaOf(pictures[0]) / 2, 10, 0.5);
}

TEST_F(EditorsEndToEnd, CropImageCutsTheRectangleDraggedOnThePicture) {
    const fs::path picture = folder / "quarters.png";
    // Red, green over blue, yellow.
    ASSERT_EQ(runToEnd("convert", {"-size", "800x450", "xc:red", "-size", "800x450", "xc:lime", "+append", "(",
                                   "-size", "800x450", "xc:blue", "-size", "800x450", "xc:yellow", "+append", ")",
                                   "-append", QString::fromStdString(picture.native())})
                  .status,
              0);
    ASSERT_NO_FATAL_FAILURE(edit({picture}, "Crop Image", "Convert to JPG"));
    ASSERT_TRUE(find("push button", "Apply", inEditor({"--enabled"})));
    const auto caption = [&] { return find("label", R"(\d+ × \d+ px)", inEditor({"--regex"})); };
    const auto whole = caption();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->name, "1600 × 900 px");

    // The handle up and left by about half the picture, then the selection
    // right and down by a quarter.
    const auto handle = find("filler", "Resize crop", inEditor());
    ASSERT_TRUE(handle);
    const QString selectionName = "Crop selection. Use the X and Y fields below to reposition precisely.";
    const auto selectionBefore = find("filler", selectionName, inEditor());
    ASSERT_TRUE(selectionBefore);
    const QSize shown = selectionBefore->rect.size();
    drag(*handle, {-shown.width() / 2, -shown.height() / 2});
    std::optional<Control> halved;
    ASSERT_TRUE(waitUntil([&] { return (halved = caption()) && halved->name != "1600 × 900 px"; },
                          std::chrono::seconds(20)));
    const auto selection = find("filler", selectionName, inEditor());
    ASSERT_TRUE(selection);
    drag(*selection, {shown.width() / 4, shown.height() / 4});
    // A move keeps the size.
    const auto moved = caption();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->name, halved->name);
    saveScreen("editor-program-crop");
    const QString expectedSize = moved->name.section(' ', 0, 0) + "x" + moved->name.section(' ', 2, 2);

    const auto cropped = madeBy([] { keys({"Return"}); }, ".png");
    ASSERT_EQ(cropped.size(), 1u);
    // Committed whole: the job's last step is the rename.
    EXPECT_TRUE(waitUntil([&] { return identify(cropped[0], "%wx%h") == expectedSize; }));
    // Moved right and down by a quarter from the top-left half: the four
    // colours meet in the middle of the result.
    const QImage result(QString::fromStdString(cropped[0].native()));
    ASSERT_FALSE(result.isNull());
    EXPECT_EQ(result.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(result.pixelColor(result.width() - 3, 2), QColor(Qt::green));
    EXPECT_EQ(result.pixelColor(2, result.height() - 3), QColor(Qt::blue));
    EXPECT_EQ(result.pixelColor(result.width() - 3, result.height() - 3), QColor(Qt::yellow));
}

TEST_F(EditorsEndToEnd, CropVideoToASquare) {
    const fs::path clip = folder / "wide.mp4";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=1", "-c:v", "libx264",
                        "-pix_fmt", "yuv420p", QString::fromStdString(clip.native())}));
    ASSERT_NO_FATAL_FAILURE(edit({clip}, "Crop Video", "Trim Video"));
    // By keys, with no pop-up list to wait for: Reset takes the focus, the
    // picker before it comes next backwards, and Down picks the square,
    // which follows "Freeform". (A combo box is named by its current choice
    // on this desktop.)
    ASSERT_TRUE(find("combo box", "Freeform", inEditor({"--enabled"})));
    // A preset chosen before the still has arrived changes nothing: the
    // caption shows once it is there.
    ASSERT_TRUE(find("label", "640 × 360 px", inEditor()));
    const auto reset = find("push button", "Reset", inEditor({"--enabled"}));
    ASSERT_TRUE(reset);
    click(*reset);
    keys({"shift+Tab", "Down"});
    ASSERT_TRUE(find("label", "360 × 360 px", inEditor()));
    const auto next = find("push button", "Next frame", inEditor({"--enabled"}));
    ASSERT_TRUE(next);
    click(*next);
    saveScreen("editor-program-crop-video");
    const auto apply = find("push button", "Apply", inEditor({"--enabled"}));
    ASSERT_TRUE(apply);
    const auto cropped = madeBy([&] { click(*apply); }, ".mp4");
    ASSERT_EQ(cropped.size(), 1u);
    EXPECT_EQ(probe(cropped[0], "v:0", "width,height"), "360,360");
}

TEST_F(EditorsEndToEnd, CollageInTheChosenOrderAndTheNextWindowKeepsTheLayout) {
    std::vector<fs::path> pictures;
    // ImageMagick's "green" is half bright; "lime" is pure green.
    for (const auto& [name, colour] : {std::pair{"red", "red"}, {"green", "lime"}, {"blue", "blue"}}) {
        pictures.push_back(folder / (std::string(name) + ".png"));
        ASSERT_EQ(runToEnd("convert", {"-size", "64x64", QStringLiteral("xc:") + colour,
                                       QString::fromStdString(pictures.back().native())})
                      .status,
                  0);
    }
    ASSERT_NO_FATAL_FAILURE(edit(pictures, "Create Collage", "Convert to JPG"));
    const auto order = find("check box", "Image order", inEditor());
    ASSERT_TRUE(order);
    click(*order);
    for (int press = 0; press < 2; ++press) {
        const auto earlier = find("push button", "Move blue.png earlier", inEditor({"--enabled"}));
        ASSERT_TRUE(earlier);
        click(*earlier);
    }
    const auto columns = find("spin button", "Columns|2 columns", inEditor({"--regex"}));
    ASSERT_TRUE(columns);
    click(Control{columns->rect.adjusted(0, 0, -columns->rect.width() / 2, 0), columns->name});
    // One column more; then past the canvas to the width, one choice up.
    keys({"Up", "Tab", "Tab", "Up"});
    ASSERT_TRUE(find("combo box", "1.?024 px", inEditor({"--regex"})));
    saveScreen("editor-program-collage");
    ASSERT_TRUE(find("push button", "Create Collage", inEditor({"--enabled"})));
    const auto made = madeBy([] { keys({"Return"}); }, ".png");
    ASSERT_EQ(made.size(), 1u);
    waitUntil([&] { return identify(made[0], "%wx%h") == "1024x1024"; });
    ASSERT_EQ(identify(made[0], "%wx%h"), "1024x1024") << made[0];
    // Three columns on one row of a square: the cell centres left to right.
    const QImage collage(QString::fromStdString(made[0].native()));
    const int y = 512;
    EXPECT_EQ(collage.pixelColor(1024 / 6, y), QColor(Qt::blue));
    EXPECT_EQ(collage.pixelColor(1024 / 2, y), QColor(Qt::red));
    EXPECT_EQ(collage.pixelColor(1024 * 5 / 6, y), QColor(Qt::green));

    // The next collage window starts from that layout.
    ASSERT_TRUE(open(pictures));
    ASSERT_NO_FATAL_FAILURE(pick("Create Collage", "Convert to JPG"));
    EXPECT_TRUE(find("combo box", "1.?024 px", inEditor({"--regex"})));
    EXPECT_TRUE(find("spin button", "Columns|3 columns", inEditor({"--regex"})));
    saveScreen("editor-program-collage-again");
}

// A one-second tone of that channel layout ("mono", "stereo").
void makeTone(const fs::path& sound, const char* layout) {
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-af",
                        QStringLiteral("aformat=channel_layouts=") + layout, QString::fromStdString(sound.native())}));
    ASSERT_EQ(channelsOf(sound), QByteArray(layout) == "mono" ? 1 : 2);
}

TEST_F(EditorsEndToEnd, AudioChannelsAppliedWithReturnMakeAMonoFileStereo) {
    const fs::path sound = folder / "mono.wav";
    ASSERT_NO_FATAL_FAILURE(makeTone(sound, "mono"));
    ASSERT_NO_FATAL_FAILURE(edit({sound}, "Convert Audio Channels", "Compress"));
    ASSERT_TRUE(find("push button", "Apply", inEditor({"--enabled"})));
    saveScreen("editor-program-audio-channels");
    // Stereo is the new window's choice; Return applies it.
    const auto made = madeBy([] { keys({"Return"}); }, ".wav");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(channelsOf(made[0]), 2);
}

TEST_F(EditorsEndToEnd, AudioChannelsMakeAStereoFileMono) {
    const fs::path sound = folder / "stereo.wav";
    ASSERT_NO_FATAL_FAILURE(makeTone(sound, "stereo"));
    ASSERT_NO_FATAL_FAILURE(edit({sound}, "Convert Audio Channels", "Compress"));
    const auto apply = find("push button", "Apply", inEditor({"--enabled"}));
    ASSERT_TRUE(apply);
    // Qt names a checkable button a check box over AT-SPI.
    const auto mono = find("check box", "Mono", inEditor());
    ASSERT_TRUE(mono);
    click(*mono);
    saveScreen("editor-program-audio-channels-mono");
    const auto made = madeBy([&] { click(*apply); }, ".wav");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(channelsOf(made[0]), 1);
}

TEST_F(EditorsEndToEnd, SplitVideoCutsAtTheTypedAndEqualPoints) {
    const fs::path clip = folder / "ramp.mp4";
    ASSERT_TRUE(makeLumaRamp(clip));
    ASSERT_NO_FATAL_FAILURE(edit({clip}, "Split Video", "Trim Video"));
    const auto timeline = find("filler", "Video thumbnail timeline", inEditor());
    ASSERT_TRUE(timeline);
    ASSERT_TRUE(find("push button", "Set Splits", inEditor({"--enabled"})));
    // The strip is the timeline's lowest 44 pixels, 2 above its bottom.
    const Control strip{QRect(timeline->rect.left(), timeline->rect.top() + 94, timeline->rect.width(), 44), {}};
    drag(strip, {strip.rect.width() / 4, 0});
    // From the middle a quarter further: the playhead near 3 s.
    ASSERT_TRUE(find("label", R"(0:0(2\.[6-9]|3\.[0-3])\d)", inEditor({"--regex"})));
    saveScreen("editor-program-split-dragged");

    const auto clips = find("spin button", "2 equal clips", inEditor({"--enabled"}));
    ASSERT_TRUE(clips);
    click(*clips);
    keys({"Up"});
    const auto setSplits = find("push button", "Set Splits", inEditor({"--enabled"}));
    ASSERT_TRUE(setSplits);
    click(*setSplits);
    const auto first = find("text", "Split 1 in seconds", inEditor());
    ASSERT_TRUE(first);
    click(*first);
    keys({"ctrl+a", "1"});
    const auto create = find("push button", "Create 3 Clips", inEditor({"--enabled"}));
    ASSERT_TRUE(create);
    saveScreen("editor-program-split-rows");
    const auto parts = madeBy([&] { click(*create); }, ".mp4", 3);
    ASSERT_EQ(parts.size(), 3u);
    // Luma 2n names frame n: the cuts fall at 1 s and at 2.667 s.
    EXPECT_NEAR(lumaOf(parts[0]) / 2, 0, 0.5);
    EXPECT_NEAR(lumaOf(parts[1]) / 2, 25, 1);
    EXPECT_NEAR(lumaOf(parts[2]) / 2, 66, 1);
    EXPECT_EQ(frameCount(parts[0]) + frameCount(parts[1]) + frameCount(parts[2]), frameCount(clip));
}

TEST_F(EditorsEndToEnd, TrimAudioCutsTheSilentEnds) {
    const fs::path sound = folder / "tone.flac";
    // Silence 1 s, a tone 2 s, silence 1 s.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "aevalsrc='if(between(t,1,3),0.5*sin(2*PI*440*t),0)':d=4:s=44100",
                        QString::fromStdString(sound.native())}));
    ASSERT_NO_FATAL_FAILURE(edit({sound}, "Trim Audio"));
    const auto automatic = find("check box", "Trim silent ends automatically", inEditor({"--enabled"}));
    ASSERT_TRUE(automatic);
    click(*automatic);
    ASSERT_TRUE(find("push button", "Apply", inEditor({"--enabled"})));
    saveScreen("editor-program-trim-audio");
    const auto trimmed = madeBy([] { keys({"Return"}); }, ".flac");
    ASSERT_EQ(trimmed.size(), 1u);
    EXPECT_NEAR(durationOf(trimmed[0], "a:0"), 2.0, 0.05);
}

// The primary colour that fills most of a clip's frame at that time ("red",
// "green" or "blue"), else the frame's mean colour as identify gives it.
QString colourAt(const fs::path& clip, double seconds) {
    const test::TempDir work;
    const fs::path frame = work / "frame.png";
    if (!ffmpeg({"-ss", QString::number(seconds), "-i", QString::fromStdString(clip.native()), "-frames:v", "1",
                 QString::fromStdString(frame.native())}))
        return {};
    const QString mean = identify(frame, "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]");
    const QStringList channels = mean.split(' ');
    if (channels.size() != 3) return mean;
    const QStringList names = {"red", "green", "blue"};
    for (int strong = 0; strong < 3; ++strong) {
        bool dominates = channels[strong].toDouble() > 0.2;
        for (int other = 0; other < 3; ++other)
            if (other != strong && channels[other].toDouble() * 2 > channels[strong].toDouble()) dominates = false;
        if (dominates) return names[strong];
    }
    return mean;
}

TEST_F(EditorsEndToEnd, JoinVideosInTheChosenOrderAtTheFirstClipsSize) {
    std::vector<fs::path> clips;
    for (const auto& [name, colour, size, seconds] : {std::tuple{"red", "red", "320x180", "2"},
                                                      {"green", "lime", "180x320", "1"},
                                                      {"blue", "blue", "160x120", "1.5"}}) {
        clips.push_back(folder / (std::string(name) + ".mp4"));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                            QStringLiteral("color=%1:size=%2:rate=30:duration=%3").arg(colour, size, seconds), "-f",
                            "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:v",
                            "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                            QString::fromStdString(clips.back().native())}));
    }
    ASSERT_NO_FATAL_FAILURE(edit(clips, "Join Videos", "Convert to MOV"));
    // Blue from last to first.
    for (int press = 0; press < 2; ++press) {
        const auto earlier = find("push button", "Move blue.mp4 earlier", inEditor({"--enabled"}));
        ASSERT_TRUE(earlier);
        click(*earlier);
    }
    const auto join = find("push button", "Join Videos", inEditor({"--enabled"}));
    ASSERT_TRUE(join);
    saveScreen("editor-program-join");
    const auto joined = madeBy([&] { click(*join); }, ".mp4");
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(probe(joined[0], "v:0", "width,height"), "160,120");
    EXPECT_NEAR(durationOf(joined[0], "v:0"), 4.5, 0.05);
    EXPECT_EQ(colourAt(joined[0], 0.5), "blue");
    EXPECT_EQ(colourAt(joined[0], 2.5), "red");
    EXPECT_EQ(colourAt(joined[0], 4), "green");
}

// The hash of a file's audio packets, as ffmpeg reads them: the same for a
// copied stream.
QString audioPacketsHash(const fs::path& file) {
    return runToEnd("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file.native()), "-map", "0:a", "-c",
                               "copy", "-f", "streamhash", "-hash", "md5", "-"})
        .output.trimmed();
}

TEST_F(EditorsEndToEnd, CreateVideoFromASoundAndACoverTypedIntoTheFileDialog) {
    const fs::path sound = folder / "tone.m4a";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "aac",
                        QString::fromStdString(sound.native())}));
    const fs::path cover = folder / "cover.png";
    ASSERT_EQ(runToEnd("convert", {"-size", "800x600", "xc:white", QString::fromStdString(cover.native())}).status, 0);
    keepOriginal(cover);
    ASSERT_NO_FATAL_FAILURE(edit({sound}, "Create Video from Audio", "Compress"));
    ASSERT_TRUE(find("filler", "Choose a cover image", inEditor()));
    const auto choose = find("push button", "Choose Image…", inEditor({"--enabled"}));
    ASSERT_TRUE(choose);
    click(*choose);

    // The path typed into the dialog's name field, as a user pastes one.
    const QStringList inDialog = {"--window", "Choose a still image"};
    const auto name = find("text", "File name:?", inDialog + QStringList{"--regex"});
    ASSERT_TRUE(name);
    click(*name);
    ASSERT_EQ(runToEnd("xdotool", {"type", "--delay", "20", QString::fromStdString(cover.native())}).status, 0);
    saveScreen("editor-program-create-video-dialog");
    keys({"Return"});
    ASSERT_TRUE(find("push button", "Change Image…", inEditor({"--enabled"})));

    // Portrait by keys, with no pop-up list to wait for: the dialog gave
    // the focus back to the button that opened it, the shape comes next,
    // and Down picks the choice after "Landscape · 16:9".
    ASSERT_TRUE(find("combo box", "Video shape|Landscape · 16:9", inEditor({"--regex"})));
    keys({"Tab", "Down"});
    // The preview takes the canvas's shape: 150 × 1080 / 1920 wide.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto preview = find("filler", "Cover image preview", inEditor());
            return preview && preview->rect.width() == 84;
        },
        std::chrono::seconds(10)));
    const auto create = find("push button", "Create Video", inEditor({"--enabled"}));
    ASSERT_TRUE(create);
    saveScreen("editor-program-create-video");
    const auto made = madeBy([&] { click(*create); }, ".mp4");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(probe(made[0], "v:0", "width,height"), "1080,1920");
    EXPECT_NEAR(durationOf(made[0], "v:0"), 3, 1.0 / 30);
    EXPECT_EQ(audioPacketsHash(made[0]), audioPacketsHash(sound));
    // The 4:3 cover fitted across the width: black bands above and below.
    EXPECT_LT(lumaOf(made[0], "crop=iw:ih/4:0:0"), 20);
    EXPECT_GT(lumaOf(made[0], "crop=iw:ih/4:0:ih*3/8"), 200);
    EXPECT_LT(lumaOf(made[0], "crop=iw:ih/4:0:ih*3/4"), 20);
}

// Each editor right after it opens, with no click first: Escape closes it,
// and Return applies it once its primary button can.
TEST_F(EditorsEndToEnd, ReturnAppliesAndEscapeClosesEveryEditorRightAfterOpening) {
    const fs::path picture = folder / "picture.png";
    ASSERT_EQ(runToEnd("convert", {"-size", "320x180", "xc:teal", QString::fromStdString(picture.native())}).status,
              0);
    const fs::path other = folder / "other.png";
    ASSERT_EQ(runToEnd("convert", {"-size", "320x180", "xc:orange", QString::fromStdString(other.native())}).status,
              0);
    const fs::path clip = folder / "clip.mp4";
    const fs::path second = folder / "second.mp4";
    for (const auto& file : {clip, second})
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                            "-shortest", QString::fromStdString(file.native())}));
    const fs::path sound = folder / "tone.wav";
    ASSERT_NO_FATAL_FAILURE(makeTone(sound, "stereo"));
    const fs::path cover = folder / "cover.png";
    ASSERT_EQ(runToEnd("convert", {"-size", "64x48", "xc:white", QString::fromStdString(cover.native())}).status, 0);
    for (const auto& file : {picture, other, clip, second, sound, cover}) keepOriginal(file);

    // Split video has no split yet and create video no cover: those come
    // first, by a click and a chosen file.
    const auto setSplits = [&] {
        const auto button = find("push button", "Set Splits", inEditor({"--enabled"}));
        ASSERT_TRUE(button);
        click(*button);
    };
    const auto chooseCover = [&] {
        const auto choose = find("push button", "Choose Image…", inEditor({"--enabled"}));
        ASSERT_TRUE(choose);
        click(*choose);
        const QStringList inDialog = {"--window", "Choose a still image"};
        const auto name = find("text", "File name:?", inDialog + QStringList{"--regex"});
        ASSERT_TRUE(name);
        click(*name);
        ASSERT_EQ(runToEnd("xdotool", {"type", "--delay", "20", QString::fromStdString(cover.native())}).status, 0);
        keys({"Return"});
        ASSERT_TRUE(find("push button", "Change Image…", inEditor({"--enabled"})));
    };
    // A reorder keeps the keys working.
    const auto reorder = [&] {
        const auto earlier = find("push button", "Move second.mp4 earlier", inEditor({"--enabled"}));
        ASSERT_TRUE(earlier);
        click(*earlier);
    };
    const struct {
        QString tool;
        std::vector<fs::path> files;
        QString above;
        QString primary;
        const char* extension;
        std::size_t made;
        std::function<void()> prepare;
    } cases[] = {
        {"Crop Image", {picture}, "Convert to JPG", "Apply", ".png", 1, {}},
        {"Crop Video", {clip}, "Trim Video", "Apply", ".mp4", 1, {}},
        {"Trim Video", {clip}, {}, "Apply", ".mp4", 1, {}},
        {"Split Video", {clip}, "Trim Video", "Create 2 Clips", ".mp4", 2, setSplits},
        {"Change Video Speed", {clip}, "Trim Video", "Apply", ".mp4", 1, {}},
        {"Video Snapshots", {clip}, "Trim Video", "Save 1 Frame", ".png", 1, {}},
        {"Join Videos", {clip, second}, "Convert to MOV", "Join Videos", ".mp4", 1, reorder},
        {"Create Collage", {picture, other}, "Convert to JPG", "Create Collage", ".png", 1, {}},
        {"Trim Audio", {sound}, {}, "Apply", ".wav", 1, {}},
        {"Convert Audio Channels", {sound}, "Compress", "Apply", ".wav", 1, {}},
        {"Create Video from Audio", {sound}, "Compress", "Create Video", ".mp4", 1, chooseCover},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool.toStdString());
        ASSERT_TRUE(open(c.files));
        ASSERT_NO_FATAL_FAILURE(pick(c.tool, c.above));
        ASSERT_TRUE(waitActive(editor()));
        keys({"Escape"});
        EXPECT_TRUE(waitUntil([&] { return !windowShown(editor()); }))
            << "Escape left the editor open";

        ASSERT_TRUE(open(c.files));
        ASSERT_NO_FATAL_FAILURE(pick(c.tool, c.above));
        ASSERT_TRUE(waitActive(editor()));
        if (c.prepare) {
            ASSERT_NO_FATAL_FAILURE(c.prepare());
        }
        ASSERT_TRUE(find("push button", c.primary, inEditor({"--enabled"})));
        ASSERT_TRUE(waitActive(editor()));
        const auto made = madeBy([] { keys({"Return"}); }, c.extension, c.made);
        EXPECT_EQ(made.size(), c.made) << "Return made no " << c.extension;
        EXPECT_TRUE(waitUntil([&] { return !windowShown(editor()); }));
    }
}

// What a job could not make is refused in the open editor, which stays open
// with the sentence, and no job is queued: a video trim between two frames,
// the layout a recording has already, a crop of one pixel.
TEST_F(EditorsEndToEnd, RefusalsShowTheirSentenceInTheOpenEditor) {
    const fs::path clip = folder / "clip.mp4";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-shortest", QString::fromStdString(clip.native())}));
    const fs::path sound = folder / "duet.wav";
    ASSERT_NO_FATAL_FAILURE(makeTone(sound, "stereo"));
    const auto before = filesInFolder();
    const auto refusedWith = [&](const QString& sentence, const QString& screenshot) {
        keys({"Return"});
        EXPECT_TRUE(find("label", sentence, inEditor())) << sentence.toStdString();
        saveScreen(screenshot);
        EXPECT_TRUE(windowShown(editor()));
        keys({"Escape"});
        EXPECT_TRUE(waitUntil([&] { return !windowShown(editor()); }));
    };

    // The end handle dragged past the start: the range is 0.01 s.
    ASSERT_NO_FATAL_FAILURE(edit({clip}, "Trim Video"));
    ASSERT_TRUE(find("push button", "Apply", inEditor({"--enabled"})));
    const auto end = find("slider", "Trim end", inEditor());
    ASSERT_TRUE(end);
    drag(*end, {-480, 0});
    ASSERT_TRUE(find("label", "0:00.01 selected", inEditor()));
    refusedWith("This range is shorter than one video frame. Choose a longer range.",
                "editor-program-refused-trim-shorter-than-a-frame");

    // A stereo recording opens on Mono; choosing Stereo again is refused.
    ASSERT_NO_FATAL_FAILURE(edit({sound}, "Convert Audio Channels", "Compress"));
    ASSERT_TRUE(find("push button", "Apply", inEditor({"--enabled"})));
    ASSERT_TRUE(find("label", "This recording is stereo.", inEditor()));
    const auto stereo = find("check box", "Stereo", inEditor());
    ASSERT_TRUE(stereo);
    click(*stereo);
    refusedWith("This recording is already stereo. Choose Mono to change it.",
                "editor-program-refused-unchanged-channel-layout");

    // One pixel typed as the width and the height.
    ASSERT_NO_FATAL_FAILURE(edit({clip}, "Crop Video", "Trim Video"));
    ASSERT_TRUE(find("push button", "Apply", inEditor({"--enabled"})));
    const auto width = find("text", "Crop Width, pixels", inEditor());
    ASSERT_TRUE(width);
    click(*width);
    keys({"ctrl+a", "1", "Tab", "ctrl+a", "1", "Tab"});
    ASSERT_TRUE(find("label", "1 × 1 px", inEditor()));
    refusedWith("Video crops must be at least 2 × 2 pixels.", "editor-program-refused-one-pixel-crop");

    EXPECT_EQ(filesInFolder(), before) << "a refused editor made a file";
}

}  // namespace
}  // namespace tamarindle
