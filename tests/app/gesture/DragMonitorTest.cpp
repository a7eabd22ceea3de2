/*
 * Drives a DragMonitor through whole drags without a real desktop: tests set the buttons, keys,
 * pointer and files on a fake desktop, advance a fake clock, and read what the monitor asked of a
 * fake wheel. The Gesture fixture ties these together and keeps pointers to the two fakes that the
 * monitor owns. A change to the desktop's state is normally noticed at the next poll, so tests set
 * the state first and advance the clock after. Much of what is checked is timing: how long keys or
 * a button let go of still count, and when the wheel closes.
 */
#include "app/gesture/DragMonitor.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include "platform/desktop/X11DragEnvironment.h"
#include "tests/app/gesture/GestureFakes.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using namespace std::chrono_literals;
using test::FakeDragEnvironment;
using test::FakeWheel;

// The masks are sums of bits: Shift is 2, Alt adds 4 and Super adds 8, so Alt+Shift is 6 and
// Shift+Super is 10.
constexpr int kShift = 2;
constexpr int kAltShift = 6;
constexpr int kShiftSuper = 10;

// A monitor over a fake desktop, wheel and clock; the conversion shortcut is
// Shift and the tools shortcut Alt+Shift unless a test says otherwise.
struct Gesture {
    // Builds the monitor and, unless told otherwise, starts it. Tests about starting pass false
    // and call start() themselves.
    explicit Gesture(int conversion = kShift, int tools = kAltShift, bool started = true)
        : preferences(test::makePreferences(log, conversion, tools)) {
        auto environment = std::make_unique<FakeDragEnvironment>();
        auto panel = std::make_unique<FakeWheel>();
        // Taken before the fakes are moved into the monitor. The pointers are valid only as long
        // as the monitor lives.
        desktop = environment.get();
        wheel = panel.get();
        monitor = std::make_unique<DragMonitor>(std::move(environment), std::move(panel), *preferences, clock, log);
        monitor->setOnDrop([this](const std::vector<FileUrl>& urls, WheelAction action) {
            drops.emplace_back(urls, action);
        });
        if (started) monitor->start();
        desktop->state.position = QPointF(400, 300);
    }

    FileUrl file(const std::string& name) {
        // Written only once, so a name given twice yields the same URL twice and not a second
        // file.
        if (!std::filesystem::exists(folder / name)) folder.write(name, "data of " + name);
        return FileUrl(folder / name);
    }
    std::vector<FileUrl> files(std::initializer_list<std::string> names) {
        std::vector<FileUrl> urls;
        for (const auto& name : names) urls.push_back(file(name));
        return urls;
    }
    // Changes only what the desktop reports; the monitor learns of it when it next looks.
    void hold(int mask) {
        desktop->state.buttonDown = true;
        desktop->state.modifierMask = mask;
    }
    // Leaves the modifier mask as it was, so the keys still count as held after the button is up.
    void release() { desktop->state.buttonDown = false; }
    // One poll is 16 ms of fake time. The clock goes forward in single steps, so the monitor gets
    // its turn after each of them.
    void poll(int times = 1) {
        for (int i = 0; i < times; ++i) clock.advance(16ms);
    }
    // A drag of the files begins with the button held, then a few polls.
    void drag(std::vector<FileUrl> urls, int mask) {
        // The button and keys must be down before the drag begins, as on a real desktop.
        hold(mask);
        desktop->beginDrag(std::move(urls));
        poll(3);
    }

    test::TempDir folder;
    test::RecordingLog log;
    test::FakeClock clock;
    // Declared after the log it is made with, and before the monitor. Members are destroyed in
    // reverse order, so the monitor goes before the preferences, clock and log it was given.
    std::unique_ptr<Preferences> preferences;
    FakeDragEnvironment* desktop;
    FakeWheel* wheel;
    std::unique_ptr<DragMonitor> monitor;
    std::vector<std::pair<std::vector<FileUrl>, WheelAction>> drops;
};

