/*
 * Checks the rules behind the standard editor panel and the canvas shapes without building a
 * widget. The rule tests pass a tool kind or plain values to functions and compare the answers
 * with expectations written out by hand, so a changed rule has to be changed here too. The canvas
 * tests cover the mapping between sizes and shapes, then write shapes into a harness model and
 * walk back through its undo stack.
 */
#include <gtest/gtest.h>

#include "app/editor/panels/CanvasShape.h"
#include "app/editor/panels/StandardPanelRules.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/app/editor/EditorTestLocales.h"

namespace tamarindle {
namespace {

namespace Rules = StandardPanelRules;
using Preview = Rules::Preview;

// The loop runs over allCases, not over the table, and expects 0 unless a row matches. A tool
// missing from the table must have no sections, so a new tool that gets some fails here until it
// has a row.
TEST(StandardPanelRules, EachToolGetsItsOwnSectionsAndNoOther) {
    const struct {
        ToolKind tool;
        unsigned sections;
    } rows[] = {
        {ToolKind::trimVideo, Rules::trimStrip | Rules::transport},
        {ToolKind::trimAudio, Rules::trimStrip | Rules::transport | Rules::silence},
        {ToolKind::changeVideoSpeed, Rules::playheadSlider | Rules::transport | Rules::speed},
        {ToolKind::videoSnapshots, Rules::playheadSlider | Rules::transport | Rules::frameTimes},
        {ToolKind::splitVideo, Rules::playheadSlider | Rules::transport | Rules::splitPoints},
        {ToolKind::joinVideos, Rules::order},
        {ToolKind::createCollage, Rules::order},
        {ToolKind::audioChannels, Rules::channels},
    };
    for (const ToolKind tool : ToolKind::allCases()) {
        unsigned expected = 0;
        for (const auto& row : rows)
            if (row.tool == tool) expected = row.sections;
        EXPECT_EQ(Rules::sections(tool), expected) << tool.rawValue();
    }
}

// For cropVideo the image wins once it is there, while compress prefers the video and shows
// nothing for an image alone. The audio tools fall back to a symbol or the cover when there is no
// video.
TEST(StandardPanelRules, ThePreviewIsTheFirstRuleThatApplies) {
    const struct {
        ToolKind tool;
        bool image, video;
        Preview preview;
    } rows[] = {
        {ToolKind::cropVideo, true, true, Preview::crop},
        {ToolKind::cropVideo, false, true, Preview::video},  // before its still frame
        {ToolKind::cropImage, false, false, Preview::none},
        {ToolKind::createCollage, false, true, Preview::collage},
        {ToolKind::trimAudio, false, true, Preview::video},
        {ToolKind::trimAudio, false, false, Preview::waveformSymbol},
        {ToolKind::audioToVideo, false, true, Preview::video},
        {ToolKind::audioToVideo, false, false, Preview::cover},
        {ToolKind::compress, true, true, Preview::video},
        {ToolKind::compress, true, false, Preview::none},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Rules::preview(row.tool, row.image, row.video), row.preview)
            << row.tool.rawValue() << " image " << row.image << " video " << row.video;
}

TEST(StandardPanelRules, FileLinePlayheadAndTexts) {
    EXPECT_EQ(Rules::fileLine({}), "0 files");
    EXPECT_EQ(Rules::fileLine({FileUrl("/in/Clip one.mov")}), "Clip one.mov");
    EXPECT_EQ(Rules::fileLine({FileUrl("/in/a.mov"), FileUrl("/in/b.mov")}), "2 files");

    EXPECT_DOUBLE_EQ(Rules::playheadMaximum(std::nullopt), 1);
    // Details with their default duration still give a maximum above zero, so the playhead keeps a
    // usable range.
    EXPECT_DOUBLE_EQ(Rules::playheadMaximum(MediaDetails{}), 0.001);
    MediaDetails media;
    media.duration = 12.5;
    EXPECT_DOUBLE_EQ(Rules::playheadMaximum(media), 12.5);

    // Numbers never go through the user's locale.
    test::underEachLocale([] {
        EXPECT_EQ(Rules::frameTimesText({}), "");
        // 0.005 sits on the rounding edge: its nearest double is slightly larger, so two decimals
        // give 0.01.
        EXPECT_EQ(Rules::frameTimesText({1.5, 4.25, 0, 0.005}), "1.50s, 4.25s, 0.00s, 0.01s");
        EXPECT_EQ(Rules::positionText(2.5), "2.50 s");
    });
}

// Reading goes by the longer side, not by an exact ratio: 1000 by 1200 is not 9:16 yet reads as
// portrait. Reading and writing are not inverses either, as 1080 by 1080 reads as square but
// square is written as 1920 by 1920.
TEST(CanvasShape, ReadsByOrientationAndWritesTheFixedSizes) {
    const struct {
        std::int64_t width, height;
        CanvasShape shape;
    } reads[] = {
        {1920, 1080, CanvasShape::landscape},
        {1080, 1920, CanvasShape::portrait},
        {1080, 1080, CanvasShape::square},
        {1000, 1200, CanvasShape::portrait},
    };
    for (const auto& row : reads) EXPECT_EQ(canvasShape(row.width, row.height), row.shape) << row.width << "x" << row.height;

    const struct {
        CanvasShape shape;
        const char* title;
        std::int64_t width, height;
    } writes[] = {
        {CanvasShape::landscape, "Landscape \u00b7 16:9", 1920, 1080},
        {CanvasShape::portrait, "Portrait \u00b7 9:16", 1080, 1920},
        {CanvasShape::square, "Square", 1920, 1920},
    };
    for (const auto& row : writes) {
        EXPECT_EQ(canvasShapeTitle(row.shape), QString::fromUtf8(row.title));
        EXPECT_EQ(canvasWrites(row.shape).width, row.width);
        EXPECT_EQ(canvasWrites(row.shape).height, row.height);
    }
}

// Width and height have to change in one step. Written separately, going from 1920 by 1080 to
// portrait would pass through 1080 by 1080, and a single undo would stop there.
TEST(CanvasShape, AChoiceIsOneUndoStep) {
    test::EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::audioToVideo, "song.m4a", MediaDetails{});
    ToolOptions options = model.options();
    options.canvasWidth = options.canvasHeight = 1920;
    model.setOptions(options);
    // Counted after the setup write, so a step added by that write does not disturb the counts
    // below.
    const int before = harness.undo.count();

    writeCanvasShape(model, CanvasShape::landscape);
    EXPECT_EQ(model.options().canvasWidth, 1920);
    EXPECT_EQ(model.options().canvasHeight, 1080);
    EXPECT_EQ(harness.undo.count(), before + 1);

    writeCanvasShape(model, CanvasShape::portrait);
    EXPECT_EQ(model.options().canvasWidth, 1080);
    EXPECT_EQ(model.options().canvasHeight, 1920);
    EXPECT_EQ(harness.undo.count(), before + 2);
    // Never a canvas nobody chose: back to landscape, then to the square.
    harness.undo.undo();
    EXPECT_EQ(model.options().canvasWidth, 1920);
    EXPECT_EQ(model.options().canvasHeight, 1080);
    harness.undo.undo();
    EXPECT_EQ(model.options().canvasWidth, 1920);
    EXPECT_EQ(model.options().canvasHeight, 1920);
}

}  // namespace
}  // namespace tamarindle
