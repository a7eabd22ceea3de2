// The real program on an X server of its own: files dragged out of another
// program with the conversion shortcut held open the petal wheel, and a drop
// on a petal converts them; a source that offers no Copy gets the wheel's
// notice instead; a drop anywhere else reaches the window beneath the wheel.

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include <QImage>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "app/gesture/WheelGeometry.h"
#include "app/jobs/WheelAction.h"
#include "app/shell/Brand.h"
#include "core/FileUrl.h"
#include "platform/desktop/XdgDirectories.h"
#include "tests/BuildPaths.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"
#include "tests/support/Traces.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::runToEnd;
using test::waitUntil;

// Runs xdotool with the arguments; whether it succeeded.
bool xdotool(const QStringList& arguments) { return runToEnd("xdotool", arguments).status == 0; }

// Two PNGs made by ImageMagick, one named with a space and one whose name is
// not UTF-8, and their hashes.
struct Pictures {
    Pictures() {
        const fs::path made = folder / "made.png";
        for (const std::string name : {"a b.png", "\xff.png"}) {
            EXPECT_EQ(runToEnd("convert", {"-size", "24x16", "gradient:red-blue", QString::fromStdString(made)}).status,
                      0);
            fs::rename(made, folder / name);
            files.emplace_back(folder / name);
            hashes[name] = test::sha256(folder / name);
        }
    }
    // The files in the folder besides the pictures.
    std::set<std::string> outputs() const {
        auto entries = test::entriesOf(folder.path());
        for (const auto& [name, hash] : hashes) entries.erase(name);
        return entries;
    }
    bool unchanged() const {
        for (const auto& [name, hash] : hashes)
            if (test::sha256(folder / name) != hash) return false;
        return true;
    }

    test::TempDir folder;
    std::vector<FileUrl> files;
    std::map<std::string, std::string> hashes;
};

