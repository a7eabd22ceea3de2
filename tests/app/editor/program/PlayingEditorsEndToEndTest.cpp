// The staged program under an X server of its own, as a user meets the
// playing editors (trim video, change speed): a file handed over the bus, the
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

// Reads the whole file, so that a clip's bytes can be compared before and after an edit. A file
// that cannot be opened records a failure and still yields a digest, because a function that
// returns a value cannot use ASSERT_TRUE.
QByteArray sha256(const fs::path& file) {
    QFile in(QString::fromStdString(file.native()));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256);
}

// A control the program shows, found over the accessibility bus.
struct Control {
    QRect rect;
    QString name;
};

// Runs the finder as a process and parses its output. A failed search adds a test failure with the
// finder's error text, while output that is too short returns nothing without one, so callers must
// check the result before they dereference it.
std::optional<Control> find(const QString& role, const QString& name, QStringList options = {}) {
    options << QStringLiteral("--timeout") << QStringLiteral("30") << QStringLiteral("tamarindle") << role << name;
    // The process gets ten seconds more than the search, so that the finder can time out by itself
    // and report why.
    const auto found = runToEnd(kFinder, options, {}, QProcessEnvironment::systemEnvironment(),
                                std::chrono::seconds(40));
    if (found.status != 0) {
        ADD_FAILURE() << "no " << role.toStdString() << " " << name.toStdString() << ": "
                      << found.errors.toStdString();
        return std::nullopt;
    }
    // Four integers come first, then a name that may hold spaces: "100 200 80 30 Play Preview"
    // gives a rectangle at (100, 200), 80 wide and 30 high, and the words from index 4 on are
    // joined back into "Play Preview". Output without a name has only four words and is turned
    // down below.
    const QStringList words = found.output.trimmed().split(' ');
    if (words.size() < 5) return std::nullopt;
    return Control{QRect(words[0].toInt(), words[1].toInt(), words[2].toInt(), words[3].toInt()),
                   words.mid(4).join(' ')};
}

// Clicks where find() saw the control, so the control must not have moved since. With --sync,
// xdotool waits for the pointer to move before it presses the button. A failed assertion leaves
// only this function, not the test that called it.
void click(const Control& control) {
    const QPoint centre = control.rect.center();
    ASSERT_EQ(runToEnd("xdotool", {"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()),
                                   "click", "1"})
                  .status,
              0);
}

void saveScreen(const QString& name) {
    const test::TempDir pictures;
    const auto picture = pictures / "root.png";
    ASSERT_EQ(runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())}).status, 0);
    test::saveScreenshot(QImage(QString::fromStdString(picture.native())), name);
}

// The one video file in the folder that was not there before.
fs::path newVideo(const fs::path& folder, const std::set<fs::path>& before) {
    // Stays empty when no new video turns up within a minute. The result of the wait is dropped,
    // so callers test the path instead.
    fs::path found;
    waitUntil(
        [&] {
            // Each attempt lists the folder afresh. The snapshot rules out the source clip, which
            // is an .mp4 as well, and the extension rules out other files that may appear.
            for (const auto& entry : fs::directory_iterator(folder))
                if (!before.contains(entry.path()) && entry.path().extension() == ".mp4") found = entry.path();
            return !found.empty();
        },
        std::chrono::seconds(60));
    return found;
}

// The snapshot must be taken before Apply is clicked, or the new file could count as an old one.
std::set<fs::path> filesIn(const fs::path& folder) {
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.insert(entry.path());
    return files;
}

// The stream is an ffprobe specifier such as "v:0", the first video stream. The output is a bare
// number of seconds; text that is no number, as after a failed probe, converts to 0 and so falls
// outside the ranges the test accepts.
double durationOf(const fs::path& file, const char* stream) {
    const auto probed = runToEnd("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                             "stream=duration", "-of", "csv=p=0",
                                             QString::fromStdString(file.native())});
    return probed.output.trimmed().toDouble();
}

