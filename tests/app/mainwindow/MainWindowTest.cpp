/*
 * Drives a real main window, with its controller and menu bar, over an engine that finishes a job
 * only when the test says so. Each test gets its window from the fixture's shownWindow(), acts
 * through the sidebar, menu, drops, buttons or preferences, and reads the result from the window's
 * model or its widgets. What follows at a later frame or by animation is polled with waitUntil()
 * or given a round of processEvents(). The row factory is shared by the whole process, so a test
 * that sets one clears it again before its fixture goes.
 */
#include "app/mainwindow/MainWindow.h"
#include "app/mainwindow/RowCard.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/mainwindow/DropZone.h"
#include "app/mainwindow/GestureHint.h"
#include "app/mainwindow/HomeView.h"
#include "app/mainwindow/JobActivityRow.h"
#include "app/mainwindow/JobRowFactory.h"
#include "app/mainwindow/SidebarModel.h"
#include "app/mainwindow/TileButton.h"
#include "app/shell/MainMenu.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/PetalMark.h"
#include "tests/app/mainwindow/MainWindowFixture.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

using test::MainWindowFixture;
using test::waitUntil;

// The caller owns the result and must keep it alive while it sends drag events, since those hold
// only a pointer to it. Raw bytes are used so that a test decides the exact list, with a CRLF
// after each address.
QMimeData* uriList(const QByteArray& bytes) {
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), bytes);
    return data;
}