// The program after the welcome tour, living in a system tray (trayer), with
// more stored settings given as JSON members, xdotool's name of the keys of
// the conversion shortcut, and one drag at a time out of a source program.
// It registers with the accessibility bus, where the wheel's notice is read.
struct Program {
    Program(const std::string& settings, QString key) : key(std::move(key)) {
        // Without a tray the program would show its main window.
        EXPECT_TRUE(test::haveProgram("trayer"));
        tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
        EXPECT_TRUE(xdotool({"search", "--sync", "--name", "^panel$"}));
        test::writeProgramSettings(R"({"hasCompletedOnboarding": true, "revealWhenDone": false, )" + settings + "}");
        // The program registers with the accessibility bus only when that
        // bus is running as it starts.
        EXPECT_EQ(runToEnd("gdbus", {"call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                     "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"})
                      .status,
                  0);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardError);
        process.start(QString::fromStdString(test::kProgram.native()), {"--autostart"});
        EXPECT_TRUE(process.waitForStarted());
        EXPECT_TRUE(waitUntil([&] { return test::logOf(process).contains("Drag gesture enabled"); }))
            << test::logOf(process).toStdString();
    }
    ~Program() {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        process.waitForFinished();
        if (source.state() != QProcess::NotRunning) {
            source.kill();
            source.waitForFinished();
        }
        tray.terminate();
        tray.waitForFinished();
    }

    // Starts a drag source with its options and the files and waits for its
    // window.
    void startSource(const QString& program, const QString& title, const std::vector<FileUrl>& files,
                     const QStringList& options = {}) {
        QStringList arguments = options;
        for (const FileUrl& file : files) arguments << QString::fromStdString(file.absoluteString());
        source.start(program, arguments);
        // xdotool's own wait gives up on a window that goes away while it
        // looks (a starting toolkit makes and drops windows), so look again.
        ASSERT_TRUE(waitUntil([&] { return xdotool({"search", "--onlyvisible", "--name", title}); },
                              std::chrono::seconds(60)));
    }
    // The wheel's window as x, y, width and height; none while it is not
    // visible.
    std::optional<QRect> wheel() const {
        const QString id =
            runToEnd("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(process.processId()),
                                 "--name", "^Petal wheel$"})
                .output.section('\n', 0, 0)
                .trimmed();
        if (id.isEmpty()) return std::nullopt;
        std::map<QString, int> geometry;
        for (const QString& line :
             runToEnd("xdotool", {"getwindowgeometry", "--shell", id}).output.split('\n', Qt::SkipEmptyParts))
            geometry[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        return QRect(geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]);
    }
    // What the screen shows in the area.
    QImage grab(const QRect& area) const {
        const fs::path picture = scratch / "screen.png";
        if (runToEnd("import", {"-window", "root", QString::fromStdString(picture)}).status != 0) return {};
        const QImage screen(QString::fromStdString(picture));
        fs::remove(picture);
        return screen.copy(area);
    }
    // Presses the button in the source, drags out to `to`, holds the
    // shortcut there and waits until the wheel is drawn and past its
    // opening. Its window is first mapped unseen to take the files, which it
    // gets only once the drag enters it, and a source sends positions only
    // while the pointer moves: a slow program may map it after the last
    // move, so the pointer keeps moving until the wheel shows.
    std::optional<QRect> dragOut(QPoint to) {
        // The shortcut goes down where the wheel is to open.
        EXPECT_TRUE(xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "115", "115", "mousemove",
                             "140", "140", "sleep", "0.1", "mousemove", QString::number(to.x()),
                             QString::number(to.y()), "sleep", "0.1", "keydown", key}));
        return drawnWheel([this] {
            xdotool({"mousemove_relative", "--", "1", "0", "sleep", "0.05", "mousemove_relative", "--", "-1", "0"});
        });
    }
    // Waits until the wheel is drawn and past its opening, calling `nudge`
    // (which may move the pointer) before each look.
    std::optional<QRect> drawnWheel(const std::function<void()>& nudge = [] {}) {
        std::optional<QRect> window;
        QImage last;
        EXPECT_TRUE(waitUntil([&] {
            nudge();
            window = wheel();
            if (!window) return false;
            // Unseen, its middle is left black; opened, the same picture twice.
            QImage seen = grab(*window);
            const bool settled = !seen.isNull() && seen.pixel(seen.rect().center()) != qRgb(0, 0, 0) && seen == last;
            last = std::move(seen);
            return settled;
        }, std::chrono::seconds(30))) << "the wheel was not drawn";
        return window;
    }
    // Goes to the middle of petal `index` of a wheel of `petals`.
    void moveToPetal(const QRect& window, std::size_t petals, int index) {
        const auto angles = wheelGeometry::layout(petals).petalAngles(index);
        ASSERT_TRUE(angles);
        const double middle = (angles->start + angles->end) / 2;
        const double radius = (wheelGeometry::innerRadius + wheelGeometry::outerRadius) / 2;
        const QPointF centre = QRectF(window).center();
        const QPoint point = (centre + QPointF(radius * std::cos(middle), -radius * std::sin(middle))).toPoint();
        ASSERT_TRUE(xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "sleep", "0.1",
                             "mousemove", QString::number(point.x() + 1), QString::number(point.y()), "sleep",
                             "0.2"}));
    }
    // Releases the button, and the shortcut only once the source has
    // finished and the wheel has closed: the drop asks whether the shortcut
    // is still held, and a busy program may take it after the source has
    // given up waiting. What the source says its drag ended with.
    QString finish() {
        xdotool({"mouseup", "1"});
        EXPECT_TRUE(waitUntil([&] { return source.state() == QProcess::NotRunning; }));
        EXPECT_TRUE(waitUntil([&] { return !wheel(); }));
        xdotool({"keyup", key});
        return QString::fromUtf8(source.readAllStandardOutput()).trimmed();
    }

    // What the source says its drag ended with, once it has ended.
    QString sourceEnd() {
        EXPECT_TRUE(waitUntil([&] { return source.state() == QProcess::NotRunning; }));
        return QString::fromUtf8(source.readAllStandardOutput()).trimmed();
    }

    QString key;
    test::TempDir scratch;
    QProcess tray;
    QProcess process;
    QProcess source;
};

