// Quick Preview in the staged program, as a new user meets it: the first
// preview since the program started is of a video.

#include <fstream>
#include <iostream>

#include <QImage>
#include <QMap>
#include <gtest/gtest.h>

#include "tests/app/editor/program/EditorProgram.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/Sanitized.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::runToEnd;
using test::kSanitized;
using test::waitUntil;

using QuickPreviewProgram = test::EditorProgram;

// The picture part of the window, from the screen (the window's own
// drawable holds no frame drawn by GL): all but the controls along its
// foot, whose slider moves whether a picture shows or not.
QImage pictureOf(const QString& window) {
    const QString geometry = runToEnd("xwininfo", {"-id", window}).output;
    QMap<QString, int> values;
    for (const QString& line : geometry.split('\n', Qt::SkipEmptyParts))
        values.insert(line.section(':', 0, 0).trimmed(), line.section(':', 1).trimmed().toInt());
    const test::TempDir pictures;
    const fs::path picture = pictures / "screen.png";
    if (runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())}).status != 0) return {};
    const QImage screen(QString::fromStdString(picture.native()));
    return screen.copy(values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                       values["Height"] - 60);
}

bool isBlack(const QImage& picture) {
    const QColor centre = picture.pixelColor(picture.rect().center());
    return centre.red() + centre.green() + centre.blue() < 60;
}

// The visible window of the program whose title ends in ".mp4"; empty when
// none shows. xdotool's search by name lists the window that owns a match as
// well.
QString mp4Window(const QProcess& program) {
    for (const QString& found : runToEnd("xdotool", {"search", "--onlyvisible", "--pid",
                                                     QString::number(program.processId()), "--name", "\\.mp4$"})
                                    .output.split('\n', Qt::SkipEmptyParts))
        if (runToEnd("xprop", {"-id", found, "WM_NAME"}).output.trimmed().endsWith(".mp4\"")) return found;
    return {};
}

// What the process holds in memory now, in MiB: all of it (VmRSS), or only
// its own data (RssAnon), without the pages of the libraries it mapped.
double residentMiB(const QProcess& program, const std::string& key = "VmRSS:") {
    std::ifstream status("/proc/" + std::to_string(program.processId()) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return static_cast<double>(std::stoll(line.substr(key.size()))) / 1024;
    return 0;
}

// The decoded frames, read-ahead and textures of a 4K video's player go when
// its preview closes: five previews opened and closed leave the program's
// own data about as large as before the first. The player's libraries (GL,
// decoders) stay mapped once loaded; their pages are shared and dropped by
// the kernel as it needs, and are told apart.
TEST_F(QuickPreviewProgram, ClosedPreviewsOfA4KVideoGiveTheirMemoryBack) {
    const test::TempDir folder;
    const fs::path clip = test::makeClip(
        folder / "clip.mp4", {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=25:duration=2", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                              "yuv420p", "-c:a", "aac", "-shortest"});
    ASSERT_TRUE(open({clip}));
    test::pickTool(QStringLiteral("clip.mp4"), QStringLiteral("Remove Audio from Video"));
    auto preview = test::find(QStringLiteral("push button"), QStringLiteral("Quick Preview"));
    ASSERT_TRUE(preview);
    // The new job's row lies at the foot of Home, its buttons below the
    // window's edge: Home is scrolled to its end, as a user would.
    const QRect below = preview->rect;
    test::scrollDown({below.translated(0, -150), {}}, 10);
    ASSERT_TRUE(waitUntil([&] {
        preview = test::find(QStringLiteral("push button"), QStringLiteral("Quick Preview"));
        return preview && preview->rect.y() < below.y();
    }));
    const double start = residentMiB(program), startData = residentMiB(program, "RssAnon:");
    double shown = 0;
    for (int time = 0; time < 5; ++time) {
        SCOPED_TRACE(time);
        test::click(*preview);
        QString window;
        ASSERT_TRUE(waitUntil([&] { return !(window = mp4Window(program)).isEmpty(); }, std::chrono::minutes(2)));
        // The first frame is drawn: the player has decoded the video.
        QImage picture;
        ASSERT_TRUE(waitUntil([&] {
            picture = pictureOf(window);
            return !picture.isNull() && !isBlack(picture);
        }, std::chrono::minutes(2))) << "no picture";
        if (time == 0) test::saveScreenshot(picture, "quick-preview-program-4k");
        shown = std::max(shown, residentMiB(program));
        ASSERT_EQ(runToEnd("xdotool", {"windowfocus", "--sync", window, "key", "Escape"}).status, 0);
        ASSERT_TRUE(waitUntil([&] { return mp4Window(program).isEmpty(); }, std::chrono::minutes(2)))
            << "the preview did not close";
    }
    double afterData = 0;
    const bool givenBack = waitUntil([&] { return (afterData = residentMiB(program, "RssAnon:")) <= startData + 60; },
                                     kSanitized ? std::chrono::seconds(0) : std::chrono::minutes(2));
    std::cout << "[ measured ] program RSS " << start << " MiB before, " << shown << " MiB at most while shown, "
              << residentMiB(program) << " MiB after five 4K previews; its own data " << startData << " MiB before, "
              << afterData << " MiB after" << std::endl;
    if (!kSanitized) EXPECT_TRUE(givenBack);
}

}  // namespace
}  // namespace tamarindle