// Sends a whole drag to the widget: enter, a move, then the drop. What the
// drop ended as, and whether it was taken.
struct DragOutcome {
    bool entered;
    bool dropped;
    Qt::DropAction action;
};
// The events go straight to the widget, with no system drag behind them. The drop is sent even if
// the enter was refused, so a refusal has to show in both flags. The action is read after
// delivery, when the widget has had its chance to replace the proposed one.
DragOutcome dragOnto(QWidget& widget, const QMimeData& data, Qt::DropActions offered,
                     Qt::KeyboardModifiers keys = Qt::NoModifier) {
    const QPoint at = widget.rect().center();
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(&widget, &enter);
    QDragMoveEvent move(at + QPoint(1, 1), offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(&widget, &move);
    QDropEvent drop(QPointF(at + QPoint(1, 1)), offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(&widget, &drop);
    return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

TEST(MainWindow, FirstShowOpensHomeCentredAtItsDefaultSizeThenKeepsItsPlace) {
    MainWindowFixture fixture;
    MainWindowController& controller = fixture.controller();
    // The controller makes its window at the first show, so until then there is none.
    EXPECT_EQ(controller.window(), nullptr);
    MainWindow& window = fixture.shownWindow();
    EXPECT_EQ(window.model().section(), MainSection::home);
    EXPECT_EQ(window.windowTitle(), "Tamarindle");
    // The content below the menu bar and the toolbar.
    EXPECT_EQ(window.centralWidget()->size(), QSize(900, 600));
    EXPECT_EQ(window.minimumSize(), QSize(720, 480));
    // The window is centred by its outer frame in the part of the screen that panels leave free.
    // Two pixels of slack allow for rounding when a size is odd.
    const QRect screen = window.screen()->availableGeometry();
    EXPECT_NEAR(window.frameGeometry().center().x(), screen.center().x(), 2);
    EXPECT_NEAR(window.frameGeometry().center().y(), screen.center().y(), 2);
    EXPECT_EQ(fixture.presence.trackedWindows(), std::vector<QWidget*>{&window});

    controller.show(MainSection::activity);
    EXPECT_EQ(window.windowTitle(), "Activity — Tamarindle");
    EXPECT_EQ(window.sidebar().currentIndex().row(), SidebarModel::rowOf(MainSection::activity));
    // A show without a section keeps the current one, here Activity, and doesn't go back to Home.
    controller.show(std::nullopt);
    EXPECT_EQ(window.model().section(), MainSection::activity);

    // Closing only hides the window. The next show brings back the same object at 1000×700 and
    // (40, 30), where a newly made one would be centred at the default size.
    window.move(40, 30);
    window.resize(1000, 700);
    window.close();
    EXPECT_FALSE(window.isVisible());
    controller.show(std::nullopt);
    EXPECT_EQ(controller.window(), &window);
    EXPECT_EQ(window.size(), QSize(1000, 700));
    EXPECT_EQ(window.pos(), QPoint(40, 30));
    // The frame outlives the process in the settings store.
    EXPECT_TRUE(fixture.center.preferences.store().data("window.MainWindow"));
}

TEST(MainWindow, ASavedFrameIsRestoredInsteadOfCentring) {
    QByteArray saved;
    {
        MainWindowFixture earlier;
        MainWindow& window = earlier.shownWindow();
        window.setGeometry(60, 50, 820, 540);
        window.close();
        saved = *earlier.center.preferences.store().data("window.MainWindow");
    }
    MainWindowFixture fixture;
    // The bytes must be in the store before shownWindow(), because the first show makes the window
    // and places it. The size of 820×540 lies above the 720×480 minimum, so no limit changes it on
    // the way back.
    fixture.center.preferences.store().setData("window.MainWindow", saved);
    MainWindow& window = fixture.shownWindow();
    EXPECT_EQ(window.geometry(), QRect(60, 50, 820, 540));
}

TEST(MainWindow, SidebarAndMenuCommandsShareTheSection) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.shownWindow();
    // Here the sidebar leads and the model and title follow; further down the controller leads and
    // the sidebar follows. Rows are found with rowOf(), so the test doesn't depend on where a
    // section stands in the list.
    window.sidebar().setCurrentIndex(window.sidebarModel().index(SidebarModel::rowOf(MainSection::formats)));
    EXPECT_EQ(window.model().section(), MainSection::formats);
    EXPECT_EQ(window.windowTitle(), "Formats — Tamarindle");
    fixture.controller().show(MainSection::tools);
    EXPECT_EQ(window.sidebar().currentIndex().row(), SidebarModel::rowOf(MainSection::tools));
    EXPECT_NE(window.currentSectionView(), &window.home());
    fixture.controller().show(MainSection::home);
    EXPECT_EQ(window.currentSectionView(), &window.home());
}

TEST(MainWindow, ShowSidebarHidesAndShowsTheSidebar) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.shownWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAction* toggle = fixture.menu().action(MenuCommand::toggleSidebar);
    // validate() brings the enabled state of the commands up to date. It runs once the window is
    // active, so the command is checked in the state a user would find it in.
    fixture.menu().validate();
    ASSERT_TRUE(toggle->isEnabled());
    toggle->trigger();
    EXPECT_FALSE(window.isSidebarShown());
    EXPECT_FALSE(window.sidebar().isVisible());
    // The section takes the sidebar's room.
    EXPECT_TRUE(waitUntil([&] { return window.currentSectionView()->mapTo(&window, QPoint()).x() < 20; }));
    test::saveScreenshot(window, QStringLiteral("main-window-without-sidebar"));
    toggle->trigger();
    EXPECT_TRUE(window.isSidebarShown());
    EXPECT_TRUE(window.sidebar().isVisible());
}

TEST(MainWindow, TheWindowMenuNamesTheMainWindowOnce) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.shownWindow();
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("General — Tamarindle Settings"));
    settings.show();
    // The settings window is tracked in the same way as the main window, which already is since
    // its first show. The menu must list the first by its title after the fixed entries without
    // adding the second again.
    fixture.presence.track(&settings);
    QMenu* menu = nullptr;
    for (QAction* entry : window.menuBar()->actions())
        if (entry->text() == "Window") menu = entry->menu();
    ASSERT_TRUE(menu);
    // The menu is never opened here, so the signal is sent by hand to make it fill in its list of
    // windows before the entries are read.
    emit menu->aboutToShow();
    QStringList titles;
    for (QAction* entry : menu->actions())
        if (!entry->isSeparator()) titles.append(entry->text());
    EXPECT_EQ(titles, QStringList({"Minimize", "Zoom", "Tamarindle", "Bring All to Front",
                                   "General — Tamarindle Settings"}));
}