// ImageMagick's name of a file's format; the name is passed as bytes, since
// it need not be UTF-8.
std::string formatOf(const fs::path& file) {
    return test::shellOutput("identify -format %m '" + file.string() + "' 2>/dev/null", 16);
}

const QString kQtSource = QStringLiteral(QT_DRAG_SOURCE);
const QString kGtkSource = QStringLiteral(GTK_DRAG_SOURCE);

// The JPG petal's place among the conversions of PNGs.
int jpgPetal() {
    const auto actions = WheelAction::conversionActions({FileFormat::png});
    const auto jpg = std::find(actions.begin(), actions.end(), WheelAction::convert(FileFormat::jpg));
    EXPECT_NE(jpg, actions.end());
    return static_cast<int>(jpg - actions.begin());
}
const std::size_t kPngPetals = WheelAction::conversionActions({FileFormat::png}).size();

// Whether the middle of a petal's inner half shows the petal lit in its
// colour.
bool petalLit(const QImage& wheel, int index) {
    const auto angles = wheelGeometry::layout(kPngPetals).petalAngles(index);
    const double middle = (angles->start + angles->end) / 2;
    const QPointF centre = QRectF(wheel.rect()).center();
    const QPoint at = (centre + QPointF(72 * std::cos(middle), -72 * std::sin(middle))).toPoint();
    const QColor seen = wheel.pixelColor(at);
    const QColor colour = Brand::petalColors()[static_cast<std::size_t>(index) % Brand::petalColors().size()];
    return std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
               std::abs(seen.blue() - colour.blue()) <
           90;
}

// Goes to the middle of the JPG petal and stays there, a pixel to and fro,
// until it lights: a source still waiting for a busy wheel's answer to an
// earlier position drops the moves meanwhile and sends the next position
// only when the pointer moves again.
bool hoverOnJpgPetal(Program& program, const QRect& window) {
    program.moveToPetal(window, kPngPetals, jpgPetal());
    return waitUntil([&] {
        if (petalLit(program.grab(window), jpgPetal())) return true;
        xdotool({"mousemove_relative", "--", "1", "0", "sleep", "0.05", "mousemove_relative", "--", "-1", "0"});
        return petalLit(program.grab(window), jpgPetal());
    });
}

// Drags both pictures out of the source onto the JPG petal of the wheel,
// which lights, and checks the converted files and the originals.
void dropOnJpgPetal(Program& program, const QString& source, const QString& title, const QString& screenshot) {
    Pictures pictures;
    program.startSource(source, title, pictures.files);
    const QPoint pointer(640, 400);
    const auto window = program.dragOut(pointer);
    ASSERT_TRUE(window);
    EXPECT_LE((window->center() - pointer).manhattanLength(), 12) << "centred on the pointer";
    EXPECT_EQ(window->size(), QSize(wheelGeometry::side, wheelGeometry::side));

    test::saveScreenshot(program.grab(window->adjusted(-40, -40, 40, 40)), screenshot);

    EXPECT_TRUE(hoverOnJpgPetal(program, *window)) << "the JPG petal did not light";
    test::saveScreenshot(program.grab(window->adjusted(-40, -40, 40, 40)), screenshot + "-lit");
    EXPECT_EQ(program.finish(), QStringLiteral("copy"));

    ASSERT_TRUE(waitUntil([&] {
        const auto outputs = pictures.outputs();
        return outputs.size() == 2 && std::all_of(outputs.begin(), outputs.end(), [&](const std::string& name) {
                   return formatOf(pictures.folder / name) == "JPEG";
               });
    }, std::chrono::seconds(30))) << pictures.outputs().size() << " outputs; the program’s log:\n"
                                  << test::logOf(program.process).toStdString();
    EXPECT_TRUE(pictures.unchanged());
}

