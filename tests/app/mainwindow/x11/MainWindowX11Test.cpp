// The main window under a real X server with a window manager (openbox),
// driven as a user drives it: xdotool moves the pointer and the keys, and
// files come from another program's drag.
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app/jobs/WorkerEngineBridge.h"
#include "app/mainwindow/ActionPickerDialog.h"
#include "app/mainwindow/DropZone.h"
#include "app/mainwindow/ElidedLabel.h"
#include "app/mainwindow/HomeView.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/mainwindow/TileButton.h"
#include "app/shell/WindowPresence.h"
#include "tests/BuildPaths.h"
#include "tests/app/jobs/JobCenterFixture.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;

const fs::path kHelpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

// Runs a program to its end; its standard output, or none when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    // When the wait below times out, the destructor of QProcess kills the program that is still
    // running.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Events go on while it runs: the window under test answers the X server.
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }))
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The first field of what sha256sum prints, which is the hash without the file name; empty when
// the program failed.
QString sha256(const fs::path& file) {
    return run(QStringLiteral("sha256sum"), {QString::fromStdString(file.string())}).value_or(QString()).section(' ', 0, 0);
}

// Waits for a line of the process's output that starts with the prefix.
std::optional<QString> lineFrom(QProcess& process, const QString& prefix) {
    // Each read takes the bytes out of the process, and a line may arrive in pieces, so the text
    // is kept across polls. Output that came along with the wanted line is consumed too and will
    // not be seen by a later read.
    QString buffered;
    std::optional<QString> found;
    waitUntil([&] {
        buffered += QString::fromUtf8(process.readAllStandardOutput());
        for (const QString& line : buffered.split('\n'))
            if (line.startsWith(prefix)) found = line;
        return found.has_value();
    });
    return found;
}

// On another platform plugin, such as offscreen, xdotool could not reach the windows under test.
TEST(MainWindowX11, RunsOnARealXServer) { EXPECT_EQ(QGuiApplication::platformName(), "xcb"); }