std::vector<FileFormat> formatsOf(const std::vector<std::string>& names) {
    std::vector<FileFormat> formats;
    // Needs names with a known extension, because the optional is dereferenced unchecked. The
    // table test below calls it only for cases that open a wheel, so "notes.xyz" never gets here.
    for (const auto& name : names) formats.push_back(*FileFormat::fromUrl(FileUrl("/x/" + name)));
    return formats;
}

TEST(DragMonitor, OpensTheWheelThatTheHeldShortcutAndTheFilesCallFor) {
    enum class Wheel { none, conversion, tools };
    struct Case {
        const char* name;
        int conversion;
        int tools;
        int held;
        std::vector<std::string> files;
        Wheel expected;
    };
    // The held mask must equal a shortcut exactly: Shift+Super (10) contains Shift (2) and still
    // opens nothing. When both shortcuts are the same, tools win. Conversions need a single
    // format, tools accept a mix, and an unknown extension or a repeated file rules out the whole
    // drag.
    const Case cases[] = {
        {"conversion shortcut, one PNG", kShift, kAltShift, kShift, {"a.png"}, Wheel::conversion},
        {"tools shortcut, two PNGs", kShift, kAltShift, kAltShift, {"a.png", "b.png"}, Wheel::tools},
        {"both shortcuts the same mask", kShift, kShift, kShift, {"a.png"}, Wheel::tools},
        {"an extra modifier", kShift, kAltShift, kShiftSuper, {"a.png"}, Wheel::none},
        {"no modifier", kShift, kAltShift, 0, {"a.png"}, Wheel::none},
        {"two formats, conversion", kShift, kAltShift, kShift, {"a.png", "c.jpg"}, Wheel::none},
        {"two formats, tools", kShift, kAltShift, kAltShift, {"a.png", "c.jpg"}, Wheel::tools},
        {"an unknown extension, conversion", kShift, kAltShift, kShift, {"a.png", "notes.xyz"}, Wheel::none},
        {"an unknown extension, tools", kShift, kAltShift, kAltShift, {"a.png", "notes.xyz"}, Wheel::none},
        {"the same file twice", kShift, kAltShift, kAltShift, {"a.png", "a.png"}, Wheel::none},
        {"no file at all", kShift, kAltShift, kShift, {}, Wheel::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gesture g(c.conversion, c.tools);
        std::vector<FileUrl> urls;
        for (const auto& name : c.files) urls.push_back(g.file(name));
        g.drag(urls, c.held);
        if (c.expected == Wheel::none) {
            EXPECT_TRUE(g.wheel->shown.empty());
            continue;
        }
        ASSERT_EQ(g.wheel->shown.size(), 1u);
        const auto& shown = g.wheel->shown[0];
        const auto formats = formatsOf(c.files);
        EXPECT_EQ(shown.tools, c.expected == Wheel::tools);
        EXPECT_EQ(shown.actions, c.expected == Wheel::tools ? WheelAction::toolActions(formats)
                                                             : WheelAction::conversionActions(formats));
        // Without this check, two empty lists would pass the comparison above.
        EXPECT_FALSE(shown.actions.empty());
        EXPECT_EQ(shown.point, QPointF(400, 300));
        EXPECT_EQ(shown.files.size(), urls.size());
    }
}

TEST(DragMonitor, AMissingFileOpensNoWheel) {
    Gesture g;
    // Built by hand, because g.file() would create the file.
    g.drag({FileUrl(g.folder / "gone.png")}, kShift);
    EXPECT_TRUE(g.wheel->shown.empty());
}

TEST(DragMonitor, FollowsTheShortcutThroughoutOneDragAndReadsItsFilesOnce) {
    Gesture g;
    g.drag(g.files({"a.png"}), 0);
    EXPECT_TRUE(g.wheel->shown.empty());

    g.hold(kShift);
    g.desktop->state.position = QPointF(10, 20);
    g.poll();
    ASSERT_EQ(g.wheel->shown.size(), 1u);
    EXPECT_FALSE(g.wheel->shown[0].tools);
    // The wheel opens where the pointer is when the shortcut is first seen, not where the drag
    // began.
    EXPECT_EQ(g.wheel->shown[0].point, QPointF(10, 20));
    g.poll(5);
    EXPECT_EQ(g.wheel->shown.size(), 1u) << "an open wheel is left as it is";

    g.hold(0);
    // Time runs from the first poll that sees the keys up. The tenth poll is 9 × 16 = 144 ms after
    // it, still under 150; the eleventh is at 160 ms and closes the wheel.
    g.poll(10);
    EXPECT_TRUE(g.wheel->hidden.empty()) << "let go of for less than 0.15 second";
    g.poll();
    EXPECT_EQ(g.wheel->hidden, std::vector<bool>{true}) << "letting go closes it with its animation";

    g.hold(kShift);
    g.poll();
    EXPECT_EQ(g.wheel->shown.size(), 2u) << "the same drag opens it again";

    // A key added to the shortcut acts at the next poll, without the wait that follows keys let go
    // of. The tools wheel replaces the open one directly: no further hide is recorded for the
    // change.
    g.hold(kAltShift);
    g.desktop->state.position = QPointF(30, 40);
    g.poll();
    ASSERT_EQ(g.wheel->shown.size(), 3u);
    EXPECT_TRUE(g.wheel->shown[2].tools);
    EXPECT_EQ(g.wheel->shown[2].point, QPointF(30, 40));
    EXPECT_EQ(g.desktop->filesReads, 1);

    g.hold(kShiftSuper);
    g.poll();
    // The first entry comes from letting go earlier, the second from this poll. "At once" means
    // without the 0.15 second wait; true still asks for the animation.
    EXPECT_EQ(g.wheel->hidden, (std::vector<bool>{true, true})) << "an extra modifier closes it at once";
}

// A GTK program offers only Move while Shift is held, Copy under the same
// keys with Ctrl for Shift: the wheel names the program and those keys,
// which open it only once chosen in the settings.
TEST(DragMonitor, TheMoveOnlyNoticeNamesTheSourceAndTheKeysToHoldInstead) {
    const std::string choose = " (choose it in the Gesture settings).";
    struct Case {
        int held;
        const char* program;
        // The advice swaps Shift (2) for Ctrl (1) and keeps the rest: 6 becomes 5, Ctrl+Alt, and
        // 10 becomes 9, Ctrl+Super. Mask 3 holds Ctrl already, so only Ctrl is left.
        std::string notice;
    } cases[] = {
        {2, "Files", "Files only offers to move files. Hold Ctrl instead" + choose},
        {6, "Files", "Files only offers to move files. Hold Ctrl+Alt instead" + choose},
        {3, "Firefox ESR", "Firefox ESR only offers to move files. Hold Ctrl instead" + choose},
        {10, "Files", "Files only offers to move files. Hold Ctrl+Super instead" + choose},
        {2, "", "The program you drag from only offers to move files. Hold Ctrl instead" + choose},
        // Without Shift no keys are known to help.
        {4, "Files", "Files only offers to move files."},
        {1, "", "The program you drag from only offers to move files."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        // The held mask is made the conversion shortcut, so that a wheel opens for each row. For
        // mask 6 it equals the tools shortcut as well, and the tools wheel opens instead.
        Gesture g(c.held);
        g.desktop->program = QString::fromUtf8(c.program);
        g.drag(g.files({"a.png"}), c.held);
        ASSERT_EQ(g.wheel->shown.size(), 1u);
        ASSERT_TRUE(g.wheel->moveOnlyNotice);
        EXPECT_EQ(g.wheel->moveOnlyNotice(), QString::fromStdString(c.notice));
    }

    // The source is asked once per drag.
    Gesture g;
    g.desktop->program = QStringLiteral("Files");
    g.drag(g.files({"a.png"}), kShift);
    g.wheel->moveOnlyNotice();
    // No poll follows, so the notice has to read the keys when it is asked for.
    g.hold(kAltShift);
    g.wheel->moveOnlyNotice();
    EXPECT_EQ(g.desktop->sourceNameReads, 1);
    // A new drag drops the remembered name, even though the button was never released in between.
    // The notice then names the keys for Alt+Shift, which are held by now.
    g.desktop->beginDrag(g.files({"a.png"}));
    EXPECT_EQ(g.wheel->moveOnlyNotice(),
              QString::fromStdString("Files only offers to move files. Hold Ctrl+Alt instead" + choose));
    EXPECT_EQ(g.desktop->sourceNameReads, 2);
}

TEST(DragMonitor, AnEmptyToolListKeepsTheConversionWheelButRefusesDrops) {
    std::optional<FileFormat> format;
    // Searched for instead of named, so the test does not depend on which format lacks tools. The
    // last match is kept.
    for (const FileFormat candidate : FileFormat::allCases())
        if (WheelAction::toolActions({candidate}).empty() && !WheelAction::conversionActions({candidate}).empty())
            format = candidate;
    ASSERT_TRUE(format) << "some format has conversions but no tool";

    Gesture g;
    g.drag({g.file("only." + std::string(format->rawValue()))}, kShift);
    ASSERT_EQ(g.wheel->shown.size(), 1u);
    EXPECT_TRUE(g.wheel->allowDrop());

    // With no tools to show, the monitor leaves the conversion wheel open. A drop on it is
    // refused, as it would run a conversion while the tools shortcut is held.
    g.hold(kAltShift);
    g.poll(3);
    EXPECT_EQ(g.wheel->shown.size(), 1u);
    EXPECT_TRUE(g.wheel->hidden.empty());
    EXPECT_FALSE(g.wheel->allowDrop()) << "the wheel shows conversions, the tools shortcut is held";

    // Alt let go of: the conversion shortcut counts once the moment that
    // keys let go of still count has passed.
    g.hold(kShift);
    // This poll is the first to see Alt up and starts the 0.15 second. Ten more bring it to 160
    // ms, after which Shift counts by itself.
    g.poll();
    EXPECT_FALSE(g.wheel->allowDrop());
    g.poll(10);
    EXPECT_TRUE(g.wheel->allowDrop());
    EXPECT_EQ(g.wheel->shown.size(), 1u);
}

TEST(DragMonitor, EscapeClosesTheWheelAtOnceForTheRestOfThePress) {
    Gesture g;
    g.drag(g.files({"a.png"}), kShift);
    ASSERT_EQ(g.wheel->shown.size(), 1u);

    g.desktop->escape = true;
    g.poll();
    // False asks the wheel to close without its animation, unlike letting go of the keys.
    EXPECT_EQ(g.wheel->hidden, std::vector<bool>{false});
    g.desktop->escape = false;
    g.poll(5);
    EXPECT_EQ(g.wheel->shown.size(), 1u) << "the shortcut is still held, but the press was cancelled";
    EXPECT_FALSE(g.wheel->allowDrop());

    // The cancellation lasts until the button is seen up. The poll after the release notices that
    // and also ends the polling.
    g.release();
    g.poll();
    EXPECT_FALSE(g.monitor->isPolling());
    g.drag(g.files({"a.png"}), kShift);
    EXPECT_EQ(g.wheel->shown.size(), 2u) << "the next press works";
}

TEST(DragMonitor, EscapeSeenByTheDropCheckClosesTheWheel) {
    Gesture g;
    g.drag(g.files({"a.png"}), kShift);
    g.desktop->escape = true;
    // The clock has not moved since Escape was set, so the drop check must look at the key itself.
    // Doing so cancels the rest of the press, just as a poll would.
    EXPECT_FALSE(g.wheel->allowDrop());
    EXPECT_EQ(g.wheel->hidden, std::vector<bool>{false});
    g.desktop->escape = false;
    g.poll(3);
    EXPECT_EQ(g.wheel->shown.size(), 1u);
}

TEST(DragMonitor, AReleaseClosesTheWheelLaterUnlessTheButtonIsDownAgain) {
    Gesture g;
    g.drag(g.files({"a.png"}), kShift);
    g.release();
    // This poll notices the release and stops the polling; the delay before closing runs from
    // here. At 140 ms the wheel is still open, at 160 ms it is closed.
    g.poll();
    EXPECT_FALSE(g.monitor->isPolling());
    g.clock.advance(140ms);
    EXPECT_TRUE(g.wheel->hidden.empty());
    g.clock.advance(20ms);
    EXPECT_EQ(g.wheel->hidden, std::vector<bool>{true});

    Gesture h;
    h.drag(h.files({"a.png"}), kShift);
    h.release();
    h.poll();
    h.hold(kShift);
    // Well past 0.15 second, so the close that was due has been given up and not merely put off a
    // little.
    h.clock.advance(200ms);
    EXPECT_TRUE(h.wheel->hidden.empty()) << "pressed again within 0.15 second";
}

// The drop comes after the button is up, when the keys may be up as well.
TEST(DragMonitor, ADropGoesByTheKeysHeldWhileTheButtonWasDown) {
    Gesture g;
    g.drag(g.files({"a.png"}), kShift);
    g.desktop->state.buttonDown = false;
    g.desktop->state.modifierMask = 0;
    // With the button up, the keys held now are ignored and the last ones seen with the button
    // down decide.
    EXPECT_TRUE(g.wheel->allowDrop()) << "let go together, before a poll";
    g.poll();
    EXPECT_TRUE(g.wheel->allowDrop()) << "let go together, after a poll";

    Gesture h;
    h.drag(h.files({"a.png"}), kShift);
    // Never polled with the button down, so the monitor still goes by the Shift it saw before.
    h.hold(kAltShift);
    h.release();
    EXPECT_TRUE(h.wheel->allowDrop()) << "changed after the last poll with the button down";
}

// Nobody controls which finger lifts first: keys let go of a moment before
// the button still count for the drop, and keep the wheel on screen until
// then; let go of while the drag goes on, they close it and refuse the drop.
TEST(DragMonitor, TheShortcutLetGoOfAMomentBeforeTheButtonStillCounts) {
    const struct {
        int pollsBefore;
        bool counts;
    } cases[] = {{1, true}, {4, true}, {8, true}, {10, true}, {11, false}, {30, false}};
    // Keeping the wheel and accepting the drop must change together, between the tenth poll (144
    // ms) and the eleventh (160 ms). Whatever was true when the button went up stays true
    // afterwards, before and after the monitor notices the release.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pollsBefore);
        Gesture g;
        g.drag(g.files({"a.png"}), kShift);
        g.hold(0);
        g.poll(c.pollsBefore);
        EXPECT_EQ(g.wheel->hidden.empty(), c.counts);
        EXPECT_EQ(g.wheel->allowDrop(), c.counts) << "during the drag";
        g.release();
        EXPECT_EQ(g.wheel->allowDrop(), c.counts) << "at the drop, before a poll";
        g.poll();
        EXPECT_EQ(g.wheel->allowDrop(), c.counts) << "at the drop, after a poll";
        EXPECT_EQ(g.wheel->shown.size(), 1u);
    }

    // The tools shortcut let go of down to the conversion shortcut keeps the
    // tools wheel for the moment, then opens the conversion wheel.
    Gesture g;
    g.drag(g.files({"a.png"}), kAltShift);
    ASSERT_EQ(g.wheel->shown.size(), 1u);
    // Shift alone is itself a shortcut, yet it counts as Alt let go of, so the tools wheel keeps
    // its 144 ms before the conversion wheel takes over.
    g.hold(kShift);
    g.poll(10);
    EXPECT_EQ(g.wheel->shown.size(), 1u);
    EXPECT_TRUE(g.wheel->allowDrop());
    g.poll();
    ASSERT_EQ(g.wheel->shown.size(), 2u);
    EXPECT_FALSE(g.wheel->shown[1].tools);

    // Let go of before the wheel could open (its files come only once the
    // drag enters it), the keys open none in that moment.
    Gesture h;
    h.hold(kShift);
    // The files are refused, so the monitor maps an unpresented wheel and waits for the drag to
    // enter it.
    h.desktop->beginDrag(DragEnvironment::Files{DragEnvironment::Files::Status::refused, {}});
    h.poll();
    ASSERT_EQ(h.wheel->probes.size(), 1u);
    h.hold(0);
    h.poll();
    h.wheel->entered = h.files({"a.png"});
    // These polls fall within 0.15 second of the keys going up. That moment keeps an open wheel
    // open but must not open a new one.
    h.poll(3);
    EXPECT_TRUE(h.wheel->shown.empty());
    h.hold(kShift);
    h.poll();
    EXPECT_EQ(h.wheel->shown.size(), 1u) << "pressed again, the keys open it";
}

TEST(DragMonitor, AReleaseOverTheWheelWaitsForTheDrop) {
    Gesture g;
    g.drag(g.files({"a.png"}), kShift);
    g.wheel->dragOver = true;
    g.release();
    g.poll();
    // Far longer than the usual 0.15 second: while the drag is over the wheel, a drop may still be
    // on its way.
    g.clock.advance(1s);
    EXPECT_TRUE(g.wheel->hidden.empty());
    EXPECT_TRUE(g.wheel->allowDrop());
    g.wheel->dragOver = false;
    // Once the drag has left, the wheel closes within 20 ms, with no fresh delay.
    g.clock.advance(20ms);
    EXPECT_EQ(g.wheel->hidden, std::vector<bool>{true});

    Gesture h;
    h.drag(h.files({"a.png"}), kShift);
    h.wheel->dragOver = true;
    h.release();
    h.poll();
    // The wait has a limit, so that a drag which ends without a drop cannot leave the wheel on
    // screen.
    h.clock.advance(4s);
    EXPECT_EQ(h.wheel->hidden, std::vector<bool>{true}) << "a drop that never comes";
}

TEST(DragMonitor, PausingClosesTheWheelAtOnceAndWatchesNoMore) {
    Gesture g;
    // The fixture has already started the monitor, which accounts for the one entry.
    EXPECT_EQ(g.log.withFormat("Drag gesture enabled").size(), 1u);
    g.monitor->start();
    EXPECT_EQ(g.log.withFormat("Drag gesture enabled").size(), 1u) << "starting twice logs once";

    g.drag(g.files({"a.png"}), kShift);
    g.monitor->pause();
    EXPECT_EQ(g.wheel->hidden, std::vector<bool>{false});
    EXPECT_FALSE(g.desktop->isWatched());
    EXPECT_FALSE(g.monitor->isPolling());
    g.monitor->pause();
    EXPECT_EQ(g.log.withFormat("Drag gesture paused").size(), 2u) << "pausing always logs";
    EXPECT_EQ(g.log.withFormat("Drag gesture paused")[0].category, "gesture");

    // A full release and a new drag, so that the missing wheel is due to the pause and not to the
    // old press.
    g.release();
    g.poll();
    g.drag(g.files({"b.png"}), kShift);
    EXPECT_EQ(g.wheel->shown.size(), 1u);
}

TEST(DragMonitor, ADragUnderWayWhenStartedNeverOpensTheWheel) {
    Gesture g(kShift, kAltShift, /*started=*/false);
    g.hold(kShift);
    g.desktop->beginDrag(g.files({"a.png"}));
    g.monitor->start();
    // Called directly, so that the monitor looks at the desktop without the clock moving. It finds
    // the button already down and must ignore that press.
    g.monitor->tick();
    g.poll(3);
    EXPECT_TRUE(g.wheel->shown.empty());

    g.release();
    // The monitor has to see the button up once before it accepts a new drag.
    g.monitor->tick();
    g.drag(g.files({"a.png"}), kShift);
    EXPECT_EQ(g.wheel->shown.size(), 1u);
}

TEST(DragMonitor, ADesktopWithoutDragsIsTriedAgainAtEveryStart) {
    Gesture g(kShift, kAltShift, /*started=*/false);
    g.desktop->watchable = false;
    EXPECT_FALSE(g.monitor->isAvailable());
    g.monitor->start();
    // A start that could not arm the monitor does not count as started, so the second one tries
    // and logs again.
    g.monitor->start();
    EXPECT_FALSE(g.monitor->isArmed());
    EXPECT_EQ(g.log.withFormat("Drag gesture enabled").size(), 2u);
    g.desktop->watchable = true;
    g.monitor->start();
    EXPECT_TRUE(g.monitor->isArmed());
    EXPECT_TRUE(g.desktop->isWatched());
}

TEST(DragMonitor, FilesOnlyTheTargetCanReadComeThroughTheUnpresentedWheel) {
    Gesture g;
    const DragEnvironment::Files refused{DragEnvironment::Files::Status::refused, {}};
    g.hold(kShift);
    g.desktop->beginDrag(refused);
    // Three polls and still one probe: the window is not mapped again while the pointer stays over
    // it.
    g.poll(3);
    ASSERT_EQ(g.wheel->probes.size(), 1u) << "mapped once, under the pointer";
    EXPECT_EQ(g.wheel->probes[0], QPointF(400, 300));
    EXPECT_TRUE(g.wheel->shown.empty());

    // Until the drag enters it, the window follows the pointer.
    g.desktop->state.position = QPointF(420, 300);
    g.poll();
    EXPECT_EQ(g.wheel->probes.size(), 1u) << "still over it";
    g.desktop->state.position = QPointF(700, 500);
    g.poll();
    ASSERT_EQ(g.wheel->probes.size(), 2u);
    EXPECT_EQ(g.wheel->probes[1], QPointF(700, 500));

    g.wheel->entered = g.files({"a.png", "b.png"});
    g.poll();
    ASSERT_EQ(g.wheel->shown.size(), 1u) << "presented once the drag entered it";
    EXPECT_EQ(g.wheel->shown[0].files.size(), 2u);
    // The refusal is remembered for the drag. The files come from the wheel, and the desktop is
    // not asked again.
    EXPECT_EQ(g.desktop->filesReads, 1);

    // A drag whose files do not qualify closes the unpresented window.
    g.release();
    g.poll();
    g.hold(kShift);
    g.wheel->visible = false;
    g.desktop->beginDrag(refused);
    // No poll has passed since the drag began: with the shortcut already held, the start of the
    // drag itself maps the window.
    ASSERT_EQ(g.wheel->probes.size(), 3u);
    g.wheel->entered = g.files({"notes.xyz"});
    g.poll();
    EXPECT_EQ(g.wheel->shown.size(), 1u);
    EXPECT_FALSE(g.wheel->visible);
    EXPECT_EQ(g.wheel->hidden.back(), false);
}

TEST(DragMonitor, HandsADropOnAPetalToTheDropHandler) {
    Gesture g;
    const auto urls = g.files({"a.png"});
    g.drag(urls, kShift);
    const WheelAction action = g.wheel->shown.at(0).actions.at(0);
    // Called as the wheel would call it on a drop. The monitor passes the files and action on
    // unchanged to the handler set in the fixture.
    g.wheel->onDrop(urls, action);
    ASSERT_EQ(g.drops.size(), 1u);
    EXPECT_EQ(g.drops[0].first, urls);
    EXPECT_EQ(g.drops[0].second, action);
}

// Wayland stands here for every Qt platform but xcb: nothing can be watched.
TEST(DragMonitor, OnAnotherQtPlatformTheGestureStaysOff) {
    // The test means something only away from X11, so it stops here when run under xcb.
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    test::RecordingLog log;
    const auto preferences = test::makePreferences(log);
    // The real X11 environment is used, because its own check of the platform is what must keep
    // the gesture off.
    DragMonitor monitor(std::make_unique<X11DragEnvironment>(), std::make_unique<FakeWheel>(), *preferences,
                        Clock::system(), log);
    EXPECT_FALSE(monitor.isAvailable());
    monitor.start();
    EXPECT_FALSE(monitor.isArmed());
}

}  // namespace
}  // namespace tamarindle
