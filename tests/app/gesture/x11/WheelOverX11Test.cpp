#include <cmath>
#include <functional>

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "app/gesture/DragMonitor.h"
#include "app/gesture/WheelDropView.h"
#include "app/gesture/WheelGeometry.h"
#include "app/gesture/WheelPanel.h"
#include "platform/desktop/X11DragEnvironment.h"
#include "tests/BuildPaths.h"
#include "tests/app/gesture/GestureFakes.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::waitUntil;

// Runs xdotool with the arguments while this program keeps answering the
// display; whether it succeeded.
bool xdotool(const QStringList& arguments) { return test::runToEnd("xdotool", arguments).status == 0; }

// The gesture as the program hosts it, over the test's own display, with the
// drag sources in processes of their own.
struct Gesture {
    // The shortcuts are the defaults, Ctrl and Ctrl+Alt, unless said
    // otherwise; `key` is xdotool's name of the keys held.
    explicit Gesture(int conversion = 1, QString key = QStringLiteral("ctrl"))
        : preferences(test::makePreferences(log, conversion)), key(std::move(key)) {
        auto environment = std::make_unique<X11DragEnvironment>();
        WheelPanel::Desktop desktop;
        desktop.reduceMotion = [] { return false; };
        desktop.increasedContrast = [] { return false; };
        desktop.composited = [] { return false; };
        auto wheel = std::make_unique<WheelPanel>(*preferences, Clock::system(), desktop);
        panel = wheel.get();
        monitor = std::make_unique<DragMonitor>(std::move(environment), std::move(wheel), *preferences,
                                                Clock::system(), log);
        monitor->setOnDrop([this](const std::vector<FileUrl>& urls, WheelAction action) {
            drops.emplace_back(urls, action);
        });
        monitor->start();
        files = {FileUrl(folder.write("a b.png", "one")), FileUrl(folder.write("\xff.png", "two"))};
    }

    // Starts a drag source with the files and waits for its window.
    void startSource(const QString& program, const QString& title) {
        QStringList arguments;
        for (const FileUrl& file : files) arguments << QString::fromStdString(file.absoluteString());
        source.start(program, arguments);
        // xdotool's own wait gives up on a window that goes away while it
        // looks (a starting toolkit makes and drops windows), so look again.
        ASSERT_TRUE(waitUntil([&] { return xdotool({"search", "--onlyvisible", "--name", title}); },
                              std::chrono::seconds(60)));
    }
    // Presses the button in the source, drags out with the shortcut held
    // and waits for the wheel. With `keysFirst` the keys go down before the
    // button, as the window manager then sees them with the press.
    void dragOut(QPointF to, bool keysFirst = false) {
        if (keysFirst)
            ASSERT_TRUE(xdotool({"mousemove", "100", "100", "keydown", key, "mousedown", "1", "mousemove", "115",
                                 "115", "mousemove", "140", "140"}));
        else
            ASSERT_TRUE(xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "115", "115",
                                 "mousemove", "140", "140", "keydown", key}));
        const auto x = QString::number(to.x()), y = QString::number(to.y());
        ASSERT_TRUE(xdotool({"mousemove", x, y, "sleep", "0.1", "mousemove", QString::number(to.x() + 2), y}));
        ASSERT_TRUE(waitUntil([&] {
            // Sources send positions only while the pointer moves.
            xdotool({"mousemove_relative", "--", "1", "0"});
            return panel->isWindowVisible() && panel->isPresented();
        }));
    }
    // The screen point of petal `index`'s middle.
    QPoint petal(int index) const {
        const auto angles = wheelGeometry::layout(panel->model().actions().size()).petalAngles(index);
        const double middle = (angles->start + angles->end) / 2;
        const QPoint origin = panel->dropView().pos();
        return origin + QPointF(182 + 100 * std::cos(middle), 182 - 100 * std::sin(middle)).toPoint();
    }
    void moveTo(QPoint point) {
        ASSERT_TRUE(xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "sleep", "0.05",
                             "mousemove", QString::number(point.x() + 1), QString::number(point.y())}));
    }
    // Goes to `point` and stays there, a pixel to and fro, until `reached`:
    // a source still waiting for the wheel's answer to an earlier position
    // (a busy program answers late) drops the moves meanwhile and sends the
    // next position only when the pointer moves again.
    bool hoverUntil(QPoint point, const std::function<bool()>& reached) {
        moveTo(point);
        return waitUntil([&] {
            if (reached()) return true;
            xdotool({"mousemove_relative", "--", "1", "0", "sleep", "0.05", "mousemove_relative", "--", "-1", "0"});
            return reached();
        });
    }
    // Releases the button, and the shortcut only once the source has
    // finished: the drop asks whether the shortcut is still held.
    QString finish() {
        xdotool({"mouseup", "1"});
        EXPECT_TRUE(waitUntil([&] { return source.state() == QProcess::NotRunning; }));
        xdotool({"keyup", key});
        return QString::fromUtf8(source.readAllStandardOutput()).trimmed();
    }

    test::TempDir folder;
    test::RecordingLog log;
    std::unique_ptr<Preferences> preferences;
    WheelPanel* panel;
    QString key;
    std::unique_ptr<DragMonitor> monitor;
    std::vector<FileUrl> files;
    QProcess source;
    std::vector<std::pair<std::vector<FileUrl>, WheelAction>> drops;
};

