/*
 * Drives the real wheel panel with synthetic Qt drag events and checks what it answers, shows and
 * reports. The Wheel fixture supplies the files, the clock, the desktop settings and the hooks. A
 * test typically shows the panel, fills the MIME data, sends an enter, then moves or a drop, and
 * reads the answer, the model and the window. The enter has to come first, since Qt passes the
 * rest of a drag to the widget that accepted it. Delayed closing runs on the fake clock, so it
 * happens where a test advances the time.
 */
#include "app/gesture/WheelPanel.h"

#include <cmath>
#include <fstream>

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <gtest/gtest.h>

#include "app/gesture/WheelDropView.h"
#include "app/gesture/WheelGeometry.h"
#include "app/gesture/WheelView.h"
#include "tests/app/gesture/GestureFakes.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A point in the middle of a petal, in the window's coordinates.
QPointF petalPoint(std::size_t petals, int index, double radius = 103) {
    // The angles are in radians and grow counterclockwise, while window y runs down, hence the
    // minus before the sine. With eight petals, petal 0 is centred on straight up (π/2), which
    // gives (182, 79). The default radius 103 is midway between the ring's edges at 60 and 146.
    // The index must name a petal of this layout, as the result is dereferenced.
    const auto angles = wheelGeometry::layout(petals).petalAngles(index);
    const double middle = (angles->start + angles->end) / 2;
    return QPointF(182 + radius * std::cos(middle), 182 - radius * std::sin(middle));
}

// Each entry ends in CRLF, as text/uri-list demands, and the list is put together as bytes, so no
// text conversion can alter a name. No URLs give an empty array.
QByteArray uriList(const std::vector<FileUrl>& urls) {
    QByteArray bytes;
    for (const FileUrl& url : urls) bytes += QByteArray::fromStdString(url.absoluteString()) + "\r\n";
    return bytes;
}

// The real panel offscreen, with a hand-moved clock and a desktop the test
// sets: two PNGs, one with a space in its name and one whose name is not
// UTF-8.
struct Wheel {
    Wheel() : preferences(test::makePreferences(log)) {
        WheelPanel::Desktop desktop;
        // The callbacks read the fields when they are called, so a test can change a setting
        // between two showings. They hold this, so the fixture must stay where it was built.
        desktop.reduceMotion = [this] { return reduceMotion; };
        desktop.increasedContrast = [] { return false; };
        desktop.composited = [this] { return composited; };
        desktop.playPetalSound = [this] { ++sounds; };
        panel = std::make_unique<WheelPanel>(*preferences, clock, desktop);
        panel->setHooks([this](const std::vector<FileUrl>& urls, WheelAction action) { drops.emplace_back(urls, action); },
                        [this] { return allowed; });
        files = {FileUrl(folder.write("a b.png", "one")), FileUrl(folder.write("\xff.png", "two"))};
        actions = WheelAction::conversionActions({FileFormat::png});
    }
    // Hides the window while the MIME data and the fields behind the callbacks still exist, since
    // members are destroyed after this body.
    ~Wheel() { panel->dropView().hide(); }

    // Builds a new selection on each call, so a show() starts from the files as they are then, and
    // a later edit counts as a change.
    DragSelection selection() const {
        std::vector<fs::path> paths;
        for (const FileUrl& url : files) paths.push_back(url.path());
        return DragSelection(paths);
    }
    void show(QPointF point = QPointF(400, 300)) { panel->show(selection(), actions, false, point); }
    WheelDropView& view() { return panel->dropView(); }
    WheelModel& model() { return panel->model(); }

    // How the window answered a drag event.
    struct Answer {
        bool isAccepted() const { return accepted; }
        Qt::DropAction dropAction() const { return action; }
        Qt::DropAction proposedAction() const { return proposed; }
        bool accepted;
        Qt::DropAction action;
        Qt::DropAction proposed;
    };

