#include <cmath>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/editor/Timeline.h"
#include "app/editor/TrimHandleView.h"
#include "app/editor/VideoTrimTimeline.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

using test::EditorHarness;

// A handle that counts what it announces to assistive technologies (the
// offscreen platform has no accessibility backend to receive it).
class CountingHandle : public TrimHandleView {
public:
    void announceValueChange() override {
        ++announced;
        TrimHandleView::announceValueChange();
    }
    int announced = 0;
};

// A pointer event as the window system delivers it: the scene position is
// the position in the window.
void sendPointer(QWidget* widget, QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
    const QPointF scene = widget->mapTo(widget->window(), local);
    QMouseEvent event(type, local, scene, widget->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Presses at `from`, moves by each offset in turn (the handle may move under
// the pointer meanwhile) and releases.
void dragBy(QWidget* widget, QPointF from, std::initializer_list<double> offsets) {
    sendPointer(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    const QPointF start = widget->mapTo(widget->window(), from);
    QPointF last = from;
    for (const double dx : offsets) {
        last = widget->mapFrom(widget->window(), start + QPointF(dx, 0));
        sendPointer(widget, QEvent::MouseMove, last, Qt::LeftButton);
    }
    sendPointer(widget, QEvent::MouseButtonRelease, last, Qt::NoButton);
}

// A top-level window on the offscreen screen, shown and active.
void showActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

bool sendKey(QWidget& widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    press.ignore();
    QCoreApplication::sendEvent(&widget, &press);
    return press.isAccepted();
}

TEST(TrimHandleView, ShowsTheFocusOutlineExactlyWhileFocused) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* handle = new TrimHandleView;
    auto* other = new QLineEdit;
    handle->setFixedSize(14, 88);
    layout->addWidget(handle);
    layout->addWidget(other);
    showActive(window);
    // The outline's left stroke covers most of the second pixel column,
    // away from the corners.
    const auto outlinePixel = [&] { return handle->grab().toImage().pixelColor(1, 30); };
    const QColor accent = handle->palette().color(QPalette::Highlight);

    other->setFocus();
    EXPECT_EQ(outlinePixel(), accent);
    handle->setFocus();
    ASSERT_TRUE(handle->hasFocus());
    const QColor focused = outlinePixel();
    EXPECT_GE(std::min({focused.red(), focused.green(), focused.blue()}), 190) << focused.name().toStdString();
    test::saveScreenshot(*handle, "editor-trim-handle-focused");
    other->setFocus();
    EXPECT_EQ(outlinePixel(), accent);
    // The grip bar shows either way.
    EXPECT_EQ(handle->grab().toImage().pixelColor(7, 44), QColor(Qt::white));
}

TEST(TrimHandleView, ReportsPressesDragsAndArrowsAndPassesOtherKeysOn) {
    QWidget window;
    auto* handle = new TrimHandleView(&window);
    handle->setGeometry(100, 0, 14, 88);
    showActive(window);
    handle->setValue(3);
    handle->setSecondsPerPoint(0.5);

    // Arrows are taken even before anyone listens.
    EXPECT_TRUE(sendKey(*handle, Qt::Key_Left));
    std::vector<double> reported;
    handle->setOnChange([&](double t) { reported.push_back(t); });
    for (const int key : {Qt::Key_Left, Qt::Key_Down, Qt::Key_Right, Qt::Key_Up}) EXPECT_TRUE(sendKey(*handle, key));
    for (const int key : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_A}) EXPECT_FALSE(sendKey(*handle, key));
    EXPECT_EQ(reported, (std::vector<double>{2.99, 2.99, 3.01, 3.01}));

    // A bare click reports once, with the shown time, and takes focus.
    reported.clear();
    dragBy(handle, QPointF(7, 40), {});
    EXPECT_EQ(reported, std::vector<double>{3});
    EXPECT_TRUE(handle->hasFocus());

    // A drag of 10 points counts from the press in window coordinates,
    // however far the handle has moved meanwhile; leftwards it goes below 0.
    reported.clear();
    sendPointer(handle, QEvent::MouseButtonPress, QPointF(7, 40), Qt::LeftButton);
    handle->move(150, 0);
    handle->setValue(6);
    sendPointer(handle, QEvent::MouseMove, QPointF(7 + 10 - 50, 40), Qt::LeftButton);
    sendPointer(handle, QEvent::MouseMove, QPointF(7 - 17 - 50, 40), Qt::LeftButton);
    sendPointer(handle, QEvent::MouseButtonRelease, QPointF(7 - 17 - 50, 40), Qt::NoButton);
    EXPECT_EQ(reported, (std::vector<double>{3, 8, -5.5}));
}

TEST(TrimHandleView, IsASliderThatAnnouncesOnlyRealChanges) {
    CountingHandle handle;
    handle.setLabel("Trim end");
    handle.setValue(65.3);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&handle);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Trim end");
    EXPECT_EQ(accessible->text(QAccessible::Value), "1:05.30");
    EXPECT_EQ(accessible->text(QAccessible::Help), "Drag to adjust, or use arrow keys for 0.01-second steps");
    EXPECT_EQ(handle.announced, 1);
    handle.setValue(65.3);
    EXPECT_EQ(handle.announced, 1);
    handle.setValue(65.31);
    EXPECT_EQ(handle.announced, 2);

    // Increment and decrement propose a step; without a listener they do
    // nothing.
    auto* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    std::vector<double> reported;
    handle.setOnChange([&](double t) { reported.push_back(t); });
    actions->doAction(QAccessibleActionInterface::increaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NEAR(reported[0], 65.32, 1e-9);
    EXPECT_NEAR(reported[1], 65.30, 1e-9);
    EXPECT_EQ(handle.value(), 65.31);
}

// A loaded trim editor of a 100-second file with the range 25…75.
EditorModel& openTrim(EditorHarness& editor, ToolKind tool) {
    auto& model = editor.openLoadedMedia(tool, tool == ToolKind::trimAudio ? "song.m4a" : "clip.mp4",
                                         test::videoDetails(100));
    ToolOptions options = model.options();
    options.start = 25;
    options.end = 75;
    model.setOptions(options);
    return model;
}

struct ShownTimeline {
    explicit ShownTimeline(EditorModel& model) : timeline(new VideoTrimTimeline(model, QColor(0, 122, 255))) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(26, 16, 26, 16);
        layout->addWidget(timeline);
        window.resize(480, 160);
        showActive(window);
    }
    QImage strip() const { return timeline->strip()->grab().toImage(); }
    QLabel* label(const char* name) const { return timeline->findChild<QLabel*>(name); }
    QString text(const char* name) const { return label(name)->text(); }

    QWidget window;
    VideoTrimTimeline* timeline;
};

TEST(VideoTrimTimeline, PlacesTheHandlesAndPrintsTheRange) {
    EditorHarness editor;
    auto& model = openTrim(editor, ToolKind::trimVideo);
    ShownTimeline shown(model);
    const auto g = shown.timeline->geometry();
    ASSERT_EQ(g.width, 428);
    EXPECT_EQ(shown.timeline->startHandle()->geometry(), QRect(100, 0, 14, 88));
    EXPECT_EQ(shown.timeline->endHandle()->geometry(), QRect(314, 0, 14, 88));
    EXPECT_EQ(shown.timeline->startHandle()->secondsPerPoint(), 0.25);
    EXPECT_EQ(shown.timeline->strip()->height(), 88);
    EXPECT_EQ(shown.text("caption"), "Drag the ends to trim");
    EXPECT_EQ(shown.text("selected"), "0:50.00 selected");
    EXPECT_EQ(shown.text("start"), "Start 0:25.00");
    EXPECT_EQ(shown.text("end"), "End 1:15.00");
    EXPECT_EQ(shown.label("caption")->font().pixelSize(), 11);
    EXPECT_EQ(shown.label("start")->font().pixelSize(), 10);

    // Without thumbnails yet the strip is black with every overlay on it.
    const QImage strip = shown.strip();
    EXPECT_EQ(strip.pixelColor(200, 44), QColor(Qt::black)) << "the selection";
    EXPECT_EQ(strip.pixelColor(50, 44), QColor(Qt::black)) << "the dimmed start";
    EXPECT_EQ(strip.pixelColor(14, 44), QColor(Qt::white)) << "the playhead at 0 s";
    EXPECT_EQ(strip.pixelColor(210, 2), QColor(0, 122, 255)) << "the outline";
    test::saveScreenshot(shown.window, "editor-trim-video-no-thumbnails");

    // Thumbnails under the dimming: the ends are darker than the selection.
    model.setTimelineImages(QList<QImage>(8, [] {
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(QColor(200, 180, 120));
        return image;
    }()));
    const QImage trimmed = shown.strip();
    EXPECT_EQ(trimmed.pixelColor(200, 44), QColor(200, 180, 120));
    EXPECT_EQ(trimmed.pixelColor(50, 44), QColor(80, 72, 48));
    test::saveScreenshot(shown.window, "editor-trim-video-trimmed");
    shown.timeline->startHandle()->setFocus();
    test::saveScreenshot(shown.window, "editor-trim-video-focused-handle");

    model.setDetectingSilence(true);
    EXPECT_EQ(shown.text("caption"), "Detecting silence…");
    model.setDetectingSilence(false);
    EXPECT_EQ(shown.text("caption"), "Drag the ends to trim");

    QAccessibleInterface* surface = QAccessible::queryAccessibleInterface(shown.timeline->strip());
    EXPECT_EQ(surface->text(QAccessible::Name), "Video preview position");
    model.setPosition(50);
    EXPECT_EQ(surface->text(QAccessible::Value), "0:50.00");
    EXPECT_EQ(shown.strip().pixelColor(214, 44), QColor(Qt::white));
}

TEST(VideoTrimTimeline, HandlesAndPressesReachTheModel) {
    EditorHarness editor;
    auto& model = openTrim(editor, ToolKind::trimVideo);
    ShownTimeline shown(model);
    const int stepsBefore = editor.undo.count();

    // The start handle dragged 40 points right: 10 s later.
    auto* start = shown.timeline->startHandle();
    dragBy(start, QPointF(7, 40), {20, 40});
    EXPECT_DOUBLE_EQ(model.options().start, 35);
    EXPECT_EQ(start->geometry(), QRect(140, 0, 14, 88));
    // Three steps to the right on the focused handle.
    for (int i = 0; i < 3; ++i) sendKey(*start, Qt::Key_Right);
    EXPECT_NEAR(model.options().start, 35.03, 1e-9);
    EXPECT_GT(editor.undo.count(), stepsBefore);

    // The end dragged beyond the start stays 0.01 s after it.
    auto* end = shown.timeline->endHandle();
    dragBy(end, QPointF(7, 40), {-300});
    EXPECT_NEAR(model.options().end, model.options().start + 0.01, 1e-9);

    // A press at the track's left end asks for 0: the playhead goes to the
    // start of the range.
    editor.player().seeks.clear();
    QTest::mouseClick(shown.timeline->strip(), Qt::LeftButton, {}, QPoint(14, 60));
    ASSERT_FALSE(editor.player().seeks.empty());
    EXPECT_NEAR(editor.player().seeks.back().time, model.options().start, 1e-9);
}

TEST(VideoTrimTimeline, DrawsTheTrimAudioWaveformAndItsSilentStubs) {
    EditorHarness editor;
    auto& model = openTrim(editor, ToolKind::trimAudio);
    ShownTimeline shown(model);
    EXPECT_EQ(shown.timeline->strip()->height(), 96);
    std::vector<double> peaks;
    for (int i = 0; i < 400; ++i) peaks.push_back(std::abs(std::sin(i / 9.0)) * (0.3 + (i % 37) / 60.0));
    model.setWaveform(peaks);
    test::saveScreenshot(shown.window, "editor-trim-audio-waveform");
    model.setDetectingSilence(true);
    test::saveScreenshot(shown.window, "editor-trim-audio-detecting-silence");
    model.setDetectingSilence(false);

    model.setWaveform(std::vector<double>(400, 0.0));
    const QImage stubs = shown.strip();
    // Silent columns: a stub on the middle line, nothing 3 pixels away.
    const int x = static_cast<int>(shown.timeline->geometry().width * 48 / 96 + 1);
    EXPECT_NE(stubs.pixelColor(x, 48), stubs.pixelColor(x, 52));
    test::saveScreenshot(shown.window, "editor-trim-audio-silent-waveform");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(shown.timeline->strip())->text(QAccessible::Name),
              "Playback position");
}