TEST(WheelOverX11, RunsOnTheTestsOwnDisplay) { ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")); }

TEST(WheelOverX11, AQtSourcesFilesReachTheWheelAsItsDropTarget) {
    Gesture g(/*Shift*/ 2, QStringLiteral("shift"));
    g.startSource(QStringLiteral(QT_DRAG_SOURCE), QStringLiteral("Qt drag source"));
    g.dragOut(QPointF(640, 400));
    const QRect window(g.panel->dropView().pos(), g.panel->dropView().size());
    EXPECT_LE((window.center() - QPoint(640, 400)).manhattanLength(), 12) << "centred on the pointer";
    QTest::qWait(400);
    EXPECT_EQ(test::runShell("import -window root '" TAMARINDLE_BINARY_DIR "/screenshots/wheel-over-qt-source.png'"),
              0);
    EXPECT_TRUE(g.hoverUntil(g.petal(1), [&] { return g.panel->model().highlighted() == 1; }));
    EXPECT_EQ(g.finish(), QStringLiteral("copy")) << "Shift proposed Move";
    ASSERT_EQ(g.drops.size(), 1u);
    EXPECT_EQ(g.drops[0].first, g.files);
    EXPECT_EQ(g.drops[0].second, WheelAction::conversionActions({FileFormat::png})[1]);
}

// Under the default shortcuts, held before the button goes down (the window
// manager takes Alt with a press for moving windows, not these), GTK and Qt
// sources offer Copy and their files are dropped on a petal.
TEST(WheelOverX11, GtkAndQtSourcesOfferCopyUnderTheDefaultShortcuts) {
    const struct {
        const char* source;
        const char* title;
        const char* keys;
        bool tools;
    } cases[] = {
        {GTK_DRAG_SOURCE, "GTK drag source", "ctrl", false},
        {GTK_DRAG_SOURCE, "GTK drag source", "ctrl+alt", true},
        {QT_DRAG_SOURCE, "Qt drag source", "ctrl", false},
        {QT_DRAG_SOURCE, "Qt drag source", "ctrl+alt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " under " + c.keys);
        Gesture g(1, QString::fromLatin1(c.keys));
        g.startSource(QString::fromLatin1(c.source), QString::fromLatin1(c.title));
        g.dragOut(QPointF(700, 420), /*keysFirst*/ true);
        EXPECT_EQ(g.panel->model().isTools(), c.tools);
        EXPECT_TRUE(g.hoverUntil(g.petal(0), [&] { return g.panel->model().highlighted() == 0; }));
        EXPECT_EQ(g.finish(), QStringLiteral("copy"));
        ASSERT_EQ(g.drops.size(), 1u);
        EXPECT_EQ(g.drops[0].first, g.files);
        EXPECT_EQ(g.drops[0].second, g.panel->model().actions()[0]);
    }
}

TEST(WheelOverX11, EscapeAndChangedFilesEndWithoutADrop) {
    Gesture g;
    g.startSource(QStringLiteral(QT_DRAG_SOURCE), QStringLiteral("Qt drag source"));
    g.dragOut(QPointF(640, 400));
    // A file touched while the wheel is open: the drop is refused.
    std::filesystem::last_write_time(g.files[0].path(), std::filesystem::last_write_time(g.files[0].path()) +
                                                            std::chrono::hours(1));
    g.moveTo(g.petal(2));
    EXPECT_NE(g.finish(), QStringLiteral("move"));
    EXPECT_TRUE(g.drops.empty());
    EXPECT_TRUE(waitUntil([&] { return !g.panel->isWindowVisible(); }));

    g.startSource(QStringLiteral(QT_DRAG_SOURCE), QStringLiteral("Qt drag source"));
    g.dragOut(QPointF(640, 400));
    ASSERT_TRUE(xdotool({"keydown", "Escape"}));
    EXPECT_TRUE(waitUntil([&] { return !g.panel->isWindowVisible(); }));
    ASSERT_TRUE(xdotool({"keyup", "Escape", "mousemove", "600", "380", "sleep", "0.3", "mousemove", "620", "390"}));
    QTest::qWait(300);
    EXPECT_FALSE(g.panel->isWindowVisible()) << "nothing opens again in that press";
    EXPECT_NE(g.finish(), QStringLiteral("move"));
    EXPECT_TRUE(g.drops.empty());
}

// A GTK source offers only Move while Shift is held (a shortcut the user
// chose): no petal lights, the wheel names the program from its window's
// class and the keys to hold instead, and nothing is dropped.
TEST(WheelOverX11, AGtkSourceUnderShiftGetsTheMoveOnlyNoticeAndIsRefused) {
    Gesture g(/*Shift*/ 2, QStringLiteral("shift"));
    g.startSource(QStringLiteral(GTK_DRAG_SOURCE), QStringLiteral("GTK drag source"));
    g.dragOut(QPointF(700, 420));
    EXPECT_TRUE(g.hoverUntil(g.petal(0), [&] { return !g.panel->model().notice().isEmpty(); }));
    EXPECT_EQ(g.panel->model().notice(),
              QStringLiteral("Gtk-drag-source only offers to move files. Hold Ctrl instead (choose it in the "
                             "Gesture settings)."));
    EXPECT_FALSE(g.panel->model().highlighted()) << "no petal lights for a drop that would be a move";
    EXPECT_EQ(g.finish(), QStringLiteral("ignore"));
    EXPECT_TRUE(g.drops.empty());
}

}  // namespace
}  // namespace tamarindle
