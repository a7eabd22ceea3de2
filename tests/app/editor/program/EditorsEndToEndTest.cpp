// The staged program under an X server of its own, as a user meets the
// editors (trim video, change speed, snapshots): a file handed over the bus, the
// tool picked in the action picker, the controls found by their accessible
// names and driven by X input.

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <set>
#include <gtest/gtest.h>

#include "platform/desktop/XdgDirectories.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::runToEnd;
using test::waitUntil;

const QString kFinder = QStringLiteral(TAMARINDLE_SOURCE_DIR "/tests/support/atspi-find");

QByteArray sha256(const fs::path& file) {
    QFile in(QString::fromStdString(file.native()));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256);
}

void saveScreen(const QString& name) {
    const test::TempDir pictures;
    const auto picture = pictures / "root.png";
    ASSERT_EQ(runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())}).status, 0);
    test::saveScreenshot(QImage(QString::fromStdString(picture.native())), name);
}

// A control the program shows, found over the accessibility bus.
struct Control {
    QRect rect;
    QString name;
};

std::optional<Control> find(const QString& role, const QString& name, QStringList options = {}) {
    options << QStringLiteral("--timeout") << QStringLiteral("30") << QStringLiteral("tamarindle") << role << name;
    const auto found = runToEnd(kFinder, options, {}, QProcessEnvironment::systemEnvironment(),
                                std::chrono::seconds(40));
    if (found.status != 0) {
        ADD_FAILURE() << "no " << role.toStdString() << " " << name.toStdString() << ": "
                      << found.errors.toStdString();
        saveScreen("editor-program-missing-control");
        return std::nullopt;
    }
    const QStringList words = found.output.trimmed().split(' ');
    if (words.size() < 5) return std::nullopt;
    return Control{QRect(words[0].toInt(), words[1].toInt(), words[2].toInt(), words[3].toInt()),
                   words.mid(4).join(' ')};
}

// Clicks the control `times` times. No --sync: xdotool waits for a move
// that never comes when the pointer is there already.
void click(const Control& control, int times = 1) {
    const QPoint centre = control.rect.center();
    ASSERT_EQ(runToEnd("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "sleep",
                                   "0.1", "click", "--repeat", QString::number(times), "--delay", "150", "1"})
                  .status,
              0);
}


// Turns the mouse wheel down over the control, as a user scrolls to what
// lies below.
void scrollDown(const Control& over, int notches) {
    const QPoint centre = over.rect.center();
    ASSERT_EQ(runToEnd("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "sleep",
                                   "0.1", "click", "--repeat", QString::number(notches), "--delay", "50", "5"})
                  .status,
              0);
}

// Picks a tool whose tile lies below the first rows of the action picker
// titled `picker`: the wheel turns over the first tools' row first.
void pickBelow(const QString& picker, const QString& tool) {
    const QStringList inPicker = {"--window", picker};
    const auto first = find("push button", "Trim Video", inPicker);
    ASSERT_TRUE(first);
    scrollDown(*first, 10);
    const auto tile = find("push button", tool, inPicker);
    ASSERT_TRUE(tile);
    click(*tile);
}

// The one video file in the folder that was not there before.
fs::path newVideo(const fs::path& folder, const std::set<fs::path>& before) {
    fs::path found;
    waitUntil(
        [&] {
            for (const auto& entry : fs::directory_iterator(folder))
                if (!before.contains(entry.path()) && entry.path().extension() == ".mp4") found = entry.path();
            return !found.empty();
        },
        std::chrono::seconds(60));
    return found;
}

std::set<fs::path> filesIn(const fs::path& folder) {
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.insert(entry.path());
    return files;
}

// The mean luma of a picture, as ffmpeg reads it.
double lumaOf(const fs::path& picture) {
    // Under a plain name: the filter graph reads ":" and "," in a path.
    const test::TempDir work;
    fs::copy_file(picture, work / "picture.png");
    return runToEnd("ffprobe", {"-v", "error", "-f", "lavfi", "-i",
                                "movie=" + QString::fromStdString((work / "picture.png").native()) + ",signalstats",
                                "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"})
        .output.section('\n', 0, 0)
        .trimmed()
        .toDouble();
}

double durationOf(const fs::path& file, const char* stream) {
    const auto probed = runToEnd("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                             "stream=duration", "-of", "csv=p=0",
                                             QString::fromStdString(file.native())});
    return probed.output.trimmed().toDouble();
}

// The staged program on the test's bus and X server, registered with the
// accessibility bus, as a user who has seen the welcome tour.
class EditorsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(xdg::configHome() / "com.tamarindle.Tamarindle");
        QFile defaults(
            QString::fromStdString((xdg::configHome() / "com.tamarindle.Tamarindle/defaults.json").native()));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"hasCompletedOnboarding": true})");
        defaults.close();
        // The program registers with the accessibility bus only when that
        // bus is running as it starts.
        ASSERT_EQ(runToEnd("gdbus", {"call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                     "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"})
                      .status,
                  0);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QString::fromStdString(test::kProgram.native()), {});
        ASSERT_TRUE(program.waitForStarted());
    }
    // A desktop session ends the program with SIGTERM: it closes cleanly,
    // with its windows and their accessibility interfaces still registered.
    void TearDown() override {
        program.terminate();
        const bool ended = program.waitForFinished(10000);
        if (!ended) program.kill();
        program.waitForFinished();
        EXPECT_TRUE(ended) << "the program did not end on SIGTERM";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program crashed on SIGTERM";
        EXPECT_EQ(program.exitCode(), 0);
    }

    // Hands the file to the program as a file manager does.
    bool open(const fs::path& file) {
        const QString url = "file://" + QString::fromStdString(file.native());
        return waitUntil(
            [&] {
                return runToEnd("gdbus", {"call", "--session", "--dest", "com.tamarindle.Tamarindle",
                                          "--object-path", "/com/tamarindle/Tamarindle", "--method",
                                          "org.freedesktop.Application.Open", "['" + url + "']", "{}"})
                           .status == 0;
            },
            std::chrono::seconds(20));
    }

    QProcess program;
};

