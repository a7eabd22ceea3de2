#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "app/editor/AudioTrimStripGeometry.h"
#include "app/editor/TrimHandleLogic.h"
#include "app/editor/TrimTimelineGeometry.h"

namespace tamarindle {
namespace {

void expectSpan(const QRectF& rect, double left, double right) {
    EXPECT_DOUBLE_EQ(rect.left(), left);
    EXPECT_DOUBLE_EQ(rect.right(), right);
}

TEST(TrimTimelineGeometry, PlacesHandlesOutlineAndDimmingAroundTheRange) {
    const TrimTimelineGeometry g(428, 100, 25, 75, 50, false);
    EXPECT_DOUBLE_EQ(g.track, 400);
    EXPECT_DOUBLE_EQ(g.height, 88);
    expectSpan(g.startHandle, 100, 114);
    expectSpan(g.endHandle, 314, 328);
    expectSpan(g.outline, 100, 328);
    EXPECT_DOUBLE_EQ(g.outline.top(), 1.5);
    EXPECT_DOUBLE_EQ(g.outline.height(), 85);
    expectSpan(g.leftDim, 0, 100);
    expectSpan(g.rightDim, 328, 428);
    expectSpan(g.playhead, 214, 215);
    EXPECT_DOUBLE_EQ(g.playhead.height(), 82);
    EXPECT_DOUBLE_EQ(g.secondsPerPoint(), 0.25);
    // The handles' inner edges lie on their times.
    EXPECT_DOUBLE_EQ(g.startHandle.right(), g.x(25));
    EXPECT_DOUBLE_EQ(g.endHandle.left(), g.x(75));
    // A press at the track's left end asks for 0; the model clamps it.
    EXPECT_DOUBLE_EQ(g.timeAt(14), 0);
    EXPECT_DOUBLE_EQ(g.timeAt(414), 100);
}

TEST(TrimTimelineGeometry, SpansOneSecondWithoutMediaAndNeverLessThanAMillisecond) {
    const TrimTimelineGeometry audio(428, std::nullopt, 0, 0, 0, true);
    EXPECT_DOUBLE_EQ(audio.span, 1);
    EXPECT_DOUBLE_EQ(audio.height, 96);
    // An empty range at 0: the dimming is empty on the left, the outline
    // still encloses both handles.
    EXPECT_DOUBLE_EQ(audio.leftDim.width(), 0);
    expectSpan(audio.outline, 0, 28);
    EXPECT_DOUBLE_EQ(TrimTimelineGeometry(428, 0, 0, 0, 0, false).span, 0.001);
}

TEST(WaveformColumns, ScaleToTheLoudestPeakWithStubsWhereNothingSounds) {
    const double w = 480;
    const auto empty = waveformColumns({}, w);
    ASSERT_EQ(empty.size(), 96u);
    for (std::size_t i = 0; i < empty.size(); ++i) {
        EXPECT_DOUBLE_EQ(empty[i].x, w * static_cast<double>(i) / 96 + 1);
        EXPECT_DOUBLE_EQ(empty[i].halfHeight, 0.7);
    }

    // Ten entries: column i shows entry i × 10 / 96.
    const std::vector<double> ten = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    const auto columns = waveformColumns(ten, w);
    ASSERT_EQ(columns.size(), 96u);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const double entry = ten[i * 10 / 96];
        EXPECT_DOUBLE_EQ(columns[i].halfHeight, entry == 1.0 ? 38 : 38 * entry) << "column " << i;
    }

    // All silent: there is no loudest peak to scale by, so stubs, never NaN.
    for (const auto& column : waveformColumns(std::vector<double>(200, 0.0), w)) {
        EXPECT_FALSE(std::isnan(column.halfHeight));
        EXPECT_DOUBLE_EQ(column.halfHeight, 0.7);
    }
    // A quiet column keeps its stub; the loudest reaches 38.
    const auto quiet = waveformColumns({0.001, 5}, w);
    EXPECT_DOUBLE_EQ(quiet.front().halfHeight, 0.7);
    EXPECT_DOUBLE_EQ(quiet.back().halfHeight, 38);
}

TEST(AudioTrimStripGeometry, DrawsTheRangeOnTheWholeWidth) {
    const AudioTrimStripGeometry g(400, 100);
    expectSpan(g.selection(25, 75), 100, 300);
    expectSpan(g.handle(25), 95.5, 104.5);
    // An empty range still shows a one-pixel selection.
    expectSpan(g.selection(40, 40), 160, 161);
    expectSpan(g.selection(40, 30), 160, 161);
    EXPECT_DOUBLE_EQ(g.seekTime(-20), 0);
    EXPECT_DOUBLE_EQ(g.seekTime(200), 50);
    EXPECT_DOUBLE_EQ(g.seekTime(900), 100);
    EXPECT_DOUBLE_EQ(AudioTrimStripGeometry(400, std::nullopt).span, 1);
}

TEST(AudioTrimStripGeometry, DragsKeepTheGapLastAndStepsKeepTheFileLast) {
    const AudioTrimStripGeometry g(400, 100);
    const struct {
        const char* what;
        double got;
        double expected;
    } cases[] = {
        {"40 points move a handle 10 s", g.dragEnd(75, 40, 25), 85},
        {"the start 40 points left", g.dragStart(25, -40, 75), 15},
        {"the end dragged past the start", g.dragEnd(75, -300, 25), 25.01},
        {"the start dragged past the right edge", g.dragStart(25, 1000, 75), 74.99},
        {"the start dragged below 0", g.dragStart(25, -1000, 75), 0},
        {"the end dragged past the file", g.dragEnd(75, 1000, 25), 100},
        // The gap wins over 0…D in a drag: the trim tools refuse the result.
        {"a start dragged before an end at 0.005", g.dragStart(0, 0, 0.005), 0.005 - 0.01},
        // Steps keep 0…D last.
        {"decrementing the start of 0…0.005", g.stepStart(0, -1, 0.005), 0},
        {"incrementing the end at the file’s end", g.stepEnd(100, +1, 25), 100},
        {"incrementing the start", g.stepStart(25, +1, 75), 25.01},
        {"decrementing the end onto the start", g.stepEnd(25.01, -1, 25), 25.01},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.got, c.expected, 1e-9) << c.what;
}

TEST(TrimHandleLogic, ProposesPressDragAndArrowTimesWithoutClamping) {
    TrimHandleLogic handle;
    handle.value = 3;
    handle.secondsPerPoint = 0.5;
    // A bare click reports the shown time.
    EXPECT_DOUBLE_EQ(handle.press(200), 3);
    // The embedding view moves the handle meanwhile: the drag still counts
    // from the press.
    handle.value = 6;
    EXPECT_DOUBLE_EQ(handle.drag(210), 8);
    EXPECT_DOUBLE_EQ(handle.drag(180), -7);

    handle.value = 0;
    using Key = TrimHandleLogic::Key;
    EXPECT_DOUBLE_EQ(*handle.key(Key::left), -0.01);
    EXPECT_DOUBLE_EQ(*handle.key(Key::down), -0.01);
    EXPECT_DOUBLE_EQ(*handle.key(Key::right), 0.01);
    EXPECT_DOUBLE_EQ(*handle.key(Key::up), 0.01);
    EXPECT_FALSE(handle.key(Key::other));
}

}  // namespace
}  // namespace tamarindle