// The two converted pictures are there, and the originals unchanged.
bool convertedToJpg(const Pictures& pictures) {
    const bool converted = waitUntil([&] {
        const auto outputs = pictures.outputs();
        return outputs.size() == 2 && std::all_of(outputs.begin(), outputs.end(), [&](const std::string& name) {
                   return formatOf(pictures.folder / name) == "JPEG";
               });
    }, std::chrono::seconds(30));
    return converted && pictures.unchanged();
}

// Shift as the user's own choice, kept by the program.
const std::string kShiftChosen = R"("conversionModifier": 2, "shortcutsMigrated": true)";

TEST(ProgramGesture, AQtSourcesFilesUnderShiftAreConvertedAndKept) {
    Program program(kShiftChosen, QStringLiteral("shift"));
    dropOnJpgPetal(program, kQtSource, QStringLiteral("Qt drag source"), QStringLiteral("program-wheel-qt-source"));
}

// Settings stored while Shift and Alt+Shift were the defaults come up as
// Ctrl and Ctrl+Alt, under which a GTK program offers Copy.
TEST(ProgramGesture, AGtkSourcesFilesAreConvertedUnderTheDefaultShortcut) {
    Program program(R"("conversionModifier": 2, "toolsModifier": 6)", QStringLiteral("ctrl"));
    dropOnJpgPetal(program, kGtkSource, QStringLiteral("GTK drag source"), QStringLiteral("program-wheel-gtk-source"));
}

// Under Shift a GTK program offers only Move: no petal lights, the wheel
// says so, naming the program as its desktop entry does, and nothing is
// written.
TEST(ProgramGesture, UnderShiftAGtkSourceGetsTheMoveOnlyNoticeAndNothingIsWritten) {
    const std::filesystem::path entry = xdg::dataHome() / "applications" / "gtk-drag-source.desktop";
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=true\nName=GTK Drag Source\n";
    Program program(kShiftChosen, QStringLiteral("shift"));
    Pictures pictures;
    program.startSource(kGtkSource, QStringLiteral("GTK drag source"), pictures.files);
    const auto window = program.dragOut(QPoint(640, 400));
    ASSERT_TRUE(window);
    program.moveToPetal(*window, kPngPetals, jpgPetal());

    const auto found = runToEnd(QStringLiteral(TAMARINDLE_SOURCE_DIR "/tests/support/atspi-find"),
                                {"--timeout", "20", "tamarindle", "label",
                                 "GTK Drag Source only offers to move files. Hold Ctrl instead (choose it in "
                                 "the Gesture settings)."},
                                {}, QProcessEnvironment::systemEnvironment(), std::chrono::seconds(30));
    EXPECT_EQ(found.status, 0) << found.errors.toStdString();
    const QImage shown = program.grab(*window);
    EXPECT_FALSE(petalLit(shown, jpgPetal()));
    test::saveScreenshot(program.grab(window->adjusted(-40, -40, 40, 40)), "program-wheel-gtk-source-move-only");
    EXPECT_EQ(program.finish(), QStringLiteral("ignore"));

    QTest::qWait(1000);
    EXPECT_TRUE(pictures.outputs().empty());
    EXPECT_TRUE(pictures.unchanged());
}

