/*
 * Drives the welcome tour as a user would, with key presses and clicks, and checks each step
 * against the preferences, the controller's model and the window. A tour begins with a request on
 * the controller, is then held by the main window, and ends by completing, by Escape or by
 * closing; only completing sets the stored mark. Page changes and the tour's removal can lag
 * behind the calls that cause them, so the tests wait before taking pictures or opening another
 * tour. Two further tests paint single frames of the gesture film and try the login switch against
 * real folders.
 */
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/mainwindow/GestureDemo.h"
#include "app/mainwindow/GestureHint.h"
#include "app/mainwindow/MainWindow.h"
#include "app/mainwindow/OnboardingView.h"
#include "app/shell/Brand.h"
#include "app/shell/GestureSettings.h"
#include "platform/desktop/AutostartEntry.h"
#include "tests/app/mainwindow/MainWindowFixture.h"
#include "tests/support/ApplicationFolder.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

using test::MainWindowFixture;
using test::waitUntil;

// The search goes to any depth and includes hidden labels, so a page can be read while another one
// is in front. Comparing the whole list also fixes the order of the labels.
QStringList labelTexts(const QWidget& page) {
    QStringList texts;
    for (const QLabel* label : page.findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    return texts;
}

// Opens the tour over the shown main window the way the menu asks for it.
OnboardingView& openTour(MainWindowFixture& fixture) {
    fixture.controller().show(MainSection::home);
    fixture.controller().setShowOnboarding(true);
    // The tour must exist as soon as the request is made, as nothing waits for it here; only its
    // appearance on screen may come later. Use the returned reference only until the window's
    // tour() turns null.
    OnboardingView* tour = fixture.controller().window()->tour();
    EXPECT_NE(tour, nullptr);
    EXPECT_TRUE(waitUntil([&] { return tour->isVisible(); }));
    return *tour;
}

TEST(WelcomeTour, ShowsItsThreePagesAndReturnAlwaysGoesOn) {
    MainWindowFixture fixture;
    fixture.shownWindow();
    // The step text below shows how these values read: 1 is Control and 8 is Super. They are set
    // before the tour opens, so the page has to pick up stored values.
    fixture.center.preferences.setConversionModifier(1);
    fixture.center.preferences.setToolsModifier(8);
    OnboardingView& tour = openTour(fixture);
    EXPECT_EQ(tour.size(), OnboardingView::sheetSize);
    EXPECT_TRUE(tour.isModal());
    EXPECT_EQ(tour.page(), 0);
    EXPECT_FALSE(tour.backButton().isVisibleTo(&tour));
    EXPECT_EQ(tour.primaryButton().text(), "Continue");
    EXPECT_TRUE(tour.primaryButton().isDefault());
    // A focused push button with autoDefault takes Return for itself. With it off, the key passes
    // up to the tour, which presses its default button, and that is what lets Return go on from
    // anywhere.
    EXPECT_FALSE(tour.backButton().autoDefault());
    EXPECT_EQ(labelTexts(tour.pageWidget(0)),
              (QStringList{"Welcome to " + Brand::appName(), Brand::tagline(),
                           "Convert and edit images, video, audio, PDFs and archives right on your computer. "
                           "Nothing is uploaded, and your originals are never changed."}));
    // The tagline above the text says something of its own.
    EXPECT_FALSE(Brand::tagline().contains("right on your computer"));
    test::saveScreenshot(tour, "welcome-tour-1-welcome");

    QTest::keyClick(&tour, Qt::Key_Return);
    EXPECT_EQ(tour.page(), 1);
    EXPECT_TRUE(tour.backButton().isVisibleTo(&tour));
    for (const QString text : {"The Petal Wheel", "Start dragging any file in Files.",
                               "Hold Control for conversions, or Super for tools.",
                               "Drop on a petal. The result appears beside the original.",
                               "Press Escape or let go of the keys to cancel.",
                               "To copy files into a folder with Control while the wheel shows, drop them in its "
                               "middle or outside its ring."})
        EXPECT_TRUE(labelTexts(tour.pageWidget(1)).contains(text)) << text.toStdString();
    // The step follows the settings while the page shows (here back to the
    // default for the picture).
    fixture.center.preferences.setToolsModifier(5);
    // The label is read right after the setting changes, with no wait between, so the page must
    // update within the setter's call. The value 5 reads as Control-Alt.
    EXPECT_TRUE(labelTexts(tour.pageWidget(1)).contains("Hold Control for conversions, or Control-Alt for tools."));
    // The page number changes at once, but the old page may stay visible for a while; waiting
    // keeps it out of the picture.
    ASSERT_TRUE(waitUntil([&] { return !tour.pageWidget(0).isVisible(); }));
    // The film is running; the picture is taken with the wheel open.
    EXPECT_TRUE(tour.demo().isMoving());
    // The exact comparison works because the opening rests at 1 for a long stretch of each loop,
    // from 1.2 to past 3.1 seconds, so polling will meet it.
    ASSERT_TRUE(waitUntil([&] { return tour.demo().frame().opening == 1; }));
    test::saveScreenshot(tour, "welcome-tour-2-petal-wheel");

    // Back goes back; Return with the focus on Back still goes on.
    tour.backButton().click();
    EXPECT_EQ(tour.page(), 0);
    QTest::keyClick(&tour, Qt::Key_Return);
    // Back is hidden on the first page, and a hidden widget cannot take the focus right away, so
    // it has to be visible before setFocus.
    ASSERT_TRUE(waitUntil([&] { return tour.backButton().isVisible(); }));
    tour.backButton().setFocus();
    QTest::keyClick(&tour.backButton(), Qt::Key_Return);
    EXPECT_EQ(tour.page(), 2);
    EXPECT_EQ(tour.primaryButton().text(), "Get Started");
    EXPECT_TRUE(labelTexts(tour.pageWidget(2)).contains(
        Brand::appName() + " lives in your system tray: open this window from there anytime. Drop files on the "
                           "window, or hold the shortcut while you drag files anywhere."));
    EXPECT_EQ(tour.openAtLoginSwitch().text(), "Open at login");
    EXPECT_EQ(tour.notifySwitch().text(), "Notify me when work finishes in the background");
    ASSERT_TRUE(waitUntil([&] { return !tour.pageWidget(1).isVisible(); }));
    test::saveScreenshot(tour, "welcome-tour-3-tray");

    // The notification switch only stores the setting.
    tour.notifySwitch().click();
    // One click turns the setting off, which also shows that it starts on; the second click
    // restores it.
    EXPECT_FALSE(fixture.center.preferences.notifyWhenDone());
    tour.notifySwitch().click();
    EXPECT_TRUE(fixture.center.preferences.notifyWhenDone());

    // Reaching the last page is not enough: the mark stays unset until the Return below presses
    // Get Started.
    EXPECT_FALSE(fixture.center.preferences.hasCompletedOnboarding());
    QTest::keyClick(&tour.backButton(), Qt::Key_Return);
    EXPECT_TRUE(fixture.center.preferences.hasCompletedOnboarding());
    EXPECT_FALSE(fixture.controller().model().showOnboarding());
    // The preferences and the model change at once, while the window lets go of its tour a little
    // later.
    ASSERT_TRUE(waitUntil([&] { return fixture.controller().window()->tour() == nullptr; }));
}

// Ending early must clear the request in the model, or a later request would be no change, and
// must leave the completed mark unset.
TEST(WelcomeTour, EscapeEndsItUncompletedAndANewRequestOpensItAgain) {
    MainWindowFixture fixture;
    fixture.shownWindow();
    OnboardingView& tour = openTour(fixture);
    QTest::keyClick(&tour, Qt::Key_Return);
    QTest::keyClick(&tour, Qt::Key_Escape);
    EXPECT_FALSE(fixture.center.preferences.hasCompletedOnboarding());
    EXPECT_FALSE(fixture.controller().model().showOnboarding());
    // Without this wait, openTour could be handed the tour that is just ending.
    ASSERT_TRUE(waitUntil([&] { return fixture.controller().window()->tour() == nullptr; }));

    OnboardingView& again = openTour(fixture);
    // The first tour ended on its second page, so this shows that the position is not carried
    // over.
    EXPECT_EQ(again.page(), 0);
    // The window manager's close ends it the same way.
    again.close();
    EXPECT_FALSE(fixture.controller().model().showOnboarding());
    EXPECT_FALSE(fixture.center.preferences.hasCompletedOnboarding());
}

// What a new user reads about the gesture, with the default shortcuts.
TEST(WelcomeTour, TheTourTheGesturePaneAndTheHomeHintNameTheDefaultShortcuts) {
    // No modifier is set in this test, so each text comes from the defaults. The tour spells them
    // as Control-Alt, while the pickers and the hint write Ctrl+Alt.
    MainWindowFixture fixture;
    MainWindow& window = fixture.shownWindow();
    const OnboardingView& tour = openTour(fixture);
    const GestureSettings pane(fixture.center.preferences);
    // Wraps the picker's current text in a list of one, so the loop below can treat it like the
    // labels of a page. QStringList::contains matches whole strings, so a partly right text fails.
    const auto picker = [&](const char* name) {
        return QStringList{pane.findChild<QComboBox*>(QString::fromLatin1(name))->currentText()};
    };
    const struct {
        const char* where;
        QStringList shown;
        QString expected;
    } rows[] = {
        {"tour, petal wheel page", labelTexts(tour.pageWidget(1)),
         "Hold Control for conversions, or Control-Alt for tools."},
        {"tour, tray page", labelTexts(tour.pageWidget(2)),
         Brand::appName() + " lives in your system tray: open this window from there anytime. Drop files on the "
                            "window, or hold the shortcut while you drag files anywhere."},
        {"gesture pane, conversions", picker("conversionModifier"), "Ctrl"},
        {"gesture pane, tools", picker("toolsModifier"), "Ctrl+Alt"},
        {"home, gesture hint", {window.gestureHint().text()}, "Drag Gesture, Ctrl Convert, Ctrl+Alt Tools"},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(row.shown.contains(row.expected))
            << row.where << ": " << row.shown.join(" | ").toStdString();
}

TEST(GestureDemo, LightsThePetalUnderTheFileAndStandsStillWithNoneLit) {
    // Twice the pixels with a device pixel ratio of 2 lets the painter keep working in demoSize
    // coordinates. The fill is needed because a new QImage holds undefined pixels.
    const auto draw = [](const GestureDemoFrame& frame) {
        QImage image(GestureDemo::demoSize * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(QApplication::palette().color(QPalette::Window));
        QPainter painter(&image);
        GestureDemo::paint(painter, QRectF(QPointF(), GestureDemo::demoSize), frame, QApplication::palette());
        return image;
    };
    // Pixels of the lit petal's rose, which nothing else in the film has.
    const auto litPixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // A comparison adds 1 or 0. A pixel of (230, 100, 120) counts, while white fails
                // on green and blue despite its full red.
                count += pixel.red() > 200 && pixel.green() < 150 && pixel.blue() < 160;
            }
        return count;
    };
    // At 2.2 seconds the file rests on the petal at full light. The second frame uses the same
    // time with motion reduced, so only that flag can put the light out.
    const QImage hovering = draw(GestureDemoFrame::atPhase(2.2));
    const QImage still = draw(GestureDemoFrame::at(2.2, true));
    EXPECT_GT(litPixels(hovering), 200);
    EXPECT_EQ(litPixels(still), 0);
    // At 0.4 seconds the wheel has not begun to open, so a still frame with a closed wheel could
    // look the same as this one.
    EXPECT_NE(still, draw(GestureDemoFrame::atPhase(0.4))) << "the wheel is open in the still frame";
    test::saveScreenshot(hovering, "welcome-tour-demo-hovering");
    test::saveScreenshot(still, "welcome-tour-demo-still");
}

TEST(WelcomeTour, OpenAtLoginShowsWhatTheSystemHas) {
    MainWindowFixture fixture;
    const auto program = test::makeApplicationFolder(fixture.center.folder / "Apps" / "Tamarindle");
    const struct {
        const char* name;
        bool blocked;
        bool shown;
    } cases[] = {{"works", false, true}, {"blocked", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own configuration folder, store and entry, so the entry written by
        // the working case cannot show up in the blocked one.
        const auto config = fixture.center.folder / c.name;
        std::filesystem::create_directories(config);
        // A plain file where the autostart folder belongs makes it fail.
        if (c.blocked) std::ofstream(config / "autostart") << "";
        auto entry = std::make_shared<AutostartEntry>(program, config, "Tamarindle");
        Preferences preferences(std::make_shared<MemoryKeyValueStore>(), entry, fixture.center.log);
        OnboardingView tour(preferences, fixture.reduceMotion);
        tour.openAtLoginSwitch().click();
        // Both cases click once. In the blocked one the entry cannot be written, so the switch
        // must fall back to off instead of keeping the clicked state.
        EXPECT_EQ(tour.openAtLoginSwitch().isChecked(), c.shown);
        EXPECT_EQ(preferences.launchAtLogin(), c.shown);
    }
}

}  // namespace
}  // namespace tamarindle
