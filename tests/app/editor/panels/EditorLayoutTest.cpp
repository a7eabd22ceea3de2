// Every tool editor as a window over files made here with ffmpeg and the
// real preview work: its layout stays whole (no two visible widgets of one
// layout overlap, none is squeezed or reaches out of its holder) when it has
// loaded, after its content grew and in a larger window; the window grows
// with its content without moving what is already there, and the preview
// takes the height the user gives the window, remembered per tool.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/editor/BackgroundEditorWork.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/PreviewRenderer.h"
#include "app/editor/panels/CollagePanel.h"
#include "app/editor/panels/CollagePreview.h"
#include "app/editor/panels/CreateVideoPanel.h"
#include "app/editor/panels/CropPanel.h"
#include "app/editor/panels/CropPreview.h"
#include "app/editor/panels/SnapshotsPanel.h"
#include "app/editor/panels/SpeedPanel.h"
#include "app/editor/panels/SplitTimeline.h"
#include "app/editor/panels/SplitVideoPanel.h"
#include "app/editor/panels/TrimAudioPanel.h"
#include "app/editor/panels/TrimVideoPanel.h"
#include "app/editor/panels/VideoPreviewArea.h"
#include "app/shell/WindowPresence.h"
#include "core/WorkerPool.h"
#include "tests/app/editor/panels/PanelFixture.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::settle;
using test::waitUntil;

// The files the editors open, made once for all tests.
struct Media {
    Media() {
        clip = test::makeClip(folder / "clip.mp4",
                              {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=4", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=4", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                               "yuv420p", "-c:a", "aac", "-shortest"});
        song = test::makeClip(folder / "song.m4a",
                              {"-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-c:a", "aac"});
        photo = test::makeClip(folder / "photo.png",
                               {"-f", "lavfi", "-i", "testsrc=size=800x600", "-frames:v", "1", "-update", "1"});
        cover = test::makeClip(folder / "cover.png",
                               {"-f", "lavfi", "-i", "testsrc2=size=360x640", "-frames:v", "1", "-update", "1"});
    }
    // `count` copies of the file, named "<stem> 1.<ext>" and so on.
    std::vector<fs::path> copies(const fs::path& file, int count) const {
        std::vector<fs::path> files;
        for (int i = 1; i <= count; ++i) {
            const fs::path copy =
                folder / (file.stem().string() + " " + std::to_string(i) + file.extension().string());
            if (!fs::exists(copy)) fs::copy_file(file, copy);
            files.push_back(copy);
        }
        return files;
    }

    test::TempDir folder;
    fs::path clip, song, photo, cover;
};

Media& media() {
    static Media made;
    return made;
}

QString describe(const QWidget* widget) {
    QString name = widget->accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && name.isEmpty())
        name = button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && name.isEmpty()) name = label->text();
    if (name.isEmpty()) name = widget->objectName();
    const QRect r = widget->geometry();
    return QStringLiteral("%1 \"%2\" at %3,%4 %5×%6")
        .arg(QString::fromLatin1(widget->metaObject()->className()), name.left(40))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

// The visible widgets a layout places, through its nested layouts, with
// their layout items.
void placedWidgets(QLayout* layout, std::vector<std::pair<QLayoutItem*, QWidget*>>& placed) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            if (widget->isVisible()) placed.emplace_back(item, widget);
        } else if (QLayout* inner = item->layout()) {
            placedWidgets(inner, placed);
        }
    }
}

// What a person would see broken in the window's layout: two visible
// widgets of one layout whose geometries intersect, a widget that reaches
// out of the widget holding it, or one squeezed below the least height it
// can be drawn at (a wrapped text: the height its width needs).
QStringList layoutFaults(QWidget& window) {
    QStringList faults;
    QList<QWidget*> holders = window.findChildren<QWidget*>();
    holders.prepend(&window);
    for (QWidget* holder : holders) {
        if (!holder->isVisible() || !holder->layout()) continue;
        std::vector<std::pair<QLayoutItem*, QWidget*>> placed;
        placedWidgets(holder->layout(), placed);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const auto [item, widget] = placed[i];
            if (!holder->rect().contains(widget->geometry()))
                faults << describe(widget) + " reaches out of " + describe(holder);
            const int least = item->hasHeightForWidth() ? item->heightForWidth(widget->width())
                                                        : item->minimumSize().height();
            if (widget->height() < least)
                faults << describe(widget) + QStringLiteral(" is squeezed below %1 pixels high").arg(least);
            for (std::size_t j = i + 1; j < placed.size(); ++j)
                if (widget->geometry().intersects(placed[j].second->geometry()))
                    faults << describe(widget) + " overlaps " + describe(placed[j].second);
        }
    }
    return faults;
}