TEST(ProgramGesture, ATouchedFileGivesNoJobAndEscapeClosesTheWheelForThePress) {
    Program program(kShiftChosen, QStringLiteral("shift"));
    Pictures pictures;
    program.startSource(kQtSource, QStringLiteral("Qt drag source"), pictures.files);
    auto window = program.dragOut(QPoint(640, 400));
    ASSERT_TRUE(window);
    const fs::path touched = pictures.files[0].path();
    fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::hours(1));
    program.moveToPetal(*window, WheelAction::conversionActions({FileFormat::png}).size(), 0);
    EXPECT_NE(program.finish(), QStringLiteral("move"));

    program.startSource(kQtSource, QStringLiteral("Qt drag source"), pictures.files);
    window = program.dragOut(QPoint(600, 380));
    ASSERT_TRUE(window);
    ASSERT_TRUE(xdotool({"keydown", "Escape"}));
    EXPECT_TRUE(waitUntil([&] { return !program.wheel(); }));
    ASSERT_TRUE(xdotool(
        {"keyup", "Escape", "mousemove", "620", "390", "sleep", "0.3", "mousemove", "640", "400", "sleep", "0.3"}));
    EXPECT_FALSE(program.wheel()) << "nothing opens again in that press";
    EXPECT_NE(program.finish(), QStringLiteral("move"));

    QTest::qWait(1000);
    EXPECT_TRUE(pictures.outputs().empty());
    EXPECT_TRUE(pictures.unchanged());
}

// The default shortcuts, settled.
const std::string kDefaultShortcuts = R"("shortcutsMigrated": true)";

// Notifications off, a drop on the wheel under the default Ctrl whose job
// fails shows the Activity section without taking the keyboard focus from
// the program the file came from, which stays open as a file manager does:
// five times, the section closed as the user closes it in between, so that
// it is mapped for the first time and then anew.
TEST(ProgramGesture, AFailedDropShowsActivityWithoutTakingTheFocus) {
    Program program(kDefaultShortcuts + R"(, "notifyWhenDone": false)", QStringLiteral("ctrl"));
    test::TempDir folder;
    const FileUrl damaged(folder.write("damaged.png", "not a picture"));
    program.startSource(kQtSource, QStringLiteral("Qt drag source"), {damaged}, {"--stay"});
    const QString source =
        runToEnd("xdotool", {"search", "--onlyvisible", "--name", "^Qt drag source$"}).output.trimmed();
    ASSERT_FALSE(source.isEmpty());
    const QString activity = "Activity \u2014 " + Brand::appName();
    // xdotool's search ignores case, and the tray icon's window is called
    // "tamarindle": each window found is asked its title.
    const auto shownActivity = [&] {
        const QString found =
            runToEnd("xdotool", {"search", "--onlyvisible", "--pid", QString::number(program.process.processId()),
                                 "--name", "^" + activity + "$"})
                .output;
        for (const QString& window : found.split('\n', Qt::SkipEmptyParts))
            if (runToEnd("xdotool", {"getwindowname", window}).output.trimmed() == activity) return window.trimmed();
        return QString();
    };
    const int rounds = 5;
    int kept = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", source}));
        const auto window = program.dragOut(QPoint(640, 400));
        ASSERT_TRUE(window);
        EXPECT_TRUE(hoverOnJpgPetal(program, *window));
        ASSERT_TRUE(xdotool({"mouseup", "1"}));
        EXPECT_TRUE(waitUntil([&] { return !program.wheel(); }));
        ASSERT_TRUE(xdotool({"keyup", program.key}));
        QString shown;
        ASSERT_TRUE(waitUntil([&] { return !(shown = shownActivity()).isEmpty(); }))
            << test::logOf(program.process).toStdString();
        if (round == 0)
            test::saveScreenshot(program.grab(QRect(0, 0, 1280, 800)), "program-failed-drop-activity-without-focus");
        const QString focused = runToEnd("xdotool", {"getwindowfocus"}).output.trimmed();
        EXPECT_EQ(focused, source);
        EXPECT_EQ(runToEnd("xdotool", {"getactivewindow"}).output.trimmed(), source);
        kept += focused == source;
        // Closed as the user closes it: focused, then Ctrl+W.
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", shown}));
        ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+w"}));
        ASSERT_TRUE(waitUntil([&] { return shownActivity().isEmpty(); }));
    }
    std::cout << "[ measured ] failed drops on the wheel under Ctrl: the source kept the keyboard focus " << kept
              << " of " << rounds << " times" << std::endl;
}