// Covers the whole path of a drop: the drag, the picker, a click on a tile, the real conversion,
// and the originals still unchanged at the end.
TEST(MainWindowX11, FilesDraggedFromAnotherProgramAreCopiedNeverMoved) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test::JobCenterFixture center(std::make_shared<WorkerEngineBridge>(kHelpers));
    JobCenter& jobs = center.make();
    const fs::path red = center.folder / "red.png";
    const fs::path blue = center.folder / "two words.png";
    ASSERT_EQ(test::runShell("convert -size 64x48 xc:red '" + red.string() + "' && convert -size 80x60 xc:blue '" +
                             blue.string() + "'"),
              0);
    // Taken before the drag, to be compared once the job has ended.
    const QString redHash = sha256(red), blueHash = sha256(blue);

    WindowPresence presence(center.preferences);
    // What the picker chooses comes back through perform, which submits it to the same job center
    // the test watches.
    MainWindowController controller({
        .window = {.jobs = jobs,
                   .preferences = center.preferences,
                   .perform = [&](const std::vector<FileUrl>& files,
                                  WheelAction action) { jobs.submit(files, action); }},
        .presence = presence,
        .installMenu = nullptr,
    });
    controller.show(std::nullopt);
    MainWindow& window = *controller.window();
    // The window must be on screen before the drop zone's position can be turned into a point to
    // aim at.
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));

    QProcess source;
    // The web address between the two files is no local file; the picker's title further down
    // counts 2 files, so it was left out.
    source.start(QStringLiteral(DRAG_SOURCE),
                 {QString::fromStdString(FileUrl(red).absoluteString()),
                  QStringLiteral("https://example.com/page.html"),
                  QString::fromStdString(FileUrl(blue).absoluteString())});
    const auto ready = lineFrom(source, QStringLiteral("ready "));
    ASSERT_TRUE(ready);
    // The helper's line is "ready", then the x and y of the point to press on, in screen
    // coordinates.
    const QStringList start = ready->split(' ');
    const QPoint zone = window.home().dropZone().mapToGlobal(window.home().dropZone().rect().center());
    const QString x = start[1], y = start[2];
    // Press on the source, move in steps to the zone, hold, release.
    QStringList drag{"mousemove", x, y, "mousedown", "1"};
    for (int step = 1; step <= 8; ++step) {
        // Multiplying before dividing keeps the steps even and ends exactly on the zone. From
        // (100,100) to (500,300), step 1 is at (150,125) and step 8 at (500,300).
        const QPoint at = QPoint(x.toInt(), y.toInt()) + (zone - QPoint(x.toInt(), y.toInt())) * step / 8;
        drag << "sleep" << "0.1" << "mousemove" << QString::number(at.x()) << QString::number(at.y());
    }
    // Time for the last move to reach the zone as a drag event before its highlight is checked.
    drag << "sleep" << "0.4";
    // All moves go in one xdotool call, while run keeps this process's events going so that the
    // window can answer the drag. The button is still down when the call returns, which is what
    // lets the next line see the zone targeted; the release is a call of its own.
    ASSERT_TRUE(run(QStringLiteral("xdotool"), drag));
    EXPECT_TRUE(window.home().dropZone().isTargeted());
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {"mouseup", "1"}));

    // The source learns the drop was a copy: a file manager told Move deletes the originals.
    ASSERT_TRUE(waitUntil([&] { return source.state() == QProcess::NotRunning; }));
    EXPECT_EQ(QString::fromUtf8(source.readAllStandardOutput()).trimmed(), "Copy");

    ASSERT_TRUE(waitUntil([&] { return window.picker() && window.picker()->isVisible(); }))
        << "selection " << window.model().pickerSelection().has_value() << " picker " << (window.picker() != nullptr);
    ActionPickerDialog& picker = *window.picker();
    EXPECT_EQ(picker.findChild<ElidedLabel*>(QStringLiteral("pickerTitle"))->fullText(), "2 files");
    test::saveScreenshot(picker, "action-picker-x11-dropped");
    TileButton* jpg = nullptr;
    for (TileButton* tile : picker.tiles())
        if (tile->accessibleName() == "Convert to JPG") jpg = tile;
    ASSERT_NE(jpg, nullptr);
    // Where the tile is on screen is known once the window manager has placed
    // the picker and given it the focus.
    ASSERT_TRUE(waitUntil([&] { return picker.isActiveWindow(); }));
    // Worked out only after the wait above, since a position taken earlier could be stale and the
    // click would miss the tile.
    const QPoint tile = jpg->mapToGlobal(jpg->rect().center());
    ASSERT_TRUE(run(QStringLiteral("xdotool"),
                    {"mousemove", QString::number(tile.x()), QString::number(tile.y()), "sleep", "0.2", "click", "1"}));

    // Before the click is handled there are no jobs, and so no active ones either. Without the
    // first condition the wait could end at once and front() would be called on an empty list.
    ASSERT_TRUE(waitUntil([&] { return !jobs.jobs().empty() && !jobs.hasActiveJobs(); }));
    const auto job = jobs.jobs().front();
    EXPECT_EQ(job->state(), Job::State::succeeded) << job->statusText().toStdString();
    ASSERT_EQ(job->outputs().size(), 2u);
    // In the order the files were dropped: red is 64x48, blue is 80x60.
    const QString sizes[] = {"64x48", "80x60"};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto identified = run(QStringLiteral("identify"),
                                    {"-format", "%m %wx%h", QString::fromStdString(job->outputs()[i].native())});
        ASSERT_TRUE(identified);
        EXPECT_EQ(*identified, "JPEG " + sizes[i]);
    }
    // The hash is read from the original path, so this fails if a file was moved away as well as
    // if its content changed.
    EXPECT_EQ(sha256(red), redHash);
    EXPECT_EQ(sha256(blue), blueHash);
    test::saveScreenshot(window, "main-window-x11-with-jobs");
}

TEST(MainWindowX11, ShowingAMinimisedWindowRestoresAndActivatesIt) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test::JobCenterFixture center(std::make_shared<WorkerEngineBridge>(kHelpers));
    JobCenter& jobs = center.make();
    WindowPresence presence(center.preferences);
    MainWindowController controller({
        .window = {.jobs = jobs, .preferences = center.preferences},
        .presence = presence,
        .installMenu = nullptr,
    });
    controller.show(std::nullopt);
    MainWindow& window = *controller.window();
    // The window has to be up and active first, or the minimise request could race with its first
    // showing.
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    const QString id = QString::number(window.winId());
    // Asks the X server for the window manager's own record of the window, which can differ for a
    // moment from what Qt believes.
    const auto state = [&] { return run(QStringLiteral("xprop"), {"-id", id, "WM_STATE"}).value_or(QString()); };

    // As the tray's "Open" does, after the user minimised the window.
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {"windowminimize", id}));
    // Both views must agree that the window is minimised; otherwise show could run before the
    // state it is meant to undo.
    ASSERT_TRUE(waitUntil([&] { return window.isMinimized() && state().contains("Iconic"); }));
    controller.show(MainSection::home);
    EXPECT_TRUE(waitUntil([&] { return !window.isMinimized() && state().contains("window state: Normal"); }))
        << state().toStdString();
    // Restoring and activating are separate requests to the window manager, so the focus is waited
    // for on its own.
    EXPECT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
}