template <typename Panel>
Panel& panelOf(EditorWindow& window) {
    return *qobject_cast<Panel*>(window.rootView().panel());
}

// The window is as tall as its panel asks for plus what the user added (or
// its minimum), or reaches the bottom of the screen with its column
// scrolling.
bool fitsItsPanel(EditorWindow& window) {
    const int wanted = std::max(window.sizeHint().height() + window.extraHeight(), window.minimumHeight());
    const QRect free = window.screen()->availableGeometry();
    return window.height() == wanted || (window.height() < wanted && window.geometry().bottom() == free.bottom());
}

const QString kLongError = QStringLiteral(
    "The file changed on disk. Close this editor and open it again. The text of an error this long wraps onto a "
    "second line.");

// One editor: its files, what makes its content grow as a user makes it,
// and the size of its preview (none for an editor without one).
struct EditorCase {
    std::string name;
    ToolKind tool;
    std::function<std::vector<fs::path>()> files;
    std::function<void(EditorWindow&, test::EditorHarness&)> grow;
    std::function<std::optional<QSizeF>(EditorWindow&)> preview;
};

void PrintTo(const EditorCase& editorCase, std::ostream* out) { *out << editorCase.name; }

// Editor windows as the program opens them, over the real preview work.
class EditorWindows : public ::testing::Test {
protected:
    ~EditorWindows() override { EditorWindow::closeAll(); }

    // Opens the editor as the program does and waits for its previews.
    EditorWindow& open(ToolKind tool, const std::vector<fs::path>& files) {
        editor.realWork = std::make_shared<BackgroundEditorWork>(PreviewRenderer(test::realHelpers), pool);
        EditorWindow* window = EditorWindow::open(tool, std::vector<FileUrl>(files.begin(), files.end()),
                                                  [](const auto&, const auto&) {}, editor.services(),
                                                  PanelTable::program(), &presence);
        EditorModel& model = window->model();
        EXPECT_TRUE(waitUntil([&] { return !model.loading(); }));
        EXPECT_EQ(model.error(), std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return !model.frameLoading() && !model.coverLoading(); }));
        settle();
        return *window;
    }

    WorkerPool pool{2};
    test::EditorHarness editor;
    WindowPresence presence{editor.preferences()};
};

class EditorLayout : public EditorWindows, public ::testing::WithParamInterface<EditorCase> {
protected:
    // Waits for the window to fit its panel, then checks the layout and
    // saves what it shows.
    void expectWhole(EditorWindow& window, const std::string& state) {
        SCOPED_TRACE(state);
        EXPECT_TRUE(waitUntil([&] { return fitsItsPanel(window); }))
            << window.height() << " for " << window.sizeHint().height() << " + " << window.extraHeight();
        settle();
        EXPECT_EQ(layoutFaults(window), QStringList());
        test::saveScreenshot(window, QString::fromStdString("editor-layout-" + GetParam().name + "-" + state));
    }
};

// Moves the playhead as the user does and waits for its still.
void showFrameAt(EditorModel& model, double time) {
    model.loadFrame(time);
    EXPECT_TRUE(waitUntil([&] { return !model.frameLoading(); }));
}

std::optional<QSizeF> videoPreview(VideoPreviewArea* area) { return QSizeF(area->size()); }