TEST(MainWindow, DropsAreTakenAsCopiesAndOnlyFilesReachThePicker) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.shownWindow();
    MainWindowModel& model = window.model();
    std::unique_ptr<QMimeData> link(uriList("https://example.com/a.png\r\n"));
    std::unique_ptr<QMimeData> mixed(
        uriList("file:///tmp/one.png\r\nhttps://example.com/a.png\r\nfile:///tmp/two.png\r\n"));

    // A web link alone is taken and forgotten.
    const DragOutcome linkOnWindow = dragOnto(window, *link, Qt::CopyAction | Qt::MoveAction);
    EXPECT_TRUE(linkOnWindow.dropped);
    EXPECT_EQ(model.pickerSelection(), std::nullopt);

    // Move only: refused, on the window and on the zone.
    for (QWidget* target : {static_cast<QWidget*>(&window), static_cast<QWidget*>(&window.home().dropZone())}) {
        const DragOutcome refused = dragOnto(*target, *mixed, Qt::MoveAction);
        EXPECT_FALSE(refused.entered);
        EXPECT_FALSE(refused.dropped);
        EXPECT_EQ(model.pickerSelection(), std::nullopt);
    }

    // Copy or move with Shift held (a move proposed) ends as a copy.
    for (QWidget* target : {static_cast<QWidget*>(&window), static_cast<QWidget*>(&window.home().dropZone())}) {
        // The request is cleared before each round; otherwise the one made by the drop on the
        // window would satisfy the checks for the zone. In both rounds the web link between the
        // two files is left out and the files keep their order.
        model.setPickerSelection(std::nullopt);
        const DragOutcome taken = dragOnto(*target, *mixed, Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier);
        EXPECT_TRUE(taken.dropped);
        EXPECT_EQ(taken.action, Qt::CopyAction);
        ASSERT_TRUE(model.pickerSelection());
        EXPECT_EQ(model.pickerSelection()->urls, (std::vector<FileUrl>{FileUrl("/tmp/one.png"), FileUrl("/tmp/two.png")}));
        ASSERT_TRUE(waitUntil([&] { return window.picker() && window.picker()->isVisible(); }));
    }
}

TEST(MainWindow, FilesHoveringOverTheZoneTurnTheLogoWithASpring) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.shownWindow();
    DropZone& zone = window.home().dropZone();
    std::unique_ptr<QMimeData> files(uriList("file:///tmp/a.png\r\n"));
    // An enter without a drop leaves the files hovering, which is the state that turns the logo.
    // The events borrow the data, so it is held until the end of the test.
    QDragEnterEvent enter(zone.rect().center(), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    EXPECT_TRUE(zone.isTargeted());
    test::saveScreenshot(window, "main-window-home-targeted-start");
    // The springy turn overshoots 36° before it settles there.
    qreal most = 0;
    // The condition also takes the samples: each poll records the largest angle so far. Being
    // close to 36° isn't enough to stop, as 35.96° on the way up is within 0.05 too; the peak must
    // also have passed the target.
    ASSERT_TRUE(waitUntil([&] {
        most = std::max(most, zone.mark().spin());
        return std::abs(zone.mark().spin() - DropZone::targetedSpin) < 0.05 && most > DropZone::targetedSpin;
    }));
    EXPECT_GT(most, DropZone::targetedSpin + 1);
    test::saveScreenshot(window, "main-window-home-targeted");
    QDragLeaveEvent leave;
    QApplication::sendEvent(&zone, &leave);
    EXPECT_FALSE(zone.isTargeted());
    ASSERT_TRUE(waitUntil([&] { return std::abs(zone.mark().spin()) < 0.05; }));
}