TEST(PlayingEditorsEndToEnd, TrimVideoPlaysAndKeepsTheRangeAndChangeSpeedHalvesTheLength) {
    const test::TempDir folder;
    const fs::path clip = folder / "clip.mp4";
    // The clip needs a sound track too, because the speed change is checked on both streams.
    ASSERT_EQ(runToEnd("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10",
                                  "-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v", "mpeg4", "-c:a",
                                  "aac", "-shortest", QString::fromStdString(clip.native())})
                  .status,
              0);
    const QByteArray original = sha256(clip);

    // A user who has seen the welcome tour.
    fs::create_directories(xdg::configHome() / "com.tamarindle.Tamarindle");
    QFile defaults(QString::fromStdString((xdg::configHome() / "com.tamarindle.Tamarindle/defaults.json").native()));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"hasCompletedOnboarding": true})");
    // Closed here, not at the end of the test, so that the contents are on disk before the program
    // starts and reads them.
    defaults.close();

    // The program registers with the accessibility bus only when that bus
    // is running as it starts.
    ASSERT_EQ(runToEnd("gdbus", {"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                                 "--method", "org.a11y.Bus.GetAddress"})
                  .status,
              0);

    QProcess program;
    // Ended on every way out of the test.
    const std::unique_ptr<QProcess, void (*)(QProcess*)> stop(&program, [](QProcess* running) {
        running->terminate();
        if (!running->waitForFinished(10000)) running->kill();
        running->waitForFinished();
    });
    auto environment = QProcessEnvironment::systemEnvironment();
    // Makes Qt expose its controls on the accessibility bus even though no screen reader has
    // announced itself; find() depends on that.
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromStdString(test::kProgram.native()), {});
    ASSERT_TRUE(program.waitForStarted());
    const QString url = "file://" + QString::fromStdString(clip.native());
    // Reports failure instead of asserting it, because the first calls may come before the program
    // owns its bus name; waitUntil repeats the call for up to 20 seconds. The file goes as a
    // one-element array of URLs, followed by an empty options map.
    const auto open = [&] {
        return runToEnd("gdbus", {"call", "--session", "--dest", "com.tamarindle.Tamarindle", "--object-path",
                                  "/com/tamarindle/Tamarindle", "--method", "org.freedesktop.Application.Open",
                                  "['" + url + "']", "{}"})
                   .status == 0;
    };
    ASSERT_TRUE(waitUntil(open, std::chrono::seconds(20)));

    const auto tile = find("push button", "Trim Video");
    ASSERT_TRUE(tile);
    saveScreen("editor-program-action-picker");
    click(*tile);

    // The editor's window, searched alone: while the preview plays, the
    // program answers the accessibility bus slowly.
    const QStringList inEditor = {"--window", "Trim Video — clip.mp4"};
    const auto play = find("push button", "Play Preview", inEditor + QStringList{"--enabled"});
    ASSERT_TRUE(play);
    const QString time = R"(\d+:\d\d\.\d\d)";
    const auto before = find("label", time, inEditor + QStringList{"--regex"});
    ASSERT_TRUE(before);
    EXPECT_EQ(before->name, "0:00.00");
    click(*play);
    // Without a sound device the preview still plays, and its time moves.
    const auto pause = find("push button", "Pause Preview", inEditor);
    ASSERT_TRUE(pause);
    const auto playing = find("label", time, inEditor + QStringList{"--regex"});
    ASSERT_TRUE(playing);
    EXPECT_NE(playing->name, before->name);
    saveScreen("editor-program-trim-video-playing");
    click(*pause);

    const auto apply = find("push button", "Apply", inEditor + QStringList{"--enabled"});
    ASSERT_TRUE(apply);
    std::set<fs::path> before = filesIn(folder.path());
    click(*apply);
    const fs::path trimmed = newVideo(folder.path(), before);
    ASSERT_FALSE(trimmed.empty());
    // No handle was moved, so the range kept is the whole clip: 10 seconds, give or take 0.1.
    EXPECT_NEAR(durationOf(trimmed, "v:0"), 10, 0.1);
    EXPECT_EQ(sha256(clip), original);

    // Twice the speed: half the length, picture and sound.
    ASSERT_TRUE(open());
    const auto speedTile = find("push button", "Change Video Speed");
    ASSERT_TRUE(speedTile);
    click(*speedTile);
    const QStringList inSpeed = {"--window", "Change Speed — clip.mp4"};
    const auto twice = find("push button", "2×", inSpeed + QStringList{"--enabled"});
    ASSERT_TRUE(twice);
    click(*twice);
    // Play is not pressed in this editor. Choosing 2× alone is expected to start the preview,
    // which the Pause button shows.
    const auto speedPause = find("push button", "Pause Preview", inSpeed);
    ASSERT_TRUE(speedPause);
    saveScreen("editor-program-speed-playing");
    click(*speedPause);
    const auto speedApply = find("push button", "Apply", inSpeed + QStringList{"--enabled"});
    ASSERT_TRUE(speedApply);
    before = filesIn(folder.path());
    click(*speedApply);
    // The snapshot just taken already holds the trimmed video, which would otherwise be mistaken
    // for this result.
    const fs::path faster = newVideo(folder.path(), before);
    ASSERT_FALSE(faster.empty());
    // 10 seconds at twice the speed last 5. Sound is measured on its own, since a change to the
    // picture alone would leave it at 10.
    EXPECT_NEAR(durationOf(faster, "v:0"), 5, 0.1);
    EXPECT_NEAR(durationOf(faster, "a:0"), 5, 0.1);
    EXPECT_EQ(sha256(clip), original);
}

}  // namespace
}  // namespace tamarindle
