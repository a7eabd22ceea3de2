// Panels over the editor's real preview work (ffmpeg, ffprobe and the image
// engine) on files made here, shown offscreen as the editor window shows
// them.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/editor/BackgroundEditorWork.h"
#include "app/editor/PreviewRenderer.h"
#include "app/editor/panels/AudioChannelsPanel.h"
#include "app/editor/panels/ChannelPicker.h"
#include "app/editor/panels/CreateVideoPanel.h"
#include "app/editor/panels/JoinVideosPanel.h"
#include "app/editor/panels/OrderRows.h"
#include "core/WorkerPool.h"
#include "tests/app/editor/panels/PanelFixture.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ShownPanel;
using test::waitUntil;

// Runs the harness's model on real preview work. A test calls open(), builds the shown panel, and
// then waits in loaded() before it checks anything that depends on the files' contents.
class PanelsOnGeneratedFiles : public ::testing::Test {
protected:
    // Opens the tool over the files with the real preview work and returns
    // while they still load.
    EditorModel& open(ToolKind tool, const std::vector<fs::path>& files) {
        // Has to be in place before openFiles(), so that this load already uses the real work.
        editor.realWork = std::make_shared<BackgroundEditorWork>(PreviewRenderer(test::realHelpers), pool);
        return editor.openFiles(tool, std::vector<FileUrl>(files.begin(), files.end()));
    }
    static bool loaded(const EditorModel& model) {
        // The wait ends on failure too, so the error is checked separately. The result is false
        // for a load that times out and for one that ends with an error.
        return waitUntil([&] { return !model.loading(); }) && !model.error();
    }
    // The user picks the file as the cover through the panel's button and
    // its preview is made.
    void chooseCover(CreateVideoPanel& panel, const fs::path& file) {
        // Sets the chooser's answer before the click. The tests below click without setting it
        // when they want a cancelled chooser. The wait ends for a preview that fails as well, so
        // callers check the outcome themselves.
        editor.nextCover = FileUrl(file);
        panel.coverButton()->click();
        EXPECT_TRUE(waitUntil([&] { return !editor.model().coverLoading(); }));
    }

    // Members are destroyed in reverse order: the editor first, then the pool its work runs on,
    // then the folder object behind the files.
    test::PercentFolder media;
    WorkerPool pool{2};
    test::EditorHarness editor;
};

TEST_F(PanelsOnGeneratedFiles, SevenClipsWaitForTheirPreviewsThenScrollWithLongNamesElidedInTheMiddle) {
    // Encoded once and copied under seven names below, since the clips need to differ in name and
    // not in picture. Half a second at 10 frames a second makes five frames.
    const fs::path clip = test::makeClip(
        media / "clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=0.5", "-c:v", "libx264",
                             "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    const std::string longName = "holiday at the lake with everyone, second afternoon, long version.mp4";
    std::vector<fs::path> clips;
    for (int i = 1; i <= 6; ++i) clips.push_back(media / ("clip " + std::to_string(i) + ".mp4"));
    // Puts the long name at index 3, between clip 3 and clip 4, where rows[3] is looked up later.
    clips.insert(clips.begin() + 3, media / longName);
    for (const auto& path : clips) fs::copy_file(clip, path);

    EditorModel& model = open(ToolKind::joinVideos, clips);
    ShownPanel<JoinVideosPanel> shown(model);
    const auto& rows = shown.panel->rows()->rows();
    ASSERT_EQ(rows.size(), clips.size());
    // The disabled buttons below prove something only if the load is still running at this point,
    // so the test stops here if it is not.
    ASSERT_TRUE(model.loading());
    for (const auto& row : rows) {
        EXPECT_FALSE(row.earlier->isEnabled());
        EXPECT_FALSE(row.later->isEnabled());
    }
    EXPECT_FALSE(shown.panel->primaryButton()->isEnabled());
    shown.screenshot("editor-join-generated-loading");

    ASSERT_TRUE(loaded(model));
    EXPECT_FALSE(rows.front().earlier->isEnabled());
    EXPECT_FALSE(rows.back().later->isEnabled());
    // Covers indexes 1 to 5 of the seven rows, which have a neighbour on both sides.
    for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].earlier->isEnabled());
        EXPECT_TRUE(rows[i].later->isEnabled());
    }
    EXPECT_TRUE(shown.panel->primaryButton()->isEnabled());
    QScrollArea* scroll = shown.panel->scrollArea();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->height(), 282);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // Each row shows its clip's first frame in place of the black square.
    for (const auto& row : rows) {
        // Grabbing renders the widget itself, so the check covers what the row paints and not just
        // what the model holds.
        const QImage thumbnail = row.thumbnail->grab().toImage();
        EXPECT_NE(thumbnail.pixelColor(thumbnail.rect().center()), QColor(Qt::black));
    }

    QLabel* name = rows[3].name;
    EXPECT_EQ(name->toolTip(), QString::fromStdString(longName));
    EXPECT_TRUE(name->text().startsWith("holiday"));
    EXPECT_TRUE(name->text().endsWith("version.mp4"));
    EXPECT_TRUE(name->text().contains(QChar(0x2026)));
    // Brings the last row into view, so the screenshot shows the lower end of the list.
    scroll->ensureWidgetVisible(rows.back().row);
    shown.screenshot("editor-join-generated-seven");
}

