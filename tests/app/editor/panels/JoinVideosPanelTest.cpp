/*
 * Checks the panel that puts clips in order and joins them, clicking its widgets over a harness
 * model. Most widget tests take a model whose load has finished, while the last one leaves the
 * load open to see the panel held back. The harness is made first, then the model, then the shown
 * panel built on that model. Clicks travel from the rows into the model and its undo stack, and
 * the results are read back from the rows, the model's file list and the harness's record of
 * saves.
 */
#include "app/editor/panels/JoinVideosPanel.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/editor/panels/OrderRows.h"
#include "tests/app/editor/panels/PanelFixture.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::ShownPanel;

std::vector<std::string> clipNames(int count) {
    std::vector<std::string> names;
    // Counting starts at 1, so a count of 3 gives clip1.mp4 to clip3.mp4.
    for (int i = 1; i <= count; ++i) names.push_back("clip" + std::to_string(i) + ".mp4");
    return names;
}

EditorModel& openLoadedClips(EditorHarness& harness, const std::vector<std::string>& names) {
    EditorLoadResult result;
    result.media = test::videoDetails(2, 25);
    return harness.openLoaded(ToolKind::joinVideos, names, std::move(result));
}

TEST(JoinVideosPanel, JoinNeedsALoadedErrorFreeListOfTwo) {
    // Two clips is the lowest count that passes. The loading and error rows have three clips, so
    // the flag alone must be what turns the button off.
    const struct {
        bool loading, error;
        std::size_t clips;
        bool enabled;
    } rows[] = {
        {false, false, 2, true}, {false, false, 1, false}, {true, false, 3, false},
        {false, true, 3, false}, {false, false, 0, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(JoinVideosPanel::joinEnabled(row.loading, row.error, row.clips), row.enabled)
            << row.loading << row.error << row.clips;
}

TEST(JoinVideosPanel, SixClipsStandAloneAndSevenScrollSixRowsHigh) {
    const struct {
        int clips;
        bool scrolls;
    } rows[] = {{1, false}, {2, false}, {6, false}, {7, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.clips);
        // A fresh harness for each count keeps undo steps and saves of one round out of the next.
        EditorHarness harness;
        EditorModel& model = openLoadedClips(harness, clipNames(row.clips));
        ShownPanel<JoinVideosPanel> shown(model);
        const auto& orderRows = shown.panel->rows()->rows();
        ASSERT_EQ(orderRows.size(), std::size_t(row.clips));
        EXPECT_FALSE(orderRows.front().earlier->isEnabled());
        EXPECT_FALSE(orderRows.back().later->isEnabled());
        // Skips the first and last rows, whose outer buttons are off. With seven clips it covers
        // indexes 1 to 5; with one or two clips it does not run at all.
        for (std::size_t i = 1; i + 1 < orderRows.size(); ++i) {
            EXPECT_TRUE(orderRows[i].earlier->isEnabled());
            EXPECT_TRUE(orderRows[i].later->isEnabled());
        }
        EXPECT_EQ(shown.panel->primaryButton()->isEnabled(), row.clips >= 2);
        QScrollArea* scroll = shown.panel->scrollArea();
        // Up to six rows there is no scroll area and the accessor gives null, which is why the
        // size checks below are guarded.
        EXPECT_EQ(scroll != nullptr, row.scrolls);
        EXPECT_TRUE(shown.panel->rows()->isVisible());
        // No empty list frame beside bare rows (the other scroll area is the
        // panel's column).
        for (QScrollArea* area : shown.panel->findChildren<QScrollArea*>()) {
            if (area == shown.panel->contentScroll()) continue;
            EXPECT_EQ(area->isVisible(), row.scrolls);
        }
        if (scroll) {
            EXPECT_EQ(scroll->height(), 282);
            EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
            shown.screenshot("editor-join-seven");
        }
    }
}

TEST(JoinVideosPanel, MovesChangeThePlaybackOrderEachAnUndoStep) {
    EditorHarness harness;
    const std::string longName = "a very long clip name that cannot fit in one row of the list at all.mp4";
    EditorModel& model = openLoadedClips(harness, {"red.mp4", "green.mp4", longName});
    ShownPanel<JoinVideosPanel> shown(model);
    const auto& rows = shown.panel->rows()->rows();
    QLabel* name = rows[2].name;
    EXPECT_EQ(name->toolTip(), QString::fromStdString(longName));
    // U+2026 is the ellipsis. The start and the end of the name both survive, so the cut is in the
    // middle, and the tooltip still carries the full name.
    EXPECT_TRUE(name->text().contains(QChar(0x2026)));
    EXPECT_TRUE(name->text().startsWith("a very"));
    EXPECT_TRUE(name->text().endsWith("all.mp4"));
    shown.screenshot("editor-join-ready");

    // The long name goes from third to second to first: red, green, long becomes red, long, green,
    // then long, red, green. The events are settled between clicks because the second click relies
    // on the long name now being at index 1.
    rows[2].earlier->click();
    test::settle();
    rows[1].earlier->click();
    test::settle();
    EXPECT_EQ(model.urls()[0].fileName(), longName);
    EXPECT_EQ(harness.undo.count(), 2);
    // Takes back one move, giving red, long, green. The redo below restores long, red, green, so
    // the saved list has red.mp4 at index 1.
    harness.undo.undo();
    test::settle();
    EXPECT_EQ(model.urls()[1].fileName(), longName);
    EXPECT_EQ(rows[1].name->toolTip(), QString::fromStdString(longName));
    harness.undo.redo();
    test::settle();
    shown.pressReturn();
    ASSERT_EQ(harness.saved.size(), 1u);
    EXPECT_EQ(harness.saved[0].first.at(1).fileName(), "red.mp4");
}

TEST(JoinVideosPanel, WhileLoadingNothingMovesOrJoins) {
    EditorHarness harness;
    // Opened without a load result, so the model stays loading. Three clips would be enough to
    // join and would give the middle row both moves, so loading is what holds them back.
    EditorModel& model = harness.open(ToolKind::joinVideos, clipNames(3));
    ShownPanel<JoinVideosPanel> shown(model);
    for (const auto& row : shown.panel->rows()->rows()) {
        EXPECT_FALSE(row.earlier->isEnabled());
        EXPECT_FALSE(row.later->isEnabled());
    }
    EXPECT_FALSE(shown.panel->primaryButton()->isEnabled());
    shown.screenshot("editor-join-loading");
}

}  // namespace
}  // namespace tamarindle