std::vector<EditorCase> editors() {
    const auto clip = [] { return std::vector<fs::path>{media().clip}; };
    const auto song = [] { return std::vector<fs::path>{media().song}; };
    const auto anError = [](EditorWindow& window, test::EditorHarness&) { window.model().setError(kLongError); };
    const auto cropPicture = [](EditorWindow& window) -> std::optional<QSizeF> {
        const Rect picture = panelOf<CropPanel>(window).preview()->geometry().picture();
        return QSizeF(picture.width, picture.height);
    };
    return {
        {"crop-image", ToolKind::cropImage, [] { return std::vector<fs::path>{media().photo}; }, anError, cropPicture},
        {"crop-video", ToolKind::cropVideo, clip, anError, cropPicture},
        {"trim-video", ToolKind::trimVideo, clip, anError,
         [](EditorWindow& window) { return videoPreview(panelOf<TrimVideoPanel>(window).preview()); }},
        {"change-speed", ToolKind::changeVideoSpeed, clip, anError,
         [](EditorWindow& window) { return videoPreview(panelOf<SpeedPanel>(window).preview()); }},
        {"snapshots", ToolKind::videoSnapshots, clip,
         [](EditorWindow& window, test::EditorHarness&) {
             auto& panel = panelOf<SnapshotsPanel>(window);
             for (const double time : {0.8, 1.6, 2.4, 3.2}) {
                 showFrameAt(window.model(), time);
                 panel.addFrame()->click();
             }
             EXPECT_EQ(panel.rows().size(), 5u);
             window.model().setError(kLongError);
         },
         [](EditorWindow& window) -> std::optional<QSizeF> {
             return QSizeF(panelOf<SnapshotsPanel>(window).still()->size());
         }},
        {"split-video", ToolKind::splitVideo, clip,
         [](EditorWindow& window, test::EditorHarness&) {
             auto& panel = panelOf<SplitVideoPanel>(window);
             panel.equalClips()->setValue(5);
             panel.setSplits()->click();
             settle();
             EXPECT_EQ(panel.rows().size(), 4u);
         },
         [](EditorWindow& window) -> std::optional<QSizeF> {
             return panelOf<SplitVideoPanel>(window).timeline()->shapes().still.size();
         }},
        {"trim-audio", ToolKind::trimAudio, song,
         [](EditorWindow& window, test::EditorHarness&) {
             panelOf<TrimAudioPanel>(window).automaticTrim()->click();
             settle();
             EXPECT_TRUE(waitUntil([&] { return !window.model().detectingSilence(); }));
             EXPECT_TRUE(panelOf<TrimAudioPanel>(window).thresholdSlider()->isVisible());
             window.model().setError(kLongError);
         },
         nullptr},
        {"audio-channels", ToolKind::audioChannels, song, anError, nullptr},
        {"join-two-clips", ToolKind::joinVideos, [] { return media().copies(media().clip, 2); }, anError, nullptr},
        {"join-seven-clips", ToolKind::joinVideos, [] { return media().copies(media().clip, 7); }, anError, nullptr},
        {"collage", ToolKind::createCollage, [] { return media().copies(media().photo, 3); },
         [](EditorWindow& window, test::EditorHarness&) {
             auto& panel = panelOf<CollagePanel>(window);
             panel.spacingSection()->click();
             panel.orderSection()->click();
             window.model().setError(kLongError);
         },
         [](EditorWindow& window) -> std::optional<QSizeF> {
             return QSizeF(panelOf<CollagePanel>(window).preview()->size());
         }},
        {"create-video", ToolKind::audioToVideo, song,
         [](EditorWindow& window, test::EditorHarness& harness) {
             auto& panel = panelOf<CreateVideoPanel>(window);
             harness.nextCover = FileUrl(media().cover);
             panel.coverButton()->click();
             EXPECT_TRUE(waitUntil([&] { return !window.model().coverLoading(); }));
             panel.shapePicker()->setCurrentIndex(1);
             emit panel.shapePicker()->activated(1);
             window.model().setError(kLongError);
         },
         [](EditorWindow& window) -> std::optional<QSizeF> {
             return QSizeF(panelOf<CreateVideoPanel>(window).coverBox()->size());
         }},
    };
}