TEST_F(PanelsOnGeneratedFiles, ACoverThatIsCancelledOrTruncatedLeavesThePreviousCover) {
    const fs::path song =
        test::makeClip(media / "song.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
    const fs::path cover = test::makeClip(
        media / "sunset.png", {"-f", "lavfi", "-i", "color=c=orange:size=320x180", "-frames:v", "1", "-update", "1"});
    // The first half of a picture: its header reads, its pixels end early.
    const auto bytes = test::pngBytes(640, 480, Qt::blue);
    // Goes into the editor's own folder, apart from the song and the good cover.
    const fs::path truncated = editor.folder.write("torn.png", bytes.substr(0, bytes.size() / 2));

    EditorModel& model = open(ToolKind::audioToVideo, {song});
    ShownPanel<CreateVideoPanel> shown(model);
    ASSERT_TRUE(loaded(model));
    CreateVideoPanel& panel = *shown.panel;

    // Cancelled before any cover: still nothing to create. The chooser opened
    // in the song's folder.
    panel.coverButton()->click();
    test::settle();
    EXPECT_EQ(editor.coverFolders, std::vector<fs::path>{song.parent_path()});
    EXPECT_FALSE(model.coverLoading());
    EXPECT_FALSE(model.options().cover);
    EXPECT_EQ(panel.coverButton()->text(), QString::fromUtf8("Choose Image…"));
    EXPECT_EQ(panel.coverBox()->accessibleName(), "Choose a cover image");
    EXPECT_FALSE(panel.primaryButton()->isEnabled());
    // A cancelled chooser must not leave an undo step behind.
    EXPECT_EQ(editor.undo.count(), 0);

    chooseCover(panel, cover);
    ASSERT_EQ(model.options().cover, FileUrl(cover));
    ASSERT_TRUE(panel.primaryButton()->isEnabled());
    // Kept as the reference picture. The later comparisons are pixel by pixel, so a cover box that
    // repainted differently after a cancel or a failure would be caught.
    const QImage shownCover = panel.coverBox()->grab().toImage();
    const int steps = editor.undo.count();

    // Cancelled with a cover: the cover, its picture and the button stay.
    panel.coverButton()->click();
    test::settle();
    EXPECT_EQ(model.options().cover, FileUrl(cover));
    EXPECT_EQ(panel.coverBox()->grab().toImage(), shownCover);
    EXPECT_EQ(panel.coverButton()->toolTip(), "sunset.png");
    EXPECT_TRUE(panel.primaryButton()->isEnabled());
    EXPECT_EQ(editor.undo.count(), steps);

    // The failed choice is reported as an error while the options, the picture and the tooltip
    // stay with sunset.png. The button goes off although a cover is still set, because of the
    // error.
    chooseCover(panel, truncated);
    // Must stop the test when there is no error, since the text is dereferenced below.
    ASSERT_TRUE(model.error().has_value());
    EXPECT_TRUE(panel.errorLine()->isVisible());
    EXPECT_EQ(panel.errorLine()->text(), *model.error());
    EXPECT_EQ(model.options().cover, FileUrl(cover));
    EXPECT_EQ(panel.coverBox()->grab().toImage(), shownCover);
    EXPECT_EQ(panel.coverButton()->text(), QString::fromUtf8("Change Image…"));
    EXPECT_EQ(panel.coverButton()->toolTip(), "sunset.png");
    EXPECT_FALSE(panel.primaryButton()->isEnabled());
    shown.screenshot("editor-create-video-truncated-cover");

    // Another shape clears the error and the kept cover can be used.
    panel.shapePicker()->setCurrentIndex(1);
    // Qt emits activated for a user's choice and not for setCurrentIndex(), so the test sends it
    // by hand to act as the user.
    emit panel.shapePicker()->activated(1);
    test::settle();
    EXPECT_FALSE(model.error());
    EXPECT_TRUE(panel.primaryButton()->isEnabled());
    shown.pressReturn();
    ASSERT_EQ(editor.saved.size(), 1u);
    // The save carries the first cover, which shows that the truncated file did not replace it in
    // the options.
    EXPECT_EQ(editor.saved[0].second.cover, FileUrl(cover));
}

TEST_F(PanelsOnGeneratedFiles, AStereoRecordingOpensOnMonoAndRefusesStereo) {
    // The sine source gives one channel, and -ac 2 turns it into the stereo file this test needs.
    const fs::path wav =
        test::makeClip(media / "duet.wav", {"-f", "lavfi", "-i", "sine=duration=0.5", "-ac", "2"});
    EditorModel& model = open(ToolKind::audioChannels, {wav});
    ShownPanel<AudioChannelsPanel> shown(model);
    ASSERT_TRUE(loaded(model));
    ASSERT_TRUE(model.media());
    EXPECT_EQ(model.media()->channels, 2);
    ChannelPicker* picker = shown.panel->picker();
    EXPECT_TRUE(picker->mono()->isChecked());
    EXPECT_TRUE(shown.panel->currentLayout()->isVisible());
    EXPECT_EQ(shown.panel->currentLayout()->text(), "This recording is stereo.");
    // Mono is already checked when the panel opens, and that starting choice must not count as an
    // edit to undo.
    EXPECT_EQ(editor.undo.count(), 0);

    // Choosing the layout the file already has is allowed as a click. It is Return that gets
    // refused: nothing is saved, the error line appears and the button goes off.
    picker->stereo()->click();
    shown.pressReturn();
    EXPECT_TRUE(editor.saved.empty());
    EXPECT_TRUE(shown.panel->errorLine()->isVisible());
    EXPECT_EQ(shown.panel->errorLine()->text(), "This recording is already stereo. Choose Mono to change it.");
    EXPECT_FALSE(shown.panel->primaryButton()->isEnabled());
    shown.screenshot("editor-audio-channels-refused-unchanged-layout");

    // Undoing the click on Stereo brings Mono back and clears the error with it. The next Return
    // then goes through and saves one channel.
    editor.undo.undo();
    test::settle();
    EXPECT_TRUE(picker->mono()->isChecked());
    EXPECT_FALSE(model.error());
    shown.pressReturn();
    ASSERT_EQ(editor.saved.size(), 1u);
    EXPECT_EQ(editor.saved[0].second.channels, 1);
}

}  // namespace
}  // namespace tamarindle
