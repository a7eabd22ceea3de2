/*
 * Checks what the application delegate does at launch, when preferences change, and when files are
 * opened, dropped or given an action. DelegateFixture gives it services that note each request as
 * a line in one shared list, where log lines land too, so comparing the whole list checks the
 * order as well as the steps. Submitted jobs are read from the job center itself, which runs over
 * a fake engine. Tests of what happens after launch clear the list once the delegate is up, so
 * that only their own events are compared.
 */
#include "app/shell/AppDelegate.h"

#include <gtest/gtest.h>

#include "app/gesture/DragMonitor.h"
#include "app/shell/Brand.h"
#include "tests/app/shell/DelegateFixture.h"

namespace tamarindle {
namespace {

using test::DelegateFixture;
using test::EventLog;
using test::Events;

TEST(AppDelegate, LaunchesInOrderAndShowsTheTourOnlyTheFirstTime) {
    DelegateFixture f;
    f.launch();
    const std::string launched = "app: Launched " + Brand::versionString().toStdString();
    // The tests' display is not X11: the gesture settings say why the wheel
    // cannot open, and the preference is still followed.
    const std::string dimmed = "gesture settings dimmed: The petal wheel needs an X11 session. On Wayland, drop files "
                               "on the " + Brand::appName().toStdString() + " window instead.";
    // The whole list is compared, so an added, missing or reordered step fails. The 0 is the
    // number of the section the window is asked to show.
    EXPECT_EQ(f.events, (Events{launched, "presence", "notifications", "updater", "status item", dimmed,
                                "gesture: Drag gesture enabled", "main window: show 0", "main window: onboarding on"}));
    // The preference is on and logged as enabled, but without X11 there is nothing for the monitor
    // to listen to.
    EXPECT_FALSE(f.delegate->dragMonitor().isArmed());
    EXPECT_NE(f.delegate->statusItem(), nullptr);
    EXPECT_EQ(AppDelegate::shared(), f.delegate.get());

    // Started at login after the tour, the program stays in the tray.
    f.delegate.reset();
    f.jobs.preferences.setHasCompletedOnboarding(true);
    // Changed while no delegate exists, so nobody reacts to it; the next launch finds the gesture
    // off.
    f.jobs.preferences.setGestureEnabled(false);
    f.events.clear();
    // launch() builds the new delegate before its pointer lets go of an old one. The reset above
    // keeps two from being alive at once.
    f.launch(AppDelegate::Launch::atLogin);
    EXPECT_EQ(f.events, (Events{launched, "presence", "notifications", "updater", "status item", dimmed,
                                "gesture: Drag gesture paused"}));

    // A person who starts it sees its window: a desktop may hide the tray.
    f.delegate.reset();
    f.events.clear();
    f.launch();
    // Here the window is shown before the gesture lines, while in the first launch, with the tour
    // due, it came after them.
    EXPECT_EQ(f.events, (Events{launched, "presence", "notifications", "updater", "status item", "main window: show 0",
                                dimmed, "gesture: Drag gesture paused"}));

    // Without a tray the main window keeps the program in reach.
    f.delegate.reset();
    f.trayAvailable = false;
    f.events.clear();
    f.launch(AppDelegate::Launch::atLogin);
    // The same list as for a start by a person, though this is a start at login: the missing tray
    // alone brings up the window.
    EXPECT_EQ(f.events, (Events{launched, "presence", "notifications", "updater", "status item", "main window: show 0",
                                dimmed, "gesture: Drag gesture paused"}));
    f.delegate.reset();
    EXPECT_EQ(AppDelegate::shared(), nullptr);
}

TEST(AppDelegate, FollowsTheGesturePreferenceOncePerChange) {
    DelegateFixture f;
    f.jobs.preferences.setHasCompletedOnboarding(true);
    f.jobs.preferences.setGestureEnabled(false);
    // Built here and not through launch(), so that the time before didFinishLaunching() can be
    // checked.
    AppDelegate delegate(f.services());
    // Idle until launch.
    EXPECT_TRUE(f.events.empty());
    delegate.didFinishLaunching();
    f.events.clear();

    Preferences& preferences = f.jobs.preferences;
    // The preference starts as false, so of the five calls the first, third and fifth change it:
    // enabled, paused, enabled. The two repeats must log nothing.
    for (const bool value : {true, true, false, false, true}) preferences.setGestureEnabled(value);
    EXPECT_EQ(f.events, (Events{"gesture: Drag gesture enabled", "gesture: Drag gesture paused",
                                "gesture: Drag gesture enabled"}));
}

TEST(AppDelegate, PerformOpensTheEditorOrSubmitsAJob) {
    DelegateFixture f;
    f.jobs.preferences.setHasCompletedOnboarding(true);
    AppDelegate& delegate = f.launch();
    f.events.clear();
    const auto clips = f.jobs.files({"a.mov", "b.mov"});
    JobCenter& center = *f.jobs.center;

    // A conversion gets the job center's defaults.
    f.jobs.preferences.setImageStrength("Strong");
    const auto png = f.jobs.files({"c.png"});
    delegate.perform(png, WheelAction::convert(FileFormat::jpg));
    ASSERT_EQ(center.jobs().size(), 1u);
    EXPECT_EQ(center.jobs()[0]->action(), WheelAction::convert(FileFormat::jpg));
    EXPECT_EQ(center.jobs()[0]->sources(), png);
    // Compared with what the preferences give now, so the strength set above has to reach the job.
    EXPECT_EQ(center.jobs()[0]->settings(), f.jobs.preferences.settings(FileFormat::jpg));
    EXPECT_EQ(center.jobs()[0]->options(), f.jobs.preferences.compressionOptions(png));

    // So does a tool without an editor.
    delegate.perform(clips, WheelAction::tool(ToolKind::muteVideo));
    ASSERT_EQ(center.jobs().size(), 2u);
    // The newest job comes first, so each new one is read at index 0.
    EXPECT_EQ(center.jobs()[0]->action(), WheelAction::tool(ToolKind::muteVideo));
    EXPECT_TRUE(f.events.empty());

    // A tool with an editor opens it; its run submits the edited options.
    delegate.perform(clips, WheelAction::tool(ToolKind::trimVideo));
    EXPECT_EQ(f.events, Events{"editor: trimVideo a.mov,b.mov"});
    // Opening the editor submits nothing yet: there are still two jobs.
    EXPECT_EQ(center.jobs().size(), 2u);
    ToolOptions edited;
    edited.start = 1.5;
    edited.end = 4;
    // Only the second of the two opened clips is run, which shows that the job takes its files
    // from the run and not from the opening.
    f.editor.run({clips[1]}, edited);
    ASSERT_EQ(center.jobs().size(), 3u);
    EXPECT_EQ(center.jobs()[0]->action(), WheelAction::tool(ToolKind::trimVideo));
    EXPECT_EQ(center.jobs()[0]->sources(), std::vector<FileUrl>{clips[1]});
    EXPECT_EQ(center.jobs()[0]->options(), edited);

    // Drops on the wheel take the same road.
    delegate.dragMonitor().onDrop()(clips, WheelAction::tool(ToolKind::splitVideo));
    EXPECT_EQ(f.events.back(), "editor: splitVideo a.mov,b.mov");

    // Without an editor, such a tool does nothing yet.
    f.editorInstalled = false;
    delegate.perform(clips, WheelAction::tool(ToolKind::cropVideo));
    // Still three: neither an editor nor a job, so a trim or crop is never run with options nobody
    // chose.
    EXPECT_EQ(center.jobs().size(), 3u);
}

TEST(AppDelegate, AFinishedQRCodeReadingShowsItsResults) {
    DelegateFixture f;
    f.jobs.preferences.setHasCompletedOnboarding(true);
    AppDelegate& delegate = f.launch();
    f.events.clear();
    delegate.perform(f.jobs.files({"code.png"}), WheelAction::tool(ToolKind::readQRCode));
    // A second job of another kind, to show that finishing alone does not open the results window.
    delegate.perform(f.jobs.files({"photo.png"}), WheelAction::convert(FileFormat::webp));
    ASSERT_TRUE(test::waitUntil([&] { return f.engine->started() == 2; }));
    // The engine holds both calls until told to finish. Both get the same empty result, so it does
    // not matter which call belongs to which job.
    for (std::size_t call = 0; call < 2; ++call) f.engine->finish(call, ToolResult{});
    ASSERT_TRUE(test::waitUntil([&] { return !f.jobs.center->hasActiveJobs(); }));
    EXPECT_EQ(f.events, Events{"QR results: code.png"});
}

TEST(AppDelegate, OpenedFilesGoToTheActionPicker) {
    DelegateFixture f;
    AppDelegate delegate(f.services());
    // An empty list must not even bring up the window.
    delegate.openFiles({});
    EXPECT_TRUE(f.events.empty());
    const auto files = f.jobs.files({"a.png", "b c.jpg"});
    delegate.openFiles(files);
    EXPECT_EQ(f.events, (Events{"main window: show", "main window: present a.png,b c.jpg"}));

    // Files that are not there are told apart at once, for the picker to
    // name them.
    const FileUrl gone(f.jobs.folder / "gone.jpg");
    // Here the folder is missing as well as the file, and it must be reported in the same way.
    const FileUrl inGoneFolder(f.jobs.folder / "gone" / "c.png");
    f.events.clear();
    delegate.openFiles({files[0], gone, files[1], inGoneFolder});
    delegate.openFiles({gone});
    // Present and missing files each keep the order they were given in. The two spaces in the last
    // line come from the empty list of present files.
    EXPECT_EQ(f.events, (Events{"main window: show", "main window: present a.png,b c.jpg missing gone.jpg,c.png",
                                "main window: show", "main window: present  missing gone.jpg"}));
}

TEST(AppDelegate, ReopeningShowsTheMainWindowOnlyWhenNoWindowIsVisible) {
    DelegateFixture f;
    AppDelegate delegate(f.services());
    f.windowVisible = true;
    delegate.reopen();
    EXPECT_TRUE(f.events.empty());
    f.windowVisible = false;
    delegate.reopen();
    EXPECT_EQ(f.events, Events{"main window: show"});
}

}  // namespace
}  // namespace tamarindle
