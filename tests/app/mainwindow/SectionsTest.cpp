/*
 * Drives the Tools, Activity and Formats sections of the main window and checks what they show.
 * Most tests build a MainWindowFixture, ask it for the shown window, then use showSection to
 * switch section and get the live view back. Clicks and search text go to that view's widgets, and
 * the outcome is read from the view, from the fixture's lists of chooser requests, refusals and
 * performed actions, or from a job centre. Some updates arrive through the event loop, so those
 * checks process events or wait first. The last test lays out chips directly, without a window.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/mainwindow/ActivityView.h"
#include "app/mainwindow/EmptyStateWidget.h"
#include "app/mainwindow/FlowLayout.h"
#include "app/mainwindow/FormatRow.h"
#include "app/mainwindow/FormatsView.h"
#include "app/mainwindow/RowCard.h"
#include "app/mainwindow/SidebarModel.h"
#include "app/mainwindow/ToolTile.h"
#include "app/mainwindow/ToolsView.h"
#include "tests/app/mainwindow/MainWindowFixture.h"
#include "tests/app/shell/DelegateFixture.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

using test::MainWindowFixture;
using test::waitUntil;

// The caller names the concrete view, and the dynamic_cast checks that the section really shows
// that type. Events are processed before returning, so that work posted by the switch is done when
// the test starts reading the view.
template <typename View>
View& showSection(MainWindowFixture& fixture, MainSection section) {
    fixture.controller().show(section);
    auto* view = dynamic_cast<View*>(fixture.controller().window()->currentSectionView());
    EXPECT_NE(view, nullptr);
    QApplication::processEvents();
    return *view;
}

// Keeps the order of the tiles, so comparing the result checks their order as well as which tools
// are there.
std::vector<ToolKind> toolsOf(const std::vector<ToolTile*>& tiles) {
    std::vector<ToolKind> tools;
    for (const ToolTile* tile : tiles) tools.push_back(tile->tool());
    return tools;
}

// Looks only among the tiles now shown, so a tool that the search has filtered out is not found.
ToolTile& tileOf(ToolsView& view, ToolKind tool) {
    for (ToolTile* tile : view.shownTiles())
        if (tile->tool() == tool) return *tile;
    // An exception ends the test at once and is reported by GoogleTest as a failure, which lets
    // callers use the reference without a null check.
    throw std::out_of_range("no tile");
}

TEST(ToolsSection, ShowsEveryToolUnderItsFamilyAndSearchesFromTheToolbar) {
    MainWindowFixture fixture;
    fixture.shownWindow();
    auto& tools = showSection<ToolsView>(fixture, MainSection::tools);
    MainWindow& window = *fixture.controller().window();
    EXPECT_EQ(tools.shownHeadings(),
              (QStringList{"Any File", "Images", "Video", "Audio", "Documents", "Archives"}));
    EXPECT_EQ(tools.shownTiles().size(), 20u);
    const ToolTile& trimAudio = tileOf(tools, ToolKind::trimAudio);
    EXPECT_EQ(trimAudio.accessibleName(), "Trim Audio");
    EXPECT_EQ(trimAudio.accessibleDescription(), "Cut silence or pick a range.");
    EXPECT_GE(trimAudio.height(), ToolTile::minimumTileHeight);
    // Two tiles with different texts must come out equally wide.
    EXPECT_EQ(tileOf(tools, ToolKind::compress).width(), tileOf(tools, ToolKind::removeMetadata).width());
    QLineEdit& search = tools.searchField();
    // isVisibleTo asks whether the field would show if the toolbar did, so the answer does not
    // depend on the state of the window around it.
    EXPECT_TRUE(search.isVisibleTo(&window.toolbar()));
    EXPECT_EQ(search.placeholderText(), "Search tools");
    test::saveScreenshot(window, "main-window-tools");

    // The word is in the description of Trim Audio, "Cut silence or pick a range.", and not in its
    // title, so this match shows that descriptions are searched too. Families without a match lose
    // their heading.
    search.setText("silence");
    QApplication::processEvents();
    EXPECT_EQ(toolsOf(tools.shownTiles()), std::vector<ToolKind>{ToolKind::trimAudio});
    EXPECT_EQ(tools.shownHeadings(), QStringList{"Audio"});
    EXPECT_EQ(tools.noResults(), nullptr);
    test::saveScreenshot(window, "main-window-tools-search");

    // The query holds markup on purpose: the title must repeat it character for character, neither
    // stripped nor escaped.
    search.setText("<b>zebra</b>");
    QApplication::processEvents();
    EXPECT_TRUE(tools.shownTiles().empty());
    EXPECT_TRUE(tools.shownHeadings().isEmpty());
    ASSERT_NE(tools.noResults(), nullptr);
    EXPECT_EQ(tools.noResults()->title(), "No Results for “<b>zebra</b>”");
    test::saveScreenshot(window, "main-window-tools-no-results");

    // Another section hides the field; coming back shows every tool again.
    fixture.controller().show(MainSection::home);
    QApplication::processEvents();
    EXPECT_FALSE(search.isVisibleTo(&window.toolbar()));
    fixture.controller().show(MainSection::tools);
    // No events are processed after the switch back, so the field must be empty and all 20 tiles
    // back by the time show returns.
    EXPECT_TRUE(search.text().isEmpty());
    EXPECT_EQ(tools.shownTiles().size(), 20u);
    EXPECT_EQ(window.currentSectionView(), &tools) << "the section’s view is kept";
}

TEST(ToolsSection, AtTheWindowsMinimumSizeEveryTitleIsShownWhole) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.shownWindow();
    // Resized before the section is shown, so the tiles are laid out for the small window from the
    // start.
    window.resize(window.minimumSize());
    auto& tools = showSection<ToolsView>(fixture, MainSection::tools);
    QApplication::processEvents();
    for (ToolTile* tile : tools.shownTiles()) {
        const auto* title = tile->findChild<QLabel*>(QStringLiteral("title"));
        ASSERT_NE(title, nullptr);
        SCOPED_TRACE(title->text().toStdString());
        // What the words need, broken at spaces within the label's width,
        // is what the label has, and the tile holds the label.
        const QRect box = title->contentsRect();
        // Wrapping breaks only at spaces. A single word wider than the label makes the needed
        // width too large, while too many lines make the needed height too large, so both are
        // compared.
        const QRect needed = QFontMetrics(title->font()).boundingRect(box, Qt::TextWordWrap, title->text());
        EXPECT_LE(needed.width(), box.width());
        EXPECT_LE(needed.height(), box.height());
        // mapTo turns the label's top left corner into the tile's coordinates, which works however
        // deeply the label is nested in the tile.
        EXPECT_TRUE(tile->rect().contains(QRect(title->mapTo(tile, QPoint()), title->size())));
    }
    test::saveScreenshot(window, "main-window-tools-minimum-size");
}

// Runs one fixture through four clicks: a cancelled chooser, too few files, too many files, and a
// selection that fits. The fixture's lists grow from click to click, so each step checks the new
// size before it reads the newest entry.
TEST(ToolsSection, ATileAsksForFilesChecksThemAndStartsItsToolOrSaysWhyNot) {
    MainWindowFixture fixture;
    fixture.shownWindow();
    auto& tools = showSection<ToolsView>(fixture, MainSection::tools);
    const FileUrl clip = fixture.center.file("a.mp4");
    const FileUrl other = fixture.center.file("b.mov");

    // Cancelled: nothing.
    tileOf(tools, ToolKind::joinVideos).click();
    ASSERT_EQ(fixture.chooserRequests.size(), 1u);
    EXPECT_EQ(fixture.chooserRequests[0].title, "Join Videos");
    EXPECT_EQ(fixture.chooserRequests[0].message, "Choose two or more files.");
    EXPECT_TRUE(fixture.refusals.empty());
    EXPECT_TRUE(fixture.performed.empty());

    // One file is fewer than the two that joining needs, so the click ends in a refusal.
    fixture.chosenFiles = {clip};
    tileOf(tools, ToolKind::joinVideos).click();
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_EQ(fixture.refusals[0].message, "Join Videos can’t use this selection");
    EXPECT_EQ(fixture.refusals[0].informative, "Choose two or more files of a supported type.");

    // Both files are videos, but trimming takes one file at a time, so two are refused. This is
    // the second refusal, hence index 1.
    fixture.chosenFiles = {clip, other};
    tileOf(tools, ToolKind::trimVideo).click();
    ASSERT_EQ(fixture.refusals.size(), 2u);
    EXPECT_EQ(fixture.refusals[1].informative,
              "Choose files of a supported type. Editing tools work on one file at a time.");
    EXPECT_TRUE(fixture.performed.empty());

    // The same two files suit joining. They must be passed on in the order they were chosen.
    tileOf(tools, ToolKind::joinVideos).click();
    ASSERT_EQ(fixture.performed.size(), 1u);
    EXPECT_EQ(fixture.performed[0].files, (std::vector<FileUrl>{clip, other}));
    EXPECT_EQ(fixture.performed[0].action, WheelAction::tool(ToolKind::joinVideos));
}

TEST(ToolsSection, AToolThatNeedsOptionsOpensItsEditorAndAnotherQueuesAJob) {
    MainWindowFixture fixture;
    test::DelegateFixture delegateServices;
    // Declared after the services it is built from, so it is destroyed before them.
    AppDelegate delegate(delegateServices.services());
    // Actions now go to the delegate instead of the fixture's own list, so this test reads the
    // delegate's events and jobs rather than fixture.performed.
    fixture.perform = &MainWindowController::performWithDelegate;
    fixture.shownWindow();
    auto& tools = showSection<ToolsView>(fixture, MainSection::tools);
    // The file comes from the delegate's job centre, the one whose jobs are checked below, and not
    // from fixture.center.
    const FileUrl photo = delegateServices.jobs.file("photo.png");
    const JobCenter& jobs = *delegateServices.jobs.center;
    fixture.chosenFiles = {photo};

    // Cropping needs options, so the click opens the editor and must leave the job list empty.
    tileOf(tools, ToolKind::cropImage).click();
    EXPECT_EQ(delegateServices.events, test::Events{"editor: cropImage photo.png"});
    EXPECT_TRUE(jobs.jobs().empty());

    // The same file with a tool that needs no options becomes a job straight away.
    tileOf(tools, ToolKind::removeMetadata).click();
    ASSERT_EQ(jobs.jobs().size(), 1u);
    EXPECT_EQ(jobs.jobs().front()->action(), WheelAction::tool(ToolKind::removeMetadata));
    EXPECT_EQ(jobs.jobs().front()->sources(), std::vector<FileUrl>{photo});
}

TEST(ActivitySection, ListsJobsInProgressAndEarlierAndClearsTheFinishedOnes) {
    MainWindowFixture fixture;
    fixture.shownWindow();
    auto& activity = showSection<ActivityView>(fixture, MainSection::activity);
    MainWindow& window = *fixture.controller().window();
    QToolButton& clear = activity.clearHistoryButton();
    // The view shows one widget at a time, either the empty state or the list of jobs, so
    // currentWidget tells which it is.
    EXPECT_EQ(activity.currentWidget(), &activity.emptyState());
    EXPECT_EQ(activity.emptyState().title(), "No Activity Yet");
    EXPECT_EQ(activity.emptyState().description(),
              "Conversions and tool results appear here, so you can find them again later.");
    EXPECT_FALSE(clear.isEnabled());
    EXPECT_TRUE(clear.isVisibleTo(&window.toolbar()));
    EXPECT_EQ(clear.toolTip(), "Remove finished items from Activity. Files are not deleted.");
    test::saveScreenshot(window, "main-window-activity-empty");

    JobCenter& jobs = *fixture.center.center;
    const auto first = jobs.submit({fixture.center.file("beach.png")}, WheelAction::convert(FileFormat::jpg));
    const auto second = jobs.submit({fixture.center.file("talk.mp3")}, WheelAction::tool(ToolKind::normalizeAudio));
    // Both jobs stay in progress until the test finishes or cancels them, which keeps the checks
    // below free of races.
    ASSERT_TRUE(waitUntil([&] { return fixture.center.engine->started() == 2; }));
    EXPECT_NE(activity.currentWidget(), &activity.emptyState());
    // Newest first: the job submitted second has the upper row.
    EXPECT_EQ(activity.inProgressRows(), (std::vector<QWidget*>{activity.rowOf(second->id()), activity.rowOf(first->id())}));
    EXPECT_TRUE(activity.earlierRows().empty());
    // Clearing needs at least one finished job, and both are still running.
    EXPECT_FALSE(clear.isEnabled());

    // The finished job's row moves, the same row, to "Earlier".
    QWidget* firstRow = activity.rowOf(first->id());
    // The engine call is looked up by file name, so the test does not rely on which job started
    // first.
    fixture.center.engine->finish(fixture.center.engine->indexOf("beach.png"),
                                  ToolResult{{fixture.center.file("beach.jpg")}, {}, {}, {}});
    ASSERT_TRUE(waitUntil([&] { return !first->isActive(); }));
    EXPECT_EQ(activity.earlierRows(), std::vector<QWidget*>{firstRow});
    EXPECT_EQ(activity.inProgressRows(), std::vector<QWidget*>{activity.rowOf(second->id())});
    EXPECT_TRUE(clear.isEnabled());
    // The sidebar's badge follows at the next frame.
    const QModelIndex badge = window.sidebarModel().index(SidebarModel::rowOf(MainSection::activity));
    ASSERT_TRUE(waitUntil([&] { return badge.data(SidebarModel::BadgeRole).toInt() == 1; }));
    test::saveScreenshot(window, "main-window-activity");

    // Clearing removes the finished job from the view and from the job centre, keeps the running
    // one, and leaves the source file on disk. With nothing finished left, the button is disabled
    // again.
    clear.click();
    EXPECT_TRUE(activity.earlierRows().empty());
    EXPECT_EQ(activity.rowOf(first->id()), nullptr);
    EXPECT_EQ(jobs.jobs(), JobList{second});
    EXPECT_FALSE(clear.isEnabled());
    EXPECT_TRUE(std::filesystem::exists(fixture.center.folder / "beach.png"));

    // A cancelled job counts as finished too, so it can be cleared, and the view falls back to the
    // empty state.
    jobs.cancel(second);
    ASSERT_TRUE(waitUntil([&] { return !second->isActive(); }));
    clear.click();
    EXPECT_EQ(activity.currentWidget(), &activity.emptyState());
}

TEST(ActivitySection, ABurstOfJobsEndsWithEveryRowShownInItsPlace) {
    MainWindowFixture fixture;
    fixture.shownWindow();
    auto& activity = showSection<ActivityView>(fixture, MainSection::activity);
    JobCenter& jobs = *fixture.center.center;
    // Faster than the list lays itself out: rows made meanwhile wait, and
    // one cancelled while it waits moves on all the same.
    JobList submitted;
    for (int i = 0; i < 30; ++i) {
        const std::string name = "burst " + std::to_string(i) + ".png";
        submitted.push_back(jobs.submit({fixture.center.file(name)}, WheelAction::convert(FileFormat::jpg)));
    }
    jobs.cancel(submitted.back());
    // Lets the event loop run for a fixed time, so that the waiting rows get laid out.
    QTest::qWait(400);

    std::vector<QWidget*> expected;
    // Walks backwards because the newest job is on top, and skips the last one because it was
    // cancelled. That leaves 29 rows, from "burst 28" down to "burst 0".
    for (auto job = submitted.rbegin() + 1; job != submitted.rend(); ++job) expected.push_back(activity.rowOf((*job)->id()));
    EXPECT_EQ(activity.inProgressRows(), expected);
    EXPECT_EQ(activity.earlierRows(), std::vector<QWidget*>{activity.rowOf(submitted.back()->id())});
    for (const auto* rows : {&activity.inProgressRows(), &activity.earlierRows()}) {
        // Positions are relative to the parent, so each list starts afresh. With -1 a first row at
        // y 0 passes. A row at y 0 that is 40 high has its bottom at 39, so the next may start at
        // 40 but no higher.
        int bottom = -1;
        for (const QWidget* row : *rows) {
            EXPECT_TRUE(row->isVisible());
            EXPECT_GT(row->y(), bottom) << "rows overlap";
            bottom = row->geometry().bottom();
        }
    }
    const auto* card = activity.inProgressRows().front()->parentWidget();
    // Dividers stand only between rows: 29 rows have 28. The cast relies on the rows' parent being
    // a RowCard.
    EXPECT_EQ(static_cast<const RowCard*>(card)->dividers().size(), expected.size() - 1);
    test::saveScreenshot(*fixture.controller().window(), "main-window-activity-burst");
}

TEST(FormatsSection, ListsFormatsByCategoryAndSearchesTheirNames) {
    MainWindowFixture fixture;
    fixture.shownWindow();
    auto& formats = showSection<FormatsView>(fixture, MainSection::formats);
    MainWindow& window = *fixture.controller().window();
    EXPECT_EQ(formats.shownHeadings(), (QStringList{"Images", "Documents", "Audio", "Video", "Archives"}));
    EXPECT_EQ(formats.shownRows().size(), 29u);
    EXPECT_EQ(formats.searchField().placeholderText(), "Search formats");
    // The scroll area takes the list's height at its width once the rows
    // have been laid out.
    ASSERT_TRUE(waitUntil([&] {
        return formats.widget()->height() >= formats.widget()->heightForWidth(formats.viewport()->width());
    }));
    EXPECT_GE(formats.shownRows()[0]->height(), formats.shownRows()[0]->minimumSizeHint().height());
    test::saveScreenshot(window, "main-window-formats");

    // The text may match anywhere in a name: "mp" is found inside BMP as well as at the start of
    // MP3 and MP4. Categories without a match disappear, and the rest keep their order.
    formats.searchField().setText("mp");
    QApplication::processEvents();
    EXPECT_EQ(formats.shownHeadings(), (QStringList{"Images", "Audio", "Video"}));
    ASSERT_EQ(formats.shownRows().size(), 3u);
    EXPECT_EQ(formats.shownRows()[0]->format(), FileFormat::bmp);
    EXPECT_EQ(formats.shownRows()[1]->format(), FileFormat::mp3);
    EXPECT_EQ(formats.shownRows()[2]->format(), FileFormat::mp4);
    test::saveScreenshot(window, "main-window-formats-search");

    // The jpg format is not found by this longer spelling, and with no match both headings and
    // rows are empty.
    formats.searchField().setText("jpeg");
    QApplication::processEvents();
    EXPECT_TRUE(formats.shownHeadings().isEmpty());
    EXPECT_TRUE(formats.shownRows().empty());

    // Leaving the section and coming back empties the search and restores the full list, again
    // without processing events.
    fixture.controller().show(MainSection::tools);
    fixture.controller().show(MainSection::formats);
    EXPECT_TRUE(formats.searchField().text().isEmpty());
    EXPECT_EQ(formats.shownRows().size(), 29u);
}

// Measures the layout first and then places the chips, so that the heights promised for a width
// can be compared with real positions.
TEST(FormatsSection, ChipsWrapInANarrowRow) {
    QWidget chips;
    auto* flow = new FlowLayout(4, &chips);
    for (const char* text : {"JPG", "PNG", "WEBP", "HEIC", "AVIF", "BMP", "TIFF", "A chip far wider than the row"})
        flow->addWidget(new Chip(QString::fromUtf8(text)));
    const int oneRow = flow->sizeHint().height();
    const int chipWidth = flow->itemAt(0)->sizeHint().width();
    EXPECT_EQ(flow->heightForWidth(10000), oneRow);
    // Three chips as wide as the first need two gaps of 4 as well, 8 pixels more than this width,
    // so they cannot share a row.
    const int narrow = 3 * chipWidth;
    EXPECT_GT(flow->heightForWidth(narrow), 2 * oneRow);
    chips.resize(narrow, flow->heightForWidth(narrow));
    // The parent widget is never shown, so the layout is given its rectangle by hand.
    flow->setGeometry(chips.rect());
    const QRect wide = flow->itemAt(7)->geometry();
    EXPECT_EQ(wide.x(), 0) << "the wide chip starts its own row";
    // A chip wider than the row keeps its width and reaches past the edge instead of being
    // squeezed.
    EXPECT_GT(wide.width(), narrow);
    // QRect's right() is the last pixel inside, so 1 leads to the first pixel after the chip and 4
    // is the gap. A chip over pixels 0 to 29 puts the next one at 34.
    EXPECT_EQ(flow->itemAt(1)->geometry().x(), flow->itemAt(0)->geometry().right() + 1 + 4);
}

}  // namespace
}  // namespace tamarindle