TEST_P(EditorLayout, StaysWholeWhenLoadedWhenItsContentGrowsAndInALargerWindow) {
    const EditorCase& editorCase = GetParam();
    EditorWindow& window = open(editorCase.tool, editorCase.files());
    // At the top of the screen, so that it has room to grow.
    window.move(window.x(), 0);
    expectWhole(window, "loaded");
    const auto preview = editorCase.preview ? editorCase.preview(window) : std::nullopt;

    editorCase.grow(window, editor);
    expectWhole(window, "grown");
    // The window grew around the new content; the preview kept its height.
    const auto grown = editorCase.preview ? editorCase.preview(window) : std::nullopt;
    if (preview) {
        EXPECT_EQ(grown->height(), preview->height());
    }

    window.resize(window.width() + 240, window.height() + 160);
    expectWhole(window, "larger");
    if (grown) {
        const QSizeF larger = *editorCase.preview(window);
        EXPECT_GT(larger.height(), grown->height());
        EXPECT_GE(larger.width(), grown->width());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEditor, EditorLayout, ::testing::ValuesIn(editors()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::erase(name, '-');
                             return name;
                         });

using EditorWindowSizing = EditorWindows;

// Five frames added by clicking one point of the window: each click lands
// on "Add Current Frame", none on a row's remove button.
TEST_F(EditorWindowSizing, AddCurrentFrameStaysUnderThePointer) {
    EditorWindow& window = open(ToolKind::videoSnapshots, {media().clip});
    auto& panel = panelOf<SnapshotsPanel>(window);
    QPushButton* add = panel.addFrame();
    const QPoint pointer = add->mapTo(&window, add->rect().center());
    const QPoint onScreen = add->mapToGlobal(add->rect().center());
    std::vector<double> expected = {0};
    for (const double time : {0.4, 1.2, 2.0, 2.8}) {
        showFrameAt(window.model(), time);
        settle();
        ASSERT_EQ(QApplication::widgetAt(onScreen), add) << time;
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, pointer);
        settle();
        expected.push_back(window.model().position());
        EXPECT_EQ(window.model().options().times, expected);
        EXPECT_TRUE(waitUntil([&] { return fitsItsPanel(window); }));
        EXPECT_EQ(add->mapToGlobal(add->rect().center()), onScreen);
    }
    EXPECT_EQ(panel.rows().size(), 5u);
    EXPECT_EQ(layoutFaults(window), QStringList());
    for (QPushButton* row : panel.rows()) EXPECT_GE(row->height(), row->sizeHint().height());
    test::saveScreenshot(window, "editor-snapshots-five-frames-clicked");
}

TEST_F(EditorWindowSizing, AResizedEditorShowsALargerPreviewAndTheNextEditorOfItsToolOpensAsLarge) {
    EditorWindow* first = &open(ToolKind::trimVideo, {media().clip});
    VideoPreviewArea* preview = panelOf<TrimVideoPanel>(*first).preview();
    // The default is the standard one.
    EXPECT_EQ(first->width(), 480);
    EXPECT_EQ(preview->size(), QSize(448, 150));

    first->resize(640, first->height() + 150);
    settle();
    EXPECT_EQ(first->extraHeight(), 150);
    EXPECT_EQ(preview->size(), QSize(608, 300));
    EXPECT_EQ(layoutFaults(*first), QStringList());
    test::saveScreenshot(*first, "editor-trim-video-resized");
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const Json* stored = editor.preferences().store().object("editor.size.trimVideo");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, Json({{"width", 640}, {"extraHeight", 150}}));

    EditorWindow& second = open(ToolKind::trimVideo, {media().clip});
    EXPECT_EQ(second.width(), 640);
    EXPECT_EQ(second.height(), second.sizeHint().height() + 150);
    EXPECT_EQ(panelOf<TrimVideoPanel>(second).preview()->size(), QSize(608, 300));

    // Another tool keeps its own size.
    EditorWindow& other = open(ToolKind::changeVideoSpeed, {media().clip});
    EXPECT_EQ(other.width(), 480);
    EXPECT_EQ(panelOf<SpeedPanel>(other).preview()->height(), 150);
}

}  // namespace
}  // namespace tamarindle