TEST(MainWindow, CtrlOIsTheMenusAndEveryButtonRunsTheSameChooser) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.shownWindow();
    // Shortcuts work only in the active window, so the key press below has to wait for the
    // activation.
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    const QAction& menuItem = *fixture.menu().action(MenuCommand::chooseFiles);
    EXPECT_EQ(menuItem.shortcut(), QKeySequence(QKeySequence::Open));
    // The actions are compared by address, so another item with the same text or shortcut wouldn't
    // count.
    const auto inFileMenu = [&] {
        for (const QAction* menu : window.menuBar()->actions())
            if (menu->menu() && menu->text() == "File") return menu->menu()->actions().contains(&menuItem);
        return false;
    };
    EXPECT_TRUE(inFileMenu());
    // The menu bar's item and the window's copy of it are one action: Ctrl+O
    // runs the chooser once.
    QTest::keyClick(&window.home(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(fixture.chooserRuns, 1);

    // Two actions with the same shortcut in one window would make it ambiguous, and Qt would then
    // run neither. The toolbar's action therefore has none and only names the keys in its tooltip.
    EXPECT_TRUE(window.chooseFilesAction().shortcut().isEmpty());
    EXPECT_EQ(window.chooseFilesAction().toolTip(), "Choose files to convert (Ctrl+O)");
    window.chooseFilesAction().trigger();
    EXPECT_EQ(fixture.chooserRuns, 2);
    window.home().dropZone().chooseButton().click();
    EXPECT_EQ(fixture.chooserRuns, 3);
    EXPECT_EQ(window.home().dropZone().chooseButton().text(), "Choose Files…");
    // Choosing nothing changes nothing.
    EXPECT_EQ(window.model().pickerSelection(), std::nullopt);

    // Files chosen while the window is closed bring it back on the section it
    // showed, with their picker.
    fixture.controller().show(MainSection::formats);
    window.close();
    fixture.filesToChoose = {FileUrl("/photos/a.png"), FileUrl("/photos/b.png")};
    fixture.menu().presentFileChooser();
    EXPECT_EQ(fixture.chooserRuns, 4);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.model().section(), MainSection::formats);
    ASSERT_TRUE(waitUntil([&] { return window.picker() && window.picker()->isVisible(); }));
    ASSERT_TRUE(window.model().pickerSelection());
    EXPECT_EQ(window.model().pickerSelection()->urls, fixture.filesToChoose);
}