TEST_F(EditorsEndToEnd, TrimVideoPlaysAndKeepsTheRangeAndChangeSpeedHalvesTheLength) {
    const test::TempDir folder;
    const fs::path clip = folder / "clip.mp4";
    ASSERT_EQ(runToEnd("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10",
                                  "-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v", "mpeg4", "-c:a",
                                  "aac", "-shortest", QString::fromStdString(clip.native())})
                  .status,
              0);
    const QByteArray original = sha256(clip);
    ASSERT_TRUE(open(clip));

    // The action picker is titled with the file's name.
    const auto tile = find("push button", "Trim Video", {"--window", "clip.mp4"});
    ASSERT_TRUE(tile);
    saveScreen("editor-program-action-picker");
    click(*tile);

    // The editor's window, searched alone: while the preview plays, the
    // program answers the accessibility bus slowly.
    const QStringList inEditor = {"--window", "Trim Video — clip.mp4"};
    const auto play = find("push button", "Play Preview", inEditor + QStringList{"--enabled"});
    ASSERT_TRUE(play);
    const QString time = R"(\d+:\d\d\.\d\d)";
    const auto stopped = find("label", time, inEditor + QStringList{"--regex"});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->name, "0:00.00");
    click(*play);
    // Without a sound device the preview still plays, and its time moves.
    const auto pause = find("push button", "Pause Preview", inEditor);
    ASSERT_TRUE(pause);
    const auto playing = find("label", time, inEditor + QStringList{"--regex"});
    ASSERT_TRUE(playing);
    EXPECT_NE(playing->name, stopped->name);
    saveScreen("editor-program-trim-video-playing");
    click(*pause);

    const auto apply = find("push button", "Apply", inEditor + QStringList{"--enabled"});
    ASSERT_TRUE(apply);
    std::set<fs::path> before = filesIn(folder.path());
    click(*apply);
    const fs::path trimmed = newVideo(folder.path(), before);
    ASSERT_FALSE(trimmed.empty());
    EXPECT_NEAR(durationOf(trimmed, "v:0"), 10, 0.1);
    EXPECT_EQ(sha256(clip), original);

    // Twice the speed: half the length, picture and sound.
    ASSERT_TRUE(open(clip));
    pickBelow("clip.mp4", "Change Video Speed");
    const QStringList inSpeed = {"--window", "Change Video Speed — clip.mp4"};
    const auto twice = find("push button", "2×", inSpeed + QStringList{"--enabled"});
    ASSERT_TRUE(twice);
    click(*twice);
    const auto speedPause = find("push button", "Pause Preview", inSpeed);
    ASSERT_TRUE(speedPause);
    saveScreen("editor-program-speed-playing");
    click(*speedPause);
    const auto speedApply = find("push button", "Apply", inSpeed + QStringList{"--enabled"});
    ASSERT_TRUE(speedApply);
    before = filesIn(folder.path());
    click(*speedApply);
    const fs::path faster = newVideo(folder.path(), before);
    ASSERT_FALSE(faster.empty());
    EXPECT_NEAR(durationOf(faster, "v:0"), 5, 0.1);
    EXPECT_NEAR(durationOf(faster, "a:0"), 5, 0.1);
    EXPECT_EQ(sha256(clip), original);
}

TEST_F(EditorsEndToEnd, SnapshotsSaveTheFrameChosenByFrameSteps) {
    const test::TempDir folder;
    const fs::path clip = folder / "ramp.mp4";
    // Frame n has luma 2n, kept exactly.
    ASSERT_EQ(runToEnd("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                  "color=black:size=160x120:rate=25:duration=4,format=yuv420p,"
                                  "geq=lum='2*N':cb=128:cr=128",
                                  "-c:v", "libx264", "-qp", "0", QString::fromStdString(clip.native())})
                  .status,
              0);
    const QByteArray original = sha256(clip);
    ASSERT_TRUE(open(clip));

    pickBelow("ramp.mp4", "Video Snapshots");
    const QStringList inEditor = {"--window", "Video Snapshots — ramp.mp4"};
    const auto next = find("push button", "Next frame", inEditor + QStringList{"--enabled"});
    ASSERT_TRUE(next);
    click(*next, 10);
    ASSERT_TRUE(find("label", "0:00.40", inEditor));
    const auto add = find("push button", "Add Current Frame", inEditor + QStringList{"--enabled"});
    ASSERT_TRUE(add);
    click(*add);
    const auto first = find("push button", "0:00.00", inEditor);
    ASSERT_TRUE(first);
    click(*first);
    const auto save = find("push button", "Save 1 Frames", inEditor + QStringList{"--enabled"});
    ASSERT_TRUE(save);
    saveScreen("editor-program-snapshots");
    const auto before = filesIn(folder.path());
    click(*save);

    std::vector<fs::path> pictures;
    ASSERT_TRUE(waitUntil(
        [&] {
            pictures.clear();
            for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
                if (entry.path().extension() == ".png" && !before.contains(entry.path()))
                    pictures.push_back(entry.path());
            return !pictures.empty();
        },
        std::chrono::seconds(60)));
    ASSERT_EQ(pictures.size(), 1u);
    // Luma 2n names frame n: frame 10, not a neighbour.
    EXPECT_NEAR(lumaOf(pictures[0]) / 2, 10, 0.5);
    EXPECT_EQ(sha256(clip), original);
}

}  // namespace
}  // namespace tamarindle