// How the hand lets go of Ctrl and the button: xdotool's commands.
struct Release {
    const char* name;
    QStringList commands;
};

// Drags the pictures onto the lit JPG petal under Ctrl `tries` times for
// each way of letting go: the drop is decided by the keys held while the
// button was down, so each one converts and the source is told Copy.
void convertsLettingGo(const std::vector<Release>& releases, int tries) {
    Program program(kDefaultShortcuts, QStringLiteral("ctrl"));
    for (const auto& c : releases) {
        SCOPED_TRACE(c.name);
        int converted = 0;
        for (int attempt = 0; attempt < tries; ++attempt) {
            Pictures pictures;
            program.startSource(kGtkSource, QStringLiteral("GTK drag source"), pictures.files);
            const auto window = program.dragOut(QPoint(640, 400));
            ASSERT_TRUE(window);
            EXPECT_TRUE(hoverOnJpgPetal(program, *window));
            ASSERT_TRUE(xdotool(c.commands));
            const QString end = program.sourceEnd();
            const bool done = convertedToJpg(pictures);
            EXPECT_EQ(end, QStringLiteral("copy")) << "attempt " << attempt;
            EXPECT_TRUE(done) << "attempt " << attempt << "; the program’s log:\n"
                              << test::logOf(program.process).toStdString();
            converted += end == QStringLiteral("copy") && done;
            EXPECT_TRUE(waitUntil([&] { return !program.wheel(); }));
        }
        std::cout << "[ measured ] chord let go " << c.name << " the button: " << converted << " of " << tries
                  << " converted" << std::endl;
        EXPECT_EQ(converted, tries);
    }
}

// Ctrl let go with the button, in the same call to the X server and 20 ms
// after it.
void releaseTheChordWithTheButton(int tries) {
    convertsLettingGo({{"in the same call as", {"mouseup", "1", "keyup", "ctrl"}},
                       {"20 ms after", {"mouseup", "1", "sleep", "0.02", "keyup", "ctrl"}}},
                      tries);
}

// Nobody controls which finger lifts first: Ctrl let go a moment before the
// button still holds for the drop.
void letGoOfTheChordBeforeTheButton(int tries) {
    convertsLettingGo({{"20 ms before", {"keyup", "ctrl", "sleep", "0.02", "mouseup", "1"}},
                       {"60 ms before", {"keyup", "ctrl", "sleep", "0.06", "mouseup", "1"}},
                       {"120 ms before", {"keyup", "ctrl", "sleep", "0.12", "mouseup", "1"}}},
                      tries);
}

TEST(ProgramGesture, TheChordLetGoWithTheButtonStillConverts) { releaseTheChordWithTheButton(2); }
TEST(ProgramGesture, TheChordLetGoAMomentBeforeTheButtonStillConverts) { letGoOfTheChordBeforeTheButton(2); }

// Ctrl let go while the drag goes on closes the wheel, and the drop that
// follows does nothing.
TEST(ProgramGesture, TheChordLetGoWhileTheDragGoesOnCancels) {
    Program program(kDefaultShortcuts, QStringLiteral("ctrl"));
    Pictures pictures;
    program.startSource(kGtkSource, QStringLiteral("GTK drag source"), pictures.files);
    const auto window = program.dragOut(QPoint(640, 400));
    ASSERT_TRUE(window);
    EXPECT_TRUE(hoverOnJpgPetal(program, *window));
    ASSERT_TRUE(xdotool({"keyup", "ctrl", "mousemove_relative", "--", "2", "0"}));
    EXPECT_TRUE(waitUntil([&] { return !program.wheel(); }));
    ASSERT_TRUE(xdotool({"mousemove_relative", "--", "1", "0", "sleep", "0.1", "mouseup", "1"}));
    EXPECT_EQ(program.sourceEnd(), QStringLiteral("ignore"));
    QTest::qWait(1000);
    EXPECT_TRUE(pictures.outputs().empty());
    EXPECT_TRUE(pictures.unchanged());
}