TEST(MainWindow, HomeShowsTheZoneTheDownloadCardAndTheNewestFourJobs) {
    MainWindowFixture fixture;
    // These rows are plain labels with the job's subtitle, which for a single file is its name, so
    // the list can be compared as text. The factory is set before the window is made, so no row is
    // built without it.
    JobRowFactory::setFactory([](const std::shared_ptr<Job>& job) {
        auto* row = new QLabel(job->subtitle());
        row->setObjectName(QStringLiteral("row"));
        return row;
    });
    MainWindow& window = fixture.shownWindow();
    HomeView& home = window.home();
    EXPECT_FALSE(home.recentBlock().isVisibleTo(&home));
    const auto labelTexts = [&] {
        QStringList texts;
        for (const QLabel* label : home.findChildren<QLabel*>()) texts << label->text();
        return texts;
    };
    for (const char* text : {"Drop files to convert", "Images, video, audio, PDFs and archives. Originals are never "
                             "changed.", "Download from Link", "YouTube, X, TikTok and Instagram → MP3 or MP4"})
        EXPECT_TRUE(labelTexts().contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(home.dropZone().accessibleName(), "Drop zone. Drop files here or choose files.");
    QApplication::processEvents();  // the scroll area settles its bars
    test::saveScreenshot(window, "main-window-home");

    home.downloadCard().click();
    EXPECT_EQ(fixture.downloadWindowOpens, 1);

    JobCenter& jobs = *fixture.center.center;
    const auto rows = [&] { return home.findChildren<QLabel*>(QStringLiteral("row")); };
    const auto dividers = [&] {
        QApplication::processEvents();  // the card lays its rows out
        return home.findChild<RowCard*>()->dividers().size();
    };
    // The order comes from the card's own list of rows, since findChildren() says nothing about
    // the order on screen.
    const auto shown = [&] {
        QStringList texts;
        for (const QWidget* row : home.findChild<RowCard*>()->rows()) texts << qobject_cast<const QLabel*>(row)->text();
        return texts;
    };
    // The rows follow the jobs at the next frame.
    jobs.submit({fixture.center.file("first.png")}, WheelAction::convert(FileFormat::jpg));
    ASSERT_TRUE(waitUntil([&] { return shown() == QStringList{"first.png"}; }));
    EXPECT_TRUE(home.recentBlock().isVisibleTo(&home));
    EXPECT_EQ(rows().size(), 1);
    EXPECT_EQ(dividers(), 0u);
    for (const char* name : {"2.png", "3.png", "4.png", "5.png", "sixth.png"})
        jobs.submit({fixture.center.file(name)}, WheelAction::convert(FileFormat::jpg));
    // Of the six jobs the newest four remain, newest first, and first.png and 2.png drop out.
    ASSERT_TRUE(waitUntil([&] { return shown() == QStringList{"sixth.png", "5.png", "4.png", "3.png"}; }))
        << shown().join(u',').toStdString();
    // Counting the labels under Home shows that the rows of dropped jobs are gone and not just
    // left out of the card's list. Four rows have three dividers between them.
    EXPECT_EQ(rows().size(), 4);
    EXPECT_EQ(dividers(), 3u);
    JobRowFactory::setFactory(nullptr);

    home.seeAllButton().click();
    EXPECT_EQ(window.model().section(), MainSection::activity);
}

// At the window's default size Home shows the newest result row whole, its
// buttons where a click reaches them, without scrolling.
TEST(MainWindow, HomeShowsTheNewestResultRowWholeAtTheDefaultSize) {
    MainWindowFixture fixture;
    JobCenter& jobs = *fixture.center.center;
    // The factory holds a reference to this fixture's job center, so it has to be cleared while
    // the fixture still exists.
    JobRowFactory::setFactory(
        [&jobs](const std::shared_ptr<Job>& job) {
            return new JobActivityRow(job, JobActivityRow::standardServices(jobs));
        },
        &JobActivityRow::takeOver);
    const auto job = jobs.submit({fixture.center.file("beach.png")}, WheelAction::convert(FileFormat::jpg));
    // finish(0, …) ends the engine's first run, so that run must have started. The job is complete
    // before the window is first shown, and Home has to build the result row from the start.
    ASSERT_TRUE(waitUntil([&] { return fixture.center.engine->started() == 1; }));
    fixture.center.engine->finish(0, ToolResult{{fixture.center.file("beach.jpg")}, {}, {}, {}});
    MainWindow& window = fixture.shownWindow();
    ASSERT_EQ(window.centralWidget()->size(), MainWindow::defaultSize);
    HomeView& home = window.home();
    JobActivityRow* row = nullptr;
    // The row is looked up anew at each poll, because one found earlier may have been replaced.
    // Its three buttons mark it as the row of a finished job.
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = home.findChildren<JobActivityRow*>();
        row = rows.isEmpty() ? nullptr : rows.front();
        return row && row->findChildren<QPushButton*>().size() == 3 && row->isVisible();
    }));
    QApplication::processEvents();
    test::saveScreenshot(window, "main-window-home-newest-row");
    EXPECT_EQ(home.verticalScrollBar()->value(), 0);
    const QRect viewport = home.viewport()->rect();
    EXPECT_TRUE(viewport.contains(QRect(row->mapTo(home.viewport(), QPoint(0, 0)), row->size())))
        << "row at " << row->mapTo(home.viewport(), QPoint(0, 0)).y() << ", " << row->height()
        << " high, in a viewport " << viewport.height() << " high";
    for (QPushButton* button : row->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        const QPoint centre = button->mapTo(&window, button->rect().center());
        // childAt() returns the topmost visible widget at a point, so a button that is covered or
        // cut off at its centre would give another widget here.
        EXPECT_EQ(window.childAt(centre), button);
    }
    JobRowFactory::setFactory(nullptr);
}

