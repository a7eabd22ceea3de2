// What assistive technologies read of the editors' sliders: values, ranges
// and steps in the units the sliders' names and labels say, never in the
// sliders' internal steps; a value they set is taken in that unit.
#include <functional>

#include <QAccessible>
#include <QSlider>
#include <gtest/gtest.h>

#include "app/editor/panels/CropControls.h"
#include "app/editor/panels/CropPanel.h"
#include "app/editor/panels/PlayheadRow.h"
#include "app/editor/panels/SnapshotsPanel.h"
#include "app/editor/panels/SpeedPanel.h"
#include "app/editor/panels/SpeedSlider.h"
#include "tests/app/editor/panels/PanelFixture.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::ShownPanel;

// One slider as a screen reader would get it. The tests also build the expected side by position,
// so the order of the fields matters: name, value, minimum, maximum, step, then the spoken value.
struct Reading {
    QString name;
    double value, minimum, maximum, step;
    QString valueText;
};

// Goes through the accessible interface and not QSlider::value(), which would give the internal
// step and hide a missing conversion.
Reading read(QSlider* slider) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(slider);
    EXPECT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    QAccessibleValueInterface* value = accessible->valueInterface();
    EXPECT_NE(value, nullptr);
    return {accessible->text(QAccessible::Name), value->currentValue().toDouble(), value->minimumValue().toDouble(),
            value->maximumValue().toDouble(), value->minimumStepSize().toDouble(),
            accessible->text(QAccessible::Value)};
}

// Writes the way an assistive tool does, in the unit that read() reports, then settles so that
// callers can check the model and labels straight away.
void set(QSlider* slider, double value) {
    QAccessible::queryAccessibleInterface(slider)->valueInterface()->setCurrentValue(value);
    test::settle();
}

// The numbers are compared with a few rounding units of tolerance, since a step count scaled to
// seconds or percent need not hit the decimal literal exactly.
void expectReading(const Reading& found, const Reading& expected) {
    EXPECT_EQ(found.name, expected.name);
    EXPECT_DOUBLE_EQ(found.value, expected.value);
    EXPECT_DOUBLE_EQ(found.minimum, expected.minimum);
    EXPECT_DOUBLE_EQ(found.maximum, expected.maximum);
    EXPECT_DOUBLE_EQ(found.step, expected.step);
    EXPECT_EQ(found.valueText, expected.valueText);
}

TEST(EditorSliders, SpeedReadsInTimes) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::changeVideoSpeed, "clip.mp4", test::videoDetails(4, 25));
    ShownPanel<SpeedPanel> shown(model);
    model.playAtSpeed(1.25);
    test::settle();
    // Internally 1.25× is tick 5 of 16, each worth 0.25; a reading of 5 here would mean the tick
    // leaked out.
    expectReading(read(shown.panel->slider()), {"Playback speed", 1.25, 0.25, 4, 0.25, "1.25×"});
    set(shown.panel->slider(), 2.5);
    EXPECT_DOUBLE_EQ(model.options().speed, 2.5);
    EXPECT_EQ(shown.panel->speedLabel()->text(), "2.5×");
}

TEST(EditorSliders, PlayheadReadsInSeconds) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::videoSnapshots, "clip.mp4", test::videoDetails(10, 25));
    ShownPanel<SnapshotsPanel> shown(model);
    model.loadFrame(3.5);
    test::settle();
    QSlider* slider = shown.panel->playhead()->slider();
    // The maximum is the last frame's time: 10 s less one frame at 25 fps, 10 - 0.04 = 9.96.
    expectReading(read(slider), {"Playhead position in seconds", 3.5, 0, 9.96, 0.001, "3.5 s"});
    set(slider, 2.25);
    EXPECT_DOUBLE_EQ(model.position(), 2.25);
    // The request for a still waits behind a timer, so the wait has to be fired before the
    // recorded frames are looked at.
    EXPECT_TRUE(harness.fireFrameWait());
    ASSERT_FALSE(harness.work->frames.empty());
    EXPECT_DOUBLE_EQ(harness.work->frames.back().input.time, 2.25);
}

TEST(EditorSliders, CropReadsInPercent) {
    EditorHarness harness;
    EditorLoadResult result;
    result.pictures = {test::pngBytes(640, 360)};
    result.displayWidth = 1920;
    result.displayHeight = 1080;
    EditorModel& model = harness.openLoaded(ToolKind::cropImage, {"photo.png"}, result);
    ShownPanel<CropPanel> shown(model);
    // The model keeps the crop as fractions of the picture, so 0.5 and 0.75 must be read as 50 and
    // 75, whatever the picture's size in pixels.
    model.writeOption(&ToolOptions::crop, Rect{0, 0, 0.5, 0.75});
    test::settle();
    expectReading(read(shown.panel->controls()->widthSlider()), {"Crop width", 50, 1, 100, 0.1, "50%"});
    expectReading(read(shown.panel->controls()->heightSlider()), {"Crop height", 75, 1, 100, 0.1, "75%"});
    set(shown.panel->controls()->widthSlider(), 25);
    // The way back divides by 100: 25 percent is stored as 0.25.
    EXPECT_DOUBLE_EQ(model.options().crop.width, 0.25);
}

}  // namespace
}  // namespace tamarindle