// A drop the wheel refuses tells the source that nothing was done: on a
// petal after a file changed, and in the hub, which passes the drop to the
// desktop beneath (that takes no files).
TEST(ProgramGesture, ADropTheWheelRefusesTellsTheSourceNothingWasDone) {
    Program program(kDefaultShortcuts, QStringLiteral("ctrl"));
    for (const bool touched : {true, false}) {
        SCOPED_TRACE(touched ? "a touched file on a petal" : "the hub");
        Pictures pictures;
        program.startSource(kGtkSource, QStringLiteral("GTK drag source"), pictures.files);
        const auto window = program.dragOut(QPoint(640, 400));
        ASSERT_TRUE(window);
        if (touched) {
            const fs::path file = pictures.files[0].path();
            fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
            EXPECT_TRUE(hoverOnJpgPetal(program, *window));
        } else {
            ASSERT_TRUE(xdotool({"mousemove", "644", "403", "sleep", "0.1", "mousemove", "646", "404"}));
        }
        test::saveScreenshot(program.grab(window->adjusted(-40, -40, 40, 40)),
                             touched ? "program-wheel-refused-touched" : "program-wheel-refused-hub");
        ASSERT_TRUE(xdotool({"mouseup", "1", "keyup", "ctrl"}));
        EXPECT_EQ(program.sourceEnd(), QStringLiteral("ignore"));
        EXPECT_TRUE(waitUntil([&] { return !program.wheel(); }));
        QTest::qWait(500);
        EXPECT_TRUE(pictures.outputs().empty());
    }
}

// A GTK program standing in for a file manager's folder, at (700, 250),
// 400 by 300.
struct DropTarget {
    DropTarget() {
        process.start(QStringLiteral(GTK_DROP_TARGET), {"700", "250"});
        EXPECT_TRUE(waitUntil([&] { return xdotool({"search", "--onlyvisible", "--name", "GTK drop target"}); },
                              std::chrono::seconds(60)));
    }
    ~DropTarget() {
        process.kill();
        process.waitForFinished();
    }
    // The next drop the target reports, as "copy 2" or "move 2"; empty when
    // none comes.
    QString nextDrop() {
        waitUntil([&] { return process.canReadLine(); });
        return QString::fromUtf8(process.readLine()).trimmed();
    }
    QProcess process;
};

// Files dragged from one program to another with Ctrl pressed over the
// target, to copy them, as a file manager is told: the wheel opens there,
// and when the pointer moves a little in its hub the drop still reaches the
// target as a copy, and the program converts nothing.
void copyBetweenOtherPrograms(int tries) {
    Program program(kDefaultShortcuts, QStringLiteral("ctrl"));
    DropTarget target;
    const QPoint over(900, 400);
    int copied = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        Pictures pictures;
        program.startSource(kGtkSource, QStringLiteral("GTK drag source"), pictures.files);
        const auto x = QString::number(over.x()), y = QString::number(over.y());
        ASSERT_TRUE(xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "115", "115", "mousemove", "140",
                             "140", "sleep", "0.1", "mousemove", QString::number(over.x() - 20), y, "sleep", "0.1",
                             "mousemove", x, y, "sleep", "0.1", "keydown", "ctrl"}));
        const auto window = program.drawnWheel();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->contains(over)) << "the wheel opens over the target";
        if (attempt == 0)
            test::saveScreenshot(program.grab(window->adjusted(-60, -60, 60, 60)), "program-wheel-over-gtk-target");
        ASSERT_TRUE(xdotool({"mousemove_relative", "--", "3", "2", "sleep", "0.05", "mousemove_relative", "--", "1",
                             "2", "sleep", "0.1", "mouseup", "1"}));
        const QString end = program.sourceEnd();
        ASSERT_TRUE(xdotool({"keyup", "ctrl"}));
        const QString drop = target.nextDrop();
        EXPECT_EQ(end, QStringLiteral("copy")) << "attempt " << attempt;
        EXPECT_EQ(drop, QStringLiteral("copy 2")) << "attempt " << attempt;
        copied += end == QStringLiteral("copy") && drop == QStringLiteral("copy 2");
        EXPECT_TRUE(waitUntil([&] { return !program.wheel(); }));
        EXPECT_TRUE(pictures.outputs().empty());
    }
    std::cout << "[ measured ] Ctrl-copy drags between two other programs: " << copied << " of " << tries
              << " reached the target as copy" << std::endl;
    EXPECT_EQ(copied, tries);
}