TEST(MainWindow, RecentRowsFollowTheirJobsUntilTheActivityRowsAreInstalled) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.shownWindow();
    JobCenter& jobs = *fixture.center.center;
    // No factory is set, so these are Home's own rows. The audio file gets a different tool, whose
    // title the wait below looks for. The name is compared as a std::string because == on two char
    // pointers would compare addresses.
    for (const char* name : {"beach.png", "notes.pdf", "song.mp3"})
        jobs.submit({fixture.center.file(name)},
                    WheelAction::tool(name == std::string("song.mp3") ? ToolKind::normalizeAudio : ToolKind::compress));
    ASSERT_TRUE(waitUntil([&] { return fixture.center.engine->started() == 3; }));
    const auto statuses = [&] {
        QStringList texts;
        for (const QLabel* label : window.home().recentBlock().findChildren<QLabel*>()) texts << label->text();
        return texts;
    };
    // The rows follow at the next frame.
    ASSERT_TRUE(waitUntil([&] { return statuses().contains("Normalize Volume"); }));
    EXPECT_TRUE(statuses().contains(jobs.jobs().back()->statusText()));
    test::saveScreenshot(window, "main-window-home-with-jobs");
    fixture.center.engine->finish(0, ConversionFailure::engine("The file could not be read."));
    ASSERT_TRUE(waitUntil([&] { return statuses().contains("The file could not be read."); }));
}

TEST(MainWindow, HomeColumnStopsAt760AndShrinksWithTheWindow) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.shownWindow();
    window.resize(1400, 700);
    // The column stops growing at 760, so the limit shows only once the viewport is wider. The
    // events processed after each wait let the column's layout catch up with the viewport.
    ASSERT_TRUE(waitUntil([&] { return window.home().viewport()->width() > 760; }));
    QApplication::processEvents();
    QWidget& column = window.home().column();
    EXPECT_EQ(column.width(), 760);
    const int viewport = window.home().viewport()->width();
    EXPECT_NEAR(column.x() + column.width() / 2, viewport / 2, 1);
    // The sidebar takes its share of these 760 pixels, which leaves the viewport under 700. That
    // is below the column's limit, so the column must fill it exactly.
    window.resize(760, 600);
    ASSERT_TRUE(waitUntil([&] { return window.home().viewport()->width() < 700; }));
    QApplication::processEvents();
    EXPECT_EQ(column.width(), window.home().viewport()->width());
}

TEST(MainWindow, GestureHintFollowsThePreferences) {
    MainWindowFixture fixture;
    MainWindow& window = fixture.shownWindow();
    GestureHint& hint = window.gestureHint();
    Preferences& preferences = fixture.center.preferences;
    EXPECT_EQ(hint.text(), "Drag Gesture, Ctrl Convert, Ctrl+Alt Tools");
    test::saveScreenshot(hint, "gesture-hint");
    // The hint is read right after the setter, without a wait, so it must follow the preference
    // within the call. The accessible name has to change along with the text.
    preferences.setToolsModifier(9);
    EXPECT_EQ(hint.text(), "Drag Gesture, Ctrl Convert, Ctrl+Super Tools");
    EXPECT_EQ(hint.accessibleName(), hint.text());
    preferences.setGestureEnabled(false);
    EXPECT_EQ(hint.text(), "Drag Gesture, Paused");
    // Hidden and empty labels are skipped, so the list holds just what can be read in the paused
    // hint, with neither key combination left.
    QStringList visible;
    for (const QLabel* label : hint.findChildren<QLabel*>())
        if (label->isVisibleTo(&hint) && !label->text().isEmpty()) visible << label->text();
    EXPECT_EQ(visible, (QStringList{"Drag Gesture", "Paused"}));
    test::saveScreenshot(hint, "gesture-hint-paused");
}

}  // namespace
}  // namespace tamarindle
