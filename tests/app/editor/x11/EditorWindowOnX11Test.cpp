// A tool editor window under a real X server and window manager, driven by
// X input as a user drives it: the trim handles, the keys, the main menu's
// shortcuts and Close Window.

#include <QGuiApplication>
#include <QImage>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/editor/EditorWindow.h"
#include "app/editor/ToolEditorView.h"
#include "app/editor/TrimHandleView.h"
#include "app/editor/VideoTrimTimeline.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/app/shell/MenuFixture.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::runToEnd;
using test::waitUntil;

// The trim timeline as a panel, framed as the trim panels frame it.
PanelTable timelinePanel() {
    PanelTable table;
    table.standard = [](ToolEditorView& root) {
        auto* panel = new QWidget;
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(16, 12, 16, 16);
        layout->addWidget(new VideoTrimTimeline(root.model(), root.palette().color(QPalette::Highlight)));
        layout->addStretch();
        panel->setMinimumWidth(480);
        return panel;
    };
    return table;
}

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(runToEnd("xdotool", arguments).status, 0) << arguments.join(' ').toStdString();
}

QString windowNamed(const QString& title) {
    return runToEnd("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"})
        .output.section('\n', 0, 0)
        .trimmed();
}

// The window with its frame, as the screen shows it.
void saveFramed(QWidget& window, const QString& name) {
    const test::TempDir pictures;
    const auto picture = pictures / "root.png";
    ASSERT_EQ(runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())}).status, 0);
    const QRect frame = window.frameGeometry().adjusted(-2, -2, 2, 2);
    test::saveScreenshot(QImage(QString::fromStdString(picture.native())).copy(frame), name);
}

QImage thumbnail(QColor color) {
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class EditorWindowOnX11 : public ::testing::Test {
protected:
    // The X server of the test comes with a window manager.
    void SetUp() override { ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void TearDown() override { EditorWindow::closeAll(); }

    EditorWindow* open(ToolKind tool, const std::vector<std::string>& names, MediaDetails media) {
        std::vector<FileUrl> files;
        for (const auto& name : names) files.push_back(harness.file(name));
        const std::size_t load = harness.work->loads.size();
        EditorWindow* window = EditorWindow::open(tool, files, [this](const auto&, const auto&) { ++runs; },
                                                  harness.services(), panels, &menu.presence);
        test::settle();
        harness.work->loads.at(load).answer(EditorLoadResult{.media = media});
        test::settle();
        // A busy machine may map it late; the window manager then gives it
        // the focus once it asks again.
        EXPECT_TRUE(waitUntil(
            [&] {
                if (!window->isActiveWindow()) window->activateWindow();
                return window->isActiveWindow();
            },
            std::chrono::seconds(30)));
        EXPECT_FALSE(windowNamed(window->windowTitle()).isEmpty()) << window->windowTitle().toStdString();
        return window;
    }

    test::MenuFixture menu;
    EditorHarness harness;
    PanelTable panels = timelinePanel();
    int runs = 0;
};

TEST_F(EditorWindowOnX11, HandlesKeysAndUndoUnderXInput) {
    EditorWindow* window = open(ToolKind::trimVideo, {"clip.mp4"}, test::videoDetails(10));
    ASSERT_TRUE(window);
    auto& model = window->model();
    model.setTimelineImages({thumbnail(QColor(70, 110, 150)), thumbnail(QColor(90, 130, 160)),
                             thumbnail(QColor(110, 150, 170)), thumbnail(QColor(130, 160, 150)),
                             thumbnail(QColor(150, 160, 130)), thumbnail(QColor(170, 150, 110)),
                             thumbnail(QColor(180, 130, 100)), thumbnail(QColor(190, 110, 90))});
    auto* timeline = window->rootView().findChild<VideoTrimTimeline*>();
    ASSERT_TRUE(timeline);
    saveFramed(*window, "editor-x11-trim-video-loaded");

    // The start handle dragged 100 pixels right, the end handle 60 left.
    const auto dragHandle = [&](TrimHandleView* handle, int dx) {
        const QPoint from = handle->mapToGlobal(handle->rect().center());
        xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
        xdotool({"mousemove", QString::number(from.x() + dx / 2), QString::number(from.y())});
        xdotool({"mousemove", QString::number(from.x() + dx), QString::number(from.y()), "mouseup", "1"});
    };
    const auto before = timeline->geometry();
    const double pixel = before.secondsPerPoint();
    // A busy machine may take a while to deliver the moves.
    dragHandle(timeline->startHandle(), 100);
    EXPECT_TRUE(waitUntil([&] { return std::abs(model.options().start - 100 * pixel) <= pixel; }))
        << model.options().start;
    dragHandle(timeline->endHandle(), -60);
    EXPECT_TRUE(waitUntil([&] { return std::abs(model.options().end - (10 - 60 * pixel)) <= pixel; }))
        << model.options().end;
    saveFramed(*window, "editor-x11-trim-video-trimmed");

    // Right three times on the focused start handle, undone by Ctrl+Z three
    // times and redone once by Ctrl+Shift+Z; a second editor keeps its own.
    EditorWindow* other = open(ToolKind::joinVideos, {"a.mp4", "b.mp4", "c.mp4"}, test::videoDetails(4));
    ASSERT_TRUE(other);
    saveFramed(*other, "editor-x11-three-files-title");
    ToolOptions changed = other->model().options();
    changed.speed = 2;
    other->model().setOptions(changed);
    ASSERT_TRUE(waitUntil([&] {
        if (!window->isActiveWindow()) window->activateWindow();
        return window->isActiveWindow();
    }));
    timeline->startHandle()->setFocus();
    const double dragged = model.options().start;
    for (int i = 0; i < 3; ++i) xdotool({"key", "Right"});
    ASSERT_TRUE(waitUntil([&] { return std::abs(model.options().start - (dragged + 0.03)) < 1e-9; }));
    saveFramed(*window, "editor-x11-focused-handle");
    for (int i = 0; i < 3; ++i) xdotool({"key", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return std::abs(model.options().start - dragged) < 1e-9; }));
    xdotool({"key", "ctrl+shift+z"});
    ASSERT_TRUE(waitUntil([&] { return std::abs(model.options().start - (dragged + 0.01)) < 1e-9; }));
    EXPECT_EQ(other->model().options().speed, 2);

    // Close Window (Ctrl+W) ends the editor and submits nothing.
    const QPointer<EditorWindow> closing(window);
    const auto folder = model.workspace()->directory();
    xdotool({"key", "ctrl+w"});
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    }));
    EXPECT_EQ(runs, 0);
    // The pending work lets go of its requests, as the real work does once
    // the closed workspace has cancelled it.
    harness.work->loads.clear();
    harness.work->timelines.clear();
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(other->model().isClosed());
}

}  // namespace
}  // namespace tamarindle
