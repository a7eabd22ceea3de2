#include "app/editor/panels/SplitVideoPanel.h"

#include <cmath>
#include <limits>

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/panels/PlayheadRow.h"
#include "app/editor/panels/SplitTimeline.h"
#include "tests/app/editor/EditorTestLocales.h"
#include "tests/app/editor/panels/PanelFixture.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::ShownPanel;

const QString kNotANumber = "Enter a valid time in seconds for each split.";
const QString kTooClose = "Add split points at least 0.05 seconds apart, inside the video.";

// A click as a person makes it: the button takes the focus from a field.
void click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    test::settle();
}

TEST(SplitTimelineGeometry, TheBubbleFollowsThePlayheadInsideTheTimeline) {
    const struct {
        double width;
        std::optional<double> duration;
        double position;
        double playheadX;
        double bubbleX;
    } cases[] = {
        {480, 10, 0, 0, 0},           // at the start the bubble's left edge stays at 0
        {480, 10, 5, 240, 187},       // centred on the playhead
        {480, 10, 10, 480, 374},      // at the end its right edge stays at the width
        {480, 10, 25, 480, 374},      // a time past the end is drawn at the end
        {480, 10, -1, 0, 0},
        {480, std::nullopt, 0.5, 240, 187},  // without details the timeline spans one second
        {80, 10, 5, 40, 0},           // narrower than the bubble: left edge first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const SplitTimelineGeometry g(c.width, c.duration, c.position, {});
        EXPECT_DOUBLE_EQ(g.playheadX, c.playheadX);
        EXPECT_DOUBLE_EQ(g.bubble.x(), c.bubbleX);
        EXPECT_DOUBLE_EQ(g.playheadMarker.x(), c.playheadX - 4);
        EXPECT_DOUBLE_EQ(g.playheadLine.x(), c.playheadX);
    }
    EXPECT_EQ(SplitTimelineGeometry(480, 10, 0, {}).strip, QRectF(0, 94, 480, 44));
    EXPECT_DOUBLE_EQ(SplitTimelineGeometry(480, 10, 0, {}).timeAt(120), 2.5);
    // A zero duration still spans a millisecond.
    EXPECT_DOUBLE_EQ(SplitTimelineGeometry(480, 0.0, 0, {}).span, 0.001);
}

// A taller timeline gives its still the height beyond 140, in the still's
// shape while the width allows; the bubble stands on the playhead marker
// and the strip stays at the bottom.
TEST(SplitTimelineGeometry, ATallerTimelineShowsALargerStill) {
    const SplitTimelineGeometry standard(480, 10, 5, {});
    EXPECT_EQ(standard.still, QRectF(193, 12, 94, 54));
    EXPECT_EQ(standard.bubble, QRectF(187, 6, 106, 80));

    const SplitTimelineGeometry taller(480, 10, 5, {}, 248);
    EXPECT_DOUBLE_EQ(taller.still.height(), 162);
    EXPECT_DOUBLE_EQ(taller.still.width(), 282);
    EXPECT_DOUBLE_EQ(taller.bubble.bottom(), taller.playheadMarker.top());
    EXPECT_EQ(taller.strip, QRectF(0, 202, 480, 44));

    // Too narrow for the shape: the still takes the width, less its padding.
    const SplitTimelineGeometry narrow(200, 10, 5, {}, 400);
    EXPECT_DOUBLE_EQ(narrow.still.width(), 188);
    EXPECT_NEAR(narrow.still.height(), 188 * 54.0 / 94, 1e-9);
    EXPECT_DOUBLE_EQ(narrow.bubble.x(), 0);
}

TEST(SplitTimelineGeometry, OnlySplitTimesInsideTheVideoHaveMarkers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const SplitTimelineGeometry g(400, 10, 0, {-0.5, 0, 2.5, 10, 10.5, nan, inf});
    ASSERT_EQ(g.splitMarkers.size(), 3u);
    EXPECT_EQ(g.splitMarkers[0], QRectF(0, 94, 2, 44));
    EXPECT_EQ(g.splitMarkers[1], QRectF(100, 94, 2, 44));
    EXPECT_EQ(g.splitMarkers[2], QRectF(400, 94, 2, 44));
}

