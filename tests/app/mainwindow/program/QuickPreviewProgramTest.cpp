// Quick Preview in the staged program, as a new user meets it: the first
// preview since the program started is of a video.

#include <QImage>
#include <QMap>
#include <gtest/gtest.h>

#include "tests/app/editor/program/EditorProgram.h"
#include "tests/engines/media/MediaTestSupport.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::runToEnd;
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

TEST_F(QuickPreviewProgram, TheFirstPreviewOfAVideoPlaysItsFrames) {
    const test::TempDir folder;
    const fs::path clip = test::makeClip(
        folder / "clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=30", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=30", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                              "yuv420p", "-c:a", "aac", "-shortest"});
    // Its copy without sound is the job's output, previewed from its row.
    ASSERT_TRUE(open({clip}));
    test::pickTool(QStringLiteral("clip.mp4"), QStringLiteral("Remove Audio from Video"));
    const auto preview = test::find(QStringLiteral("push button"), QStringLiteral("Quick Preview"));
    ASSERT_TRUE(preview);
    test::click(*preview);

    const auto play = test::find(QStringLiteral("push button"), QStringLiteral("Play"));
    ASSERT_TRUE(play);
    // xdotool's search by name lists the window that owns a match as well.
    QString window;
    for (const QString& found : runToEnd("xdotool", {"search", "--onlyvisible", "--pid",
                                                     QString::number(program.processId()), "--name", "\\.mp4$"})
                                    .output.split('\n', Qt::SkipEmptyParts))
        if (runToEnd("xprop", {"-id", found, "WM_NAME"}).output.trimmed().endsWith(".mp4\"")) window = found;
    ASSERT_FALSE(window.isEmpty());
    test::click(*play);

    // Two pictures a moment apart differ: the frames move.
    QImage first;
    const bool shown = waitUntil([&] {
        first = pictureOf(window);
        return !first.isNull() && !isBlack(first);
    });
    if (!shown) test::saveScreen("quick-preview-program-no-picture");
    ASSERT_TRUE(shown);
    test::saveScreenshot(first, "quick-preview-program-video-1");
    QImage later;
    EXPECT_TRUE(waitUntil([&] {
        later = pictureOf(window);
        return !later.isNull() && later != first;
    }));
    test::saveScreenshot(later, "quick-preview-program-video-2");
}

}  // namespace
}  // namespace tamarindle