TEST(ProgramGesture, ACtrlCopyBetweenOtherProgramsReachesItsTarget) { copyBetweenOtherPrograms(3); }

// Ctrl let go longer before the button than the grace gives: the wheel
// closes, and as it fades the drag's pointer goes through it, so the drop
// on a petal reaches the folder beneath, and nothing is converted.
void dropPastTheGrace(int tries) {
    Program program(kDefaultShortcuts, QStringLiteral("ctrl"));
    DropTarget target;
    const QPoint over(900, 400);
    for (const char* delay : {"0.2", "0.3"}) {
        SCOPED_TRACE(delay);
        int reached = 0;
        for (int attempt = 0; attempt < tries; ++attempt) {
            Pictures pictures;
            program.startSource(kGtkSource, QStringLiteral("GTK drag source"), pictures.files);
            const auto x = QString::number(over.x()), y = QString::number(over.y());
            ASSERT_TRUE(xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "115", "115", "mousemove",
                                 "140", "140", "sleep", "0.1", "mousemove", QString::number(over.x() - 20), y,
                                 "sleep", "0.1", "mousemove", x, y, "sleep", "0.1", "keydown", "ctrl"}));
            const auto window = program.drawnWheel();
            ASSERT_TRUE(window);
            EXPECT_TRUE(hoverOnJpgPetal(program, *window));
            if (attempt == 0) test::saveScreenshot(program.grab(window->adjusted(-60, -60, 60, 60)),
                                                   QStringLiteral("program-wheel-past-grace-%1").arg(delay));
            ASSERT_TRUE(xdotool({"keyup", "ctrl", "sleep", delay, "mouseup", "1"}));
            const QString end = program.sourceEnd();
            const QString drop = target.nextDrop();
            EXPECT_TRUE(drop.endsWith(QStringLiteral(" 2"))) << "attempt " << attempt << ": the target got \""
                                                              << drop.toStdString() << "\", the source said "
                                                              << end.toStdString();
            reached += drop.endsWith(QStringLiteral(" 2")) && end != QStringLiteral("ignore");
            EXPECT_TRUE(waitUntil([&] { return !program.wheel(); }));
            EXPECT_TRUE(pictures.outputs().empty());
        }
        std::cout << "[ measured ] Ctrl let go " << delay << " s before the drop on a petal: " << reached << " of "
                  << tries << " reached the folder beneath" << std::endl;
        EXPECT_EQ(reached, tries);
    }
}

TEST(ProgramGesture, ADropPastTheGraceReachesTheFolderBeneath) { dropPastTheGrace(5); }

// The same, as many times as the issue's measure asks.
TEST(LargeProgramGesture, TheChordLetGoWithTheButtonConverts20Times) { releaseTheChordWithTheButton(20); }
TEST(LargeProgramGesture, TheChordLetGoAMomentBeforeTheButtonConverts10Times) { letGoOfTheChordBeforeTheButton(10); }
TEST(LargeProgramGesture, ACtrlCopyBetweenOtherProgramsReachesItsTarget20Times) { copyBetweenOtherPrograms(20); }

}  // namespace
}  // namespace tamarindle