    // Sends a drag event to the window as Qt does during a drag over it,
    // Shift held.
    template <typename Event>
    Answer send(QPointF at, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
        // These events take whole pixels, so the point is rounded, by half a pixel at most on each
        // axis. sendEvent delivers before it returns, so the answer can be read straight away.
        Event event(at.toPoint(), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(&view(), &event);
        return {event.isAccepted(), event.dropAction(), event.proposedAction()};
    }
    // No button is held, as the files have just been let go; this event takes the unrounded point.
    Answer drop(QPointF at, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
        QDropEvent event(at, offered, &data, Qt::NoButton, Qt::ShiftModifier);
        QApplication::sendEvent(&view(), &event);
        return {event.isAccepted(), event.dropAction(), event.proposedAction()};
    }

    test::TempDir folder;
    test::RecordingLog log;
    test::FakeClock clock;
    std::unique_ptr<Preferences> preferences;
    bool reduceMotion = false;
    bool composited = true;
    bool allowed = true;
    int sounds = 0;
    // Declared after the clock and the preferences it is built on, so it is destroyed before them.
    std::unique_ptr<WheelPanel> panel;
    std::vector<FileUrl> files;
    std::vector<WheelAction> actions;
    // Events get a pointer to this object, so data set between two events is what the next one
    // carries.
    QMimeData data;
    std::vector<std::pair<std::vector<FileUrl>, WheelAction>> drops;
};

TEST(WheelPanel, OpensCentredOnThePointAndAnnouncesTheWheel) {
    Wheel w;
    w.show(QPointF(400, 300));
    EXPECT_TRUE(w.panel->isWindowVisible());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The expected corner comes from wheelGeometry, with this screen as both the sole and the
    // primary one, so the test does not depend on the screen's size.
    const wheelGeometry::ScreenArea area{QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
    EXPECT_EQ(QPointF(w.view().pos()), wheelGeometry::origin(QPointF(400, 300), {area}, area));
    EXPECT_EQ(w.model().actions(), w.actions);
    EXPECT_EQ(w.model().fileCount(), 2);
    EXPECT_FALSE(w.model().isTools());
    EXPECT_TRUE(w.model().isPresented());
    EXPECT_EQ(w.model().presentation(), 1);
    EXPECT_EQ(w.model().presentedAnimation(), WheelAnimation::spring(Spring(0.34, 0.74)));
    EXPECT_FALSE(w.view().wheelView().appearance().reduceMotion);
    EXPECT_EQ(w.view().announcement(),
              QStringLiteral("Conversion wheel, %1 formats").arg(static_cast<int>(w.actions.size())));

    const auto tools = WheelAction::toolActions({FileFormat::png, FileFormat::png});
    // A second show() with no hide() in between counts as a new presentation and swaps the
    // actions, the kind and the announcement.
    w.panel->show(w.selection(), tools, true, QPointF(10, 10));
    EXPECT_EQ(w.model().presentation(), 2);
    EXPECT_TRUE(w.model().isTools());
    EXPECT_EQ(w.view().announcement(), QStringLiteral("Tools wheel, %1 tools").arg(static_cast<int>(tools.size())));
}

TEST(WheelPanel, ReduceMotionOpensWithAShortEaseOut) {
    Wheel w;
    w.reduceMotion = true;
    w.show();
    EXPECT_EQ(w.model().presentedAnimation(), WheelAnimation::easeOut(0.12));
    EXPECT_TRUE(w.view().wheelView().appearance().reduceMotion);
}

TEST(WheelPanel, ClosingWithItsAnimationOrdersTheWindowOutLaterUnlessShownAgain) {
    Wheel w;
    w.show();
    w.model().setHighlighted(2);
    w.panel->hide(true);
    EXPECT_FALSE(w.model().isPresented());
    EXPECT_FALSE(w.model().highlighted());
    EXPECT_EQ(w.model().presentedAnimation(), WheelAnimation::easeIn(0.12));
    w.clock.advance(100ms);
    EXPECT_TRUE(w.panel->isWindowVisible());
    w.show();
    // 600 ms have now passed since hide(), well beyond the 140 ms after which the window would go,
    // so the earlier closing must not act on the newer showing.
    w.clock.advance(500ms);
    EXPECT_TRUE(w.panel->isWindowVisible()) << "shown again within 0.14 second";
    EXPECT_TRUE(w.model().isPresented());

    w.panel->hide(true);
    // Brackets the delay: the window is still up at 139 ms and gone at 141.
    w.clock.advance(139ms);
    EXPECT_TRUE(w.panel->isWindowVisible());
    w.clock.advance(2ms);
    EXPECT_FALSE(w.panel->isWindowVisible());

    w.show();
    w.panel->hide(false);
    EXPECT_FALSE(w.panel->isWindowVisible());
    EXPECT_FALSE(w.model().isPresented());
}

TEST(WheelPanel, WithoutACompositorTheWindowIsCutToAnOpaqueDisc) {
    Wheel w;
    w.composited = false;
    w.show();
    const QRegion mask = w.view().mask();
    // Distances from the centre bound the disc: (182, 30) is 152 away and inside, (182, 20) is 162
    // away and outside, and (40, 40) is about 201 away. The petals end at 146, so the cut leaves
    // them whole.
    EXPECT_TRUE(mask.contains(QPoint(182, 182)));
    EXPECT_TRUE(mask.contains(QPoint(182, 30)));
    EXPECT_FALSE(mask.contains(QPoint(182, 20)));
    EXPECT_FALSE(mask.contains(QPoint(40, 40)));
    EXPECT_TRUE(w.view().wheelView().appearance().reduceTransparency);

    w.composited = true;
    w.show();
    // An empty region means no mask; a disc left from the earlier showing would still clip the
    // window.
    EXPECT_TRUE(w.view().mask().isEmpty());
    EXPECT_FALSE(w.view().wheelView().appearance().reduceTransparency);
}

TEST(WheelPanel, AnswersCopyEvenWhenTheSourceProposesMoveAndRefusesASourceWithoutCopy) {
    Wheel w;
    w.show();
    w.data.setData("text/uri-list", uriList(w.files));
    const QPointF petal = petalPoint(w.actions.size(), 1);

    auto enter = w.send<QDragEnterEvent>(petal);
    EXPECT_EQ(enter.proposedAction(), Qt::MoveAction) << "Shift proposes Move";
    EXPECT_TRUE(enter.isAccepted());
    // Accepting alone would leave Move as the answer, and the source might then delete its files,
    // so the window has to name Copy itself.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_EQ(w.view().enteredFiles(), std::optional(w.files)) << "names kept byte for byte";

    auto move = w.send<QDragMoveEvent>(petal);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);

    // Refused, and with no action named: left as proposed it would be Move.
    auto moveOnly = w.send<QDragMoveEvent>(petal, Qt::MoveAction);
    EXPECT_FALSE(moveOnly.isAccepted());
    EXPECT_EQ(moveOnly.dropAction(), Qt::IgnoreAction);
    auto dropMoveOnly = w.drop(petal, Qt::MoveAction);
    EXPECT_FALSE(dropMoveOnly.isAccepted());
    EXPECT_EQ(dropMoveOnly.dropAction(), Qt::IgnoreAction);
    EXPECT_TRUE(w.drops.empty());

    // The refused drop ended that drag; a new one enters.
    w.send<QDragEnterEvent>(petal);
    auto drop = w.drop(petal);
    ASSERT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    ASSERT_EQ(w.drops.size(), 1u);
    EXPECT_EQ(w.drops[0].first, w.files);
    // The name has been through a URL and back; the byte 0xFF is not valid UTF-8, so a conversion
    // to text on the way would show here.
    EXPECT_EQ(w.drops[0].first[1].fileName(), "\xff.png");
    EXPECT_EQ(w.drops[0].second, w.actions[1]);
    // A taken drop closes the panel at once: the clock has not been advanced.
    EXPECT_FALSE(w.model().isPresented());
    EXPECT_FALSE(w.panel->isWindowVisible());
}

// A GTK program offers only Move while Shift is held: the wheel says so on
// its face instead of lighting a petal, until Copy is offered again.
TEST(WheelPanel, ASourceWithoutCopyGetsTheNoticeInsteadOfALitPetal) {
    Wheel w;
    int asked = 0;
    w.panel->setMoveOnlyNotice([&] {
        ++asked;
        return QStringLiteral("Files only offers to move files. Hold Ctrl instead.");
    });
    w.show();
    w.data.setData("text/uri-list", uriList(w.files));
    const QPointF petal = petalPoint(w.actions.size(), 1);
    QAccessibleInterface* wheel = QAccessible::queryAccessibleInterface(&w.view());
    const int petals = static_cast<int>(w.actions.size());

    const auto enter = w.send<QDragEnterEvent>(petal, Qt::MoveAction);
    EXPECT_TRUE(enter.isAccepted()) << "taken, so that the moves that follow come";
    EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
    EXPECT_FALSE(w.model().highlighted());
    EXPECT_EQ(w.model().notice(), QStringLiteral("Files only offers to move files. Hold Ctrl instead."));
    EXPECT_EQ(w.view().announcement(), w.model().notice());
    // The notice is one extra child after the petals, so its index equals the petal count and the
    // petals keep theirs.
    ASSERT_EQ(wheel->childCount(), petals + 1);
    EXPECT_EQ(wheel->child(petals)->role(), QAccessible::StaticText);
    EXPECT_EQ(wheel->child(petals)->text(QAccessible::Name), w.model().notice());
    EXPECT_EQ(wheel->indexOfChild(wheel->child(petals)), petals);
    EXPECT_FALSE(w.send<QDragMoveEvent>(petal, Qt::MoveAction).isAccepted());
    EXPECT_FALSE(w.drop(petal, Qt::MoveAction).isAccepted());
    EXPECT_TRUE(w.drops.empty());
    EXPECT_EQ(asked, 1) << "asked once while the wheel stays";

    // Copy offered (the keys changed): the petal lights and the notice goes.
    w.send<QDragEnterEvent>(petal);
    EXPECT_EQ(w.model().highlighted(), 1);
    EXPECT_TRUE(w.model().notice().isEmpty());
    EXPECT_EQ(wheel->childCount(), petals);
    const auto again = w.send<QDragMoveEvent>(petal, Qt::MoveAction);
    EXPECT_EQ(again.dropAction(), Qt::IgnoreAction);
    EXPECT_FALSE(w.model().highlighted()) << "no petal stays lit for a move";

    // Shown anew, the notice is asked anew; closed, it goes.
    w.show();
    w.send<QDragMoveEvent>(petal, Qt::MoveAction);
    // The count is a total: two calls over the two showings.
    EXPECT_EQ(asked, 2);
    w.panel->hide(false);
    EXPECT_TRUE(w.model().notice().isEmpty());
}

TEST(WheelPanel, LightsThePetalUnderTheFilesWithASoundForEachPetalEntered) {
    Wheel w;
    w.preferences->setWheelSound(true);
    w.show();
    w.data.setData("text/uri-list", uriList(w.files));
    w.send<QDragEnterEvent>(QPointF(182, 182));
    EXPECT_FALSE(w.model().highlighted()) << "the hub is no petal";
    for (const int petal : {0, 1, 2}) {
        // Two points on each petal, at radius 103 and 90: six moves but three sounds, as staying
        // on a petal makes none.
        w.send<QDragMoveEvent>(petalPoint(w.actions.size(), petal));
        w.send<QDragMoveEvent>(petalPoint(w.actions.size(), petal, 90));
    }
    EXPECT_EQ(w.model().highlighted(), 2);
    EXPECT_EQ(w.model().highlightAnimation(), WheelAnimation::spring(Spring(0.22, 0.8)));
    EXPECT_EQ(w.sounds, 3);

    // 150 above the centre is 4 past the outer edge of the ring, so no petal is hit.
    auto between = w.send<QDragMoveEvent>(QPointF(182, 182 - 150));
    EXPECT_FALSE(between.isAccepted());
    EXPECT_FALSE(w.model().highlighted());

    w.preferences->setWheelSound(false);
    w.send<QDragMoveEvent>(petalPoint(w.actions.size(), 3));
    EXPECT_EQ(w.model().highlighted(), 3);
    EXPECT_EQ(w.sounds, 3);

    // The permission is asked during the drag, so withdrawing it takes effect on the next move.
    // The highlight then goes with no animation, unlike the spring seen on entering a petal.
    w.allowed = false;
    auto refused = w.send<QDragMoveEvent>(petalPoint(w.actions.size(), 4));
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(w.model().highlighted()) << "no longer allowed: the highlight goes at once";
    EXPECT_EQ(w.model().highlightAnimation(), WheelAnimation::none());

    w.allowed = true;
    // Lights a petal again, or the leave would find nothing to clear.
    w.send<QDragMoveEvent>(petalPoint(w.actions.size(), 4));
    QDragLeaveEvent leave;
    QApplication::sendEvent(&w.view(), &leave);
    EXPECT_FALSE(w.model().highlighted());
}

TEST(WheelPanel, RefusesADropOfChangedFilesAndClosesTheWheel) {
    Wheel w;
    w.show();
    w.data.setData("text/uri-list", uriList(w.files));
    const QPointF petal = petalPoint(w.actions.size(), 0);
    w.send<QDragEnterEvent>(petal);
    // The edit comes after show() was given its selection and after the enter, so the drop itself
    // must notice the change.
    std::ofstream(w.files[0].path(), std::ios::app) << " edited";
    const auto refused = w.drop(petal);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(refused.dropAction(), Qt::IgnoreAction);
    EXPECT_TRUE(w.drops.empty());
    EXPECT_FALSE(w.panel->isWindowVisible());
}

TEST(WheelPanel, ADropWithoutALitPetalIsRefusedAndLeavesTheWheel) {
    Wheel w;
    w.show();
    w.data.setData("text/uri-list", uriList(w.files));
    w.send<QDragEnterEvent>(QPointF(182, 182));
    // A drop on the hub is a plain refusal: the wheel stays open, whereas changed files close it.
    EXPECT_FALSE(w.drop(QPointF(182, 182)).isAccepted());
    EXPECT_TRUE(w.panel->isWindowVisible());

    w.send<QDragMoveEvent>(petalPoint(w.actions.size(), 0));
    w.allowed = false;
    EXPECT_FALSE(w.drop(petalPoint(w.actions.size(), 0)).isAccepted());
    EXPECT_TRUE(w.drops.empty());
}

TEST(WheelPanel, OpensUnpresentedToTakeTheFilesAsTheDragsTarget) {
    Wheel w;
    w.show();
    // The animated hide leaves a closing due after 140 ms. openForFiles must void it, or the
    // window would be gone once 300 ms have passed.
    w.panel->hide(true);
    w.panel->openForFiles(QPointF(500, 400));
    w.clock.advance(300ms);
    EXPECT_TRUE(w.panel->isWindowVisible()) << "an earlier closing does not take it away";
    EXPECT_FALSE(w.panel->isPresented());
    EXPECT_FALSE(w.panel->enteredFiles());

    // The comment line and the web address are left out: the entered list holds just the two
    // files, in order.
    w.data.setData("text/uri-list", "# a comment\r\n" + uriList(w.files) + "https://example.com/a.png\r\n");
    auto enter = w.send<QDragEnterEvent>(QPointF(182, 182));
    EXPECT_TRUE(enter.isAccepted()) << "taken, so the moves that follow come";
    EXPECT_EQ(w.panel->enteredFiles(), std::optional(w.files));

    // A source that will not be read again at the drop: the entered list.
    w.show();
    w.send<QDragMoveEvent>(petalPoint(w.actions.size(), 0));
    // The source now gives nothing, so the drop has to use the list kept from earlier in the drag.
    w.data.setData("text/uri-list", QByteArray());
    EXPECT_TRUE(w.drop(petalPoint(w.actions.size(), 0)).isAccepted());
    ASSERT_EQ(w.drops.size(), 1u);
    EXPECT_EQ(w.drops[0].first, w.files);
    w.panel->openForFiles(QPointF(500, 400));
    EXPECT_FALSE(w.panel->enteredFiles());
}

TEST(WheelPanel, ShowsItsPetalsToAssistiveTechnologies) {
    Wheel w;
    w.show();
    QAccessibleInterface* wheel = QAccessible::queryAccessibleInterface(&w.view());
    ASSERT_TRUE(wheel);
    EXPECT_EQ(wheel->role(), QAccessible::Grouping);
    EXPECT_EQ(wheel->text(QAccessible::Name), QStringLiteral("Petal wheel"));
    EXPECT_EQ(wheel->text(QAccessible::Description), w.view().announcement());
    ASSERT_EQ(wheel->childCount(), static_cast<int>(w.actions.size()));
    // Child i must stand for petal i: its name is the title of action i, and indexOfChild has to
    // lead back to the same i.
    for (int i = 0; i < wheel->childCount(); ++i) {
        EXPECT_EQ(wheel->child(i)->text(QAccessible::Name), w.actions[static_cast<std::size_t>(i)].title());
        EXPECT_EQ(wheel->indexOfChild(wheel->child(i)), i);
    }
    EXPECT_EQ(wheel->child(0)->text(QAccessible::Name), QStringLiteral("Convert to JPG"));
    // The highlight is set on the model, with no drag event, and must still show as the selected
    // state.
    w.model().setHighlighted(1);
    EXPECT_TRUE(wheel->child(1)->state().selected);
    EXPECT_FALSE(wheel->child(0)->state().selected);

    // The interface fetched above is used again after a new showing, so its children have to
    // follow the current actions rather than those it began with.
    w.panel->show(w.selection(), {WheelAction::tool(ToolKind::compress)}, true, QPointF(400, 300));
    EXPECT_EQ(wheel->childCount(), 1);
    EXPECT_EQ(wheel->child(0)->text(QAccessible::Name), QStringLiteral("Compress"));
}

}  // namespace
}  // namespace tamarindle