TEST(SplitVideoPanelState, TitleEnablingAndMessageFollowTheRows) {
    const QString failed = "The frame could not be read.";
    const std::optional<QString> none;
    const struct {
        const char* situation;
        bool loading;
        int rows;
        std::optional<QString> validation;
        std::optional<QString> error;
        QString title;
        bool enabled;
        std::optional<QString> message;
    } cases[] = {
        {"loading", true, 2, none, none, "Create 3 Clips", false, none},
        {"loading with an error", true, 0, none, failed, "Split Video", false, failed},
        {"no rows", false, 0, none, none, "Split Video", false, none},
        {"one row", false, 1, none, none, "Create 2 Clips", true, none},
        {"valid rows", false, 3, none, none, "Create 4 Clips", true, none},
        {"not a number", false, 2, kNotANumber, none, "Create 3 Clips", false, kNotANumber},
        {"validation before error", false, 2, kTooClose, failed, "Create 3 Clips", false, kTooClose},
        {"error, rows valid", false, 2, none, failed, "Create 3 Clips", false, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        const auto state = SplitVideoPanel::stateOf(
            {.loading = c.loading, .rows = c.rows, .validationMessage = c.validation, .error = c.error});
        EXPECT_EQ(state.primaryTitle, c.title);
        EXPECT_EQ(state.primaryEnabled, c.enabled);
        EXPECT_EQ(state.message, c.message);
    }
}

struct LoadedSplit {
    explicit LoadedSplit(double duration = 10)
        : model(harness.openLoadedMedia(ToolKind::splitVideo, "clip.mp4", test::videoDetails(duration, 25))),
          shown(model) {}

    SplitVideoPanel* panel() const { return shown.panel; }
    QStringList fields() const {
        test::settle();
        QStringList texts;
        for (const auto& row : panel()->rows()) {
            EXPECT_TRUE(row.box->isVisible());
            texts << row.field->text();
        }
        return texts;
    }
    void type(int row, const QString& text) {
        QLineEdit* field = panel()->rows().at(row).field;
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        test::settle();
    }
    QString message() const { return panel()->errorLine()->isVisible() ? panel()->errorLine()->text() : QString(); }

    EditorHarness harness;
    EditorModel& model;
    ShownPanel<SplitVideoPanel> shown;
};

TEST(SplitVideoPanel, SplitsAddedAtThePlayheadAndEvenlyBecomeRows) {
    LoadedSplit s;
    auto* panel = s.panel();
    EXPECT_EQ(panel->primaryButton()->text(), "Split Video");
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    EXPECT_TRUE(s.fields().isEmpty());
    // At 0 s a split would be at the start.
    EXPECT_FALSE(panel->addSplit()->isEnabled());
    s.shown.screenshot("editor-split-no-rows");

    s.model.loadFrame(5);
    test::settle();
    ASSERT_TRUE(panel->addSplit()->isEnabled());
    click(panel->addSplit());
    EXPECT_EQ(s.fields(), QStringList({"5.000"}));
    EXPECT_EQ(panel->primaryButton()->text(), "Create 2 Clips");
    EXPECT_TRUE(panel->primaryButton()->isEnabled());
    EXPECT_EQ(panel->timeline()->shapes().splitMarkers.size(), 1u);

    // The stepper stops at 2 and 24 and names its count.
    QSpinBox* clips = panel->equalClips();
    clips->setFocus();
    QTest::keyClick(clips, Qt::Key_Down);
    EXPECT_EQ(s.model.equalClips(), 2);
    QTest::keyClick(clips, Qt::Key_Up);
    EXPECT_EQ(s.model.equalClips(), 3);
    EXPECT_EQ(clips->text(), "3 equal clips");
    EXPECT_EQ(clips->accessibleName(), "3 equal clips");
    click(panel->setSplits());
    EXPECT_EQ(s.fields(), QStringList({"3.333", "6.667"}));
    EXPECT_EQ(panel->rows()[1].field->accessibleName(), "Split 2 in seconds");
    EXPECT_EQ(panel->rows()[1].remove->accessibleName(), "Remove split 2");
    EXPECT_EQ(panel->primaryButton()->text(), "Create 3 Clips");
    s.shown.screenshot("editor-split-rows");

    // A row that is not a number has no marker and blocks creating the
    // clips; a split added here drops it.
    s.type(0, "abc");
    EXPECT_EQ(s.model.splitRows(), QStringList({"abc", "6.667"}));
    EXPECT_EQ(s.message(), kNotANumber);
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    EXPECT_EQ(panel->timeline()->shapes().splitMarkers.size(), 1u);
    s.shown.screenshot("editor-split-not-a-number");
    s.shown.pressReturn(panel->rows()[0].field);
    EXPECT_TRUE(s.harness.saved.empty());
    click(panel->addSplit());
    EXPECT_EQ(s.fields(), QStringList({"5.000", "6.667"}));
    EXPECT_EQ(s.message(), QString());

    // Past the end: no marker, and the message.
    s.type(1, "12");
    EXPECT_EQ(s.message(), kTooClose);
    EXPECT_EQ(panel->timeline()->shapes().splitMarkers.size(), 1u);

    // Removing every row takes the rows area away.
    click(panel->rows()[1].remove);
    click(panel->rows()[0].remove);
    EXPECT_TRUE(panel->rows().empty());
    EXPECT_EQ(panel->primaryButton()->text(), "Split Video");
    EXPECT_EQ(s.message(), QString());
}

TEST(SplitVideoPanel, RowsTypedOutOfOrderCreateClipsInTimeOrder) {
    // Equal splits write "%.3f" and the rows read a point, whatever the locale.
    test::underEachLocale([] {
        LoadedSplit s;
        auto* panel = s.panel();
        click(panel->setSplits());
        panel->equalClips()->setValue(4);
        click(panel->setSplits());
        ASSERT_EQ(s.fields(), QStringList({"2.500", "5.000", "7.500"}));
        s.type(0, "9");
        s.type(1, "2");
        // Spaces around the number read as the number.
        s.type(2, " 5 ");
        EXPECT_TRUE(panel->primaryButton()->isEnabled());
        EXPECT_EQ(panel->primaryButton()->text(), "Create 4 Clips");

        // The eye reads its row as the rows are read.
        click(panel->rows()[2].preview);
        EXPECT_DOUBLE_EQ(s.model.position(), 5);

        // Return in a field commits it, then creates the clips.
        s.type(0, "9.5");
        s.shown.pressReturn(panel->rows()[0].field);
        ASSERT_EQ(s.harness.saved.size(), 1u);
        EXPECT_EQ(s.harness.saved[0].second.times, (std::vector<double>{2, 5, 9.5}));
    });
}

TEST(SplitVideoPanel, AFailedSetSplitsStaysUntilTheRowsAreEdited) {
    LoadedSplit s(1);
    auto* panel = s.panel();
    s.model.loadFrame(0.5);
    test::settle();
    click(panel->addSplit());
    ASSERT_EQ(s.fields(), QStringList({"0.500"}));

    panel->equalClips()->setValue(24);
    click(panel->setSplits());
    test::settle();
    EXPECT_EQ(s.message(), kTooClose);
    EXPECT_EQ(s.fields(), QStringList({"0.500"}));
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    s.shown.screenshot("editor-split-failed");
    // Moving the playhead is no edit of the rows.
    click(panel->playhead()->nextFrame());
    EXPECT_EQ(s.message(), kTooClose);

    // Typing into a row is the way on, without losing the rows.
    s.type(0, "0.4");
    EXPECT_EQ(s.message(), QString());
    EXPECT_TRUE(panel->primaryButton()->isEnabled());
    EXPECT_EQ(s.fields(), QStringList({"0.4"}));
}

TEST(SplitVideoPanel, DraggingOverTheStripLoadsTheFrameThere) {
    LoadedSplit s;
    SplitTimeline* timeline = s.panel()->timeline();
    QWidget* strip = timeline->scrubArea();
    const double width = strip->width();
    ASSERT_GT(width, 300);
    EXPECT_EQ(strip->geometry(), QRect(0, 94, timeline->width(), 44));

    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(static_cast<int>(width / 2), 20));
    EXPECT_NEAR(s.model.position(), 10 * std::floor(width / 2) / width, 1e-9);
    QMouseEvent move(QEvent::MouseMove, QPointF(width - 1, 20), strip->mapToGlobal(QPointF(width - 1, 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    // The playhead and the bubble follow at once; the bubble stays inside.
    EXPECT_NEAR(s.model.position(), s.model.lastFrameTime(), 1e-9);
    EXPECT_EQ(timeline->shapes().bubble.right(), timeline->width());
    EXPECT_FALSE(timeline->showsStill());
    s.harness.fireFrameWait();
    ASSERT_FALSE(s.harness.work->frames.empty());
    s.harness.work->frames.back().answer(test::pngBytes(160, 90));
    test::settle();
    EXPECT_TRUE(timeline->showsStill());
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(static_cast<int>(width - 1), 20));
    s.shown.screenshot("editor-split-scrubbed");
}

// Each action on the rows is one undo step; undo goes back one action at a
// time, the fields following.
TEST(SplitVideoPanel, EachActionOnTheRowsIsOneUndoStep) {
    LoadedSplit s;
    auto* panel = s.panel();
    int cancels = 0;
    s.model.setOnCancel([&] { ++cancels; });
    std::vector<QStringList> states{s.model.splitRows()};
    const auto done = [&](const char* action) {
        SCOPED_TRACE(action);
        states.push_back(s.model.splitRows());
        EXPECT_EQ(s.harness.undo.count(), int(states.size()) - 1);
    };

    s.model.loadFrame(2);
    test::settle();
    click(panel->addSplit());
    done("Add Split Here at 2 s");
    s.model.loadFrame(7);
    test::settle();
    click(panel->addSplit());
    done("Add Split Here at 7 s");
    EXPECT_EQ(states.back(), QStringList({"2.000", "7.000"}));

    // A typed time: one step for all its keystrokes. Escape leaves the
    // field, which commits it, and keeps the editor open.
    s.type(1, "8.25");
    ASSERT_TRUE(panel->rows()[1].field->hasFocus());
    QTest::keyClick(panel->rows()[1].field, Qt::Key_Escape);
    test::settle();
    EXPECT_FALSE(panel->rows()[1].field->hasFocus());
    EXPECT_EQ(cancels, 0);
    done("a typed time");
    EXPECT_EQ(states.back(), QStringList({"2.000", "8.25"}));

    click(panel->rows()[0].remove);
    done("the trash button");
    EXPECT_EQ(states.back(), QStringList({"8.25"}));

    panel->equalClips()->setValue(3);
    click(panel->setSplits());
    done("Set Splits");
    EXPECT_EQ(states.back(), QStringList({"3.333", "6.667"}));

    for (std::size_t step = states.size() - 1; step > 0; --step) {
        s.harness.undo.undo();
        EXPECT_EQ(s.model.splitRows(), states[step - 1]) << "undo of action " << step;
        EXPECT_EQ(s.fields(), states[step - 1]);
    }
    EXPECT_FALSE(s.harness.undo.canUndo());
    EXPECT_EQ(panel->primaryButton()->text(), "Split Video");
    for (std::size_t step = 1; step < states.size(); ++step) {
        s.harness.undo.redo();
        EXPECT_EQ(s.fields(), states[step]) << "redo of action " << step;
    }

    // Away from a field, Escape closes the editor as before.
    s.shown.pressEscape();
    EXPECT_EQ(cancels, 1);
}

// "Set Splits" replaces the splits placed by hand: one undo gives them back.
TEST(SplitVideoPanel, UndoOfSetSplitsGivesBackTheSplitsPlacedByHand) {
    LoadedSplit s;
    auto* panel = s.panel();
    for (const double time : {1.5, 4.0}) {
        s.model.loadFrame(time);
        test::settle();
        click(panel->addSplit());
    }
    ASSERT_EQ(s.fields(), QStringList({"1.500", "4.000"}));
    s.shown.fittedScreenshot("editor-split-placed-by-hand");

    panel->equalClips()->setValue(5);
    click(panel->setSplits());
    EXPECT_EQ(s.fields(), QStringList({"2.000", "4.000", "6.000", "8.000"}));
    s.shown.fittedScreenshot("editor-split-set-splits");

    s.harness.undo.undo();
    EXPECT_EQ(s.model.splitRows(), QStringList({"1.500", "4.000"}));
    EXPECT_EQ(s.fields(), QStringList({"1.500", "4.000"}));
    EXPECT_EQ(panel->primaryButton()->text(), "Create 3 Clips");
    EXPECT_EQ(panel->timeline()->shapes().splitMarkers.size(), 2u);
    s.shown.fittedScreenshot("editor-split-set-splits-undone");
    s.harness.undo.undo();
    EXPECT_EQ(s.fields(), QStringList({"1.500"}));

    // Applying hands over the rows shown.
    s.harness.undo.redo();
    s.shown.pressReturn();
    ASSERT_EQ(s.harness.saved.size(), 1u);
    EXPECT_EQ(s.harness.saved[0].second.times, (std::vector<double>{1.5, 4.0}));
}

// Return in a new split editor says what is missing where the messages
// show; the first split takes the message away.
TEST(SplitVideoPanel, ReturnWithoutSplitsSaysWhatIsMissing) {
    LoadedSplit s;
    auto* panel = s.panel();
    ASSERT_FALSE(panel->primaryButton()->isEnabled());
    s.shown.pressReturn();
    EXPECT_TRUE(s.harness.saved.empty());
    EXPECT_EQ(s.message(), QString::fromUtf8("Add at least one split: \u201cAdd Split Here\u201d or \u201cSet Splits\u201d."));
    s.shown.fittedScreenshot("editor-split-return-without-splits");

    click(panel->setSplits());
    EXPECT_EQ(s.message(), QString());
    EXPECT_TRUE(panel->primaryButton()->isEnabled());
}

TEST(SplitVideoPanel, WhileLoadingTheControlsWait) {
    EditorHarness harness;
    EditorModel& model = harness.open(ToolKind::splitVideo, {"clip.mp4"});
    ShownPanel<SplitVideoPanel> shown(model);
    EXPECT_FALSE(shown.panel->addSplit()->isEnabled());
    EXPECT_FALSE(shown.panel->setSplits()->isEnabled());
    EXPECT_FALSE(shown.panel->playhead()->slider()->isEnabled());
    EXPECT_FALSE(shown.panel->primaryButton()->isEnabled());
    EXPECT_FALSE(shown.panel->timeline()->showsStill());
    shown.screenshot("editor-split-loading");
}

}  // namespace
}  // namespace tamarindle