// A window's place and size as xdotool reports them, in pixels.
struct Geometry {
    QPoint position;
    QSize size;
};

// Reads the two lines xdotool prints. "Position: 120,90 (screen: 0)" followed by "Geometry:
// 840x560" gives position (120,90) and size 840x560. None when the program failed or its output
// has another form.
std::optional<Geometry> geometryOf(const QString& window) {
    const auto text = run(QStringLiteral("xdotool"), {"getwindowgeometry", window});
    if (!text) return std::nullopt;
    // The dot has to match the line break between the two parts, and a position may be negative
    // when the window reaches past the screen's left or top edge.
    const QRegularExpression pattern(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                                     QRegularExpression::DotMatchesEverythingOption);
    const auto match = pattern.match(*text);
    if (!match.hasMatch()) return std::nullopt;
    return Geometry{{match.captured(1).toInt(), match.captured(2).toInt()},
                    {match.captured(3).toInt(), match.captured(4).toInt()}};
}

// The program's main window in a process of its own, over these XDG folders.
struct Host {
    // Each folder is named after its variable and lies inside the given one. Two hosts given the
    // same folder therefore share their settings, while the user's own stay out of it.
    explicit Host(const test::TempDir& folder) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.insert(QString::fromLatin1(name), QString::fromStdString((folder / name).string()));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(MAIN_WINDOW_HOST));
        // On failure the window id stays empty, and the tests check that before they use it.
        if (!lineFrom(process, QStringLiteral("shown"))) return;
        // With --sync the search waits until a visible window of this process exists; the class
        // pattern "." matches any name of at least one character.
        const auto found = run(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--pid",
                                                           QString::number(process.processId()), "--class", "."});
        // The search prints one id per line when several windows match; the last is taken.
        if (found) window = found->trimmed().split('\n').last();
    }
    // Closes its input, which ends it as quitting ends the program.
    bool quit() {
        // The host's read then returns 0 at the end of input, and it leaves its event loop in the
        // ordinary way. True only when it ended in time with exit code 0.
        process.closeWriteChannel();
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }) && process.exitCode() == 0;
    }
    // A failed assertion returns from the test before quit is reached, and this keeps the host
    // from outliving it.
    ~Host() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QProcess process;
    QString window;
};

TEST(MainWindowX11, KeepsItsMinimumSizeAndComesBackWhereItWasInANewProcess) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test::TempDir folder;
    Geometry placed;
    {
        // The inner scope ends the first process before the second starts, so the second finds the
        // frame that was saved on quitting.
        Host first(folder);
        ASSERT_FALSE(first.window.isEmpty());
        const auto opened = geometryOf(first.window);
        ASSERT_TRUE(opened);
        // 900 × 600 of content, with the menu bar and the toolbar above it.
        EXPECT_EQ(opened->size.width(), 900);
        EXPECT_GT(opened->size.height(), 600);
        // The window manager keeps the window at its minimum size.
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {"windowsize", first.window, "300", "200"}));
        // A fixed wait, because the request may be cut down or refused and there is no known final
        // size to wait for.
        QTest::qWait(300);
        const auto shrunk = geometryOf(first.window);
        ASSERT_TRUE(shrunk);
        EXPECT_GE(shrunk->size.width(), 720);
        EXPECT_GE(shrunk->size.height(), 480);

        // Above the 720x480 minimum, so it is granted as asked, and unlike the opening width of
        // 900, so a restored window can't be mistaken for a fresh one.
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {"windowsize", first.window, "840", "560"}));
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {"windowmove", first.window, "120", "90"}));
        QTest::qWait(300);
        const auto moved = geometryOf(first.window);
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->size, QSize(840, 560));
        // The measured place is kept rather than the 120,90 asked for, since the window manager
        // may shift the window by its frame. The second process is measured the same way.
        placed = *moved;
        ASSERT_TRUE(first.quit());
    }
    Host second(folder);
    ASSERT_FALSE(second.window.isEmpty());
    const auto restored = geometryOf(second.window);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->size, placed.size);
    EXPECT_EQ(restored->position, placed.position);
    EXPECT_TRUE(second.quit());
}

}  // namespace
}  // namespace tamarindle