struct ShownStrip {
    explicit ShownStrip(EditorModel& model) : timeline(new Timeline(model)) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(timeline);
        window.resize(432, 140);
        showActive(window);
    }
    void drag(QWidget* handle, double dx) { dragBy(handle, QPointF(4, 20), {dx / 2, dx}); }
    void type(QDoubleSpinBox* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QWidget window;
    Timeline* timeline;
};

TEST(AudioTrimStrip, ClampsAndWritesItsBoundsOneUndoStepEach) {
    EditorHarness editor;
    auto& model = openTrim(editor, ToolKind::trimAudio);
    ShownStrip shown(model);
    ASSERT_EQ(shown.timeline->strip()->width(), 400);
    EXPECT_EQ(shown.timeline->startHandle()->geometry(), QRect(95, 0, 10, 56));
    test::saveScreenshot(shown.window, "editor-audio-trim-strip");

    // 40 points are 10 s; the end dragged past the start stops 0.01 s after
    // it, and the playhead goes to the trim start.
    shown.drag(shown.timeline->endHandle(), 40);
    EXPECT_DOUBLE_EQ(model.options().end, 85);
    shown.drag(shown.timeline->endHandle(), -400);
    EXPECT_NEAR(model.options().end, 25.01, 1e-9);
    EXPECT_NEAR(editor.player().seeks.back().time, 25, 1e-9);
    EXPECT_DOUBLE_EQ(model.manualEnd(), model.options().end);
    shown.drag(shown.timeline->startHandle(), 1000);
    EXPECT_NEAR(model.options().start, model.options().end - 0.01, 1e-9);

    // A press beside the handles moves the playhead, inside the file.
    editor.player().seeks.clear();
    QTest::mouseClick(shown.timeline->strip(), Qt::LeftButton, {}, QPoint(300, 28));
    ASSERT_EQ(editor.player().seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(editor.player().seeks.back().time, 75);

    // Accessibility steps keep the file's start.
    ToolOptions options = model.options();
    options.start = 0;
    options.end = 0.005;
    model.setOptions(options);
    QAccessibleInterface* start = QAccessible::queryAccessibleInterface(shown.timeline->startHandle());
    EXPECT_EQ(start->text(QAccessible::Name), "Start time");
    EXPECT_EQ(start->text(QAccessible::Value), "0.00 seconds");
    start->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(model.options().start, 0);
}

TEST(AudioTrimStrip, FieldsStoreWhatIsTypedInTheUsersLocale) {
    test::DecimalCommaLocale german;
    ASSERT_TRUE(german.active());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EditorHarness editor;
    auto& model = openTrim(editor, ToolKind::trimAudio);
    ToolOptions options = model.options();
    options.start = 40;
    options.end = 3600;
    model.setOptions(options);
    {
        ShownStrip shown(model);
        EXPECT_EQ(shown.timeline->endField()->text(), "3600,00");
        const int steps = editor.undo.count();
        // Typed, not clamped: an end before the start is kept.
        shown.type(shown.timeline->endField(), "30,5");
        EXPECT_DOUBLE_EQ(model.options().end, 30.5);
        EXPECT_EQ(editor.undo.count(), steps + 1);
        EXPECT_NEAR(shown.timeline->endHandle()->geometry().center().x(), shown.timeline->geometry().x(30.5), 1);
        EXPECT_DOUBLE_EQ(model.manualEnd(), 30.5);

        // While automatic trimming is on the manual range stays.
        options = model.options();
        options.automaticTrim = true;
        model.setOptions(options);
        const double manualStart = model.manualStart();
        shown.type(shown.timeline->startField(), "12,25");
        EXPECT_DOUBLE_EQ(model.options().start, 12.25);
        EXPECT_DOUBLE_EQ(model.manualStart(), manualStart);
    }
    QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace tamarindle
