#pragma once

#include <algorithm>
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "app/editor/ToolEditorView.h"
#include "app/editor/panels/PanelFrame.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle::test {

// A left-button drag of a grip inside `area`, from and by points in the
// area's coordinates, in steps as a mouse moves.
inline void dragGrip(QWidget* area, QWidget* grip, QPointF from, QPointF travel, int steps = 4) {
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        const QPointF local = grip->mapFrom(area, at.toPoint());
        QMouseEvent event(type, local, area->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(grip, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) send(QEvent::MouseMove, from + travel * i / steps, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + travel, Qt::NoButton);
    settle();
}

// A tool's panel from the program's table inside a root view over the
// harness's model, shown at the panel's ideal width.
template <typename Panel>
struct ShownPanel {
    explicit ShownPanel(EditorModel& model) : root(std::make_unique<ToolEditorView>(model)) {
        panel = dynamic_cast<Panel*>(root->panel());
        EXPECT_NE(panel, nullptr);
        root->resize(480, root->sizeHint().height());
        root->show();
        settle();
    }
    ~ShownPanel() { root.reset(); }

    // Return as the window delivers it: to the focused control, or to the
    // panel when nothing has focus.
    void pressReturn(QWidget* focused = nullptr) {
        QTest::keyClick(focused ? focused : static_cast<QWidget*>(panel), Qt::Key_Return);
        settle();
    }
    void pressEscape() {
        QTest::keyClick(panel, Qt::Key_Escape);
        settle();
    }
    void screenshot(const QString& name) {
        settle();
        saveScreenshot(*root, name);
    }
    // As the editor window does: the root grows to show the whole column
    // (a message line that came in), then the screenshot.
    void fittedScreenshot(const QString& name) {
        settle();
        root->resize(root->width(), std::max(root->height(), root->sizeHint().height()));
        screenshot(name);
    }

    std::unique_ptr<ToolEditorView> root;
    Panel* panel = nullptr;
};

// What reached assistive technologies while a preview played.
struct PlayedSecond {
    // Changes of the watched label's text.
    int labelChanges = 0;
    // Accessibility events of the panel and everything inside it.
    int events = 0;
};

// Plays the model's preview for one second of real time, the fake player
// ticking every 0.03 s as libmpv's observer does, and counts what the panel
// told assistive technologies meanwhile. Then waits until the label has
// caught up with the last position.
inline PlayedSecond playOneSecond(EditorHarness& harness, QWidget* panel, QLabel* label,
                                  const std::function<QString()>& finalText) {
    static PlayedSecond* counting = nullptr;
    static QWidget* watched = nullptr;
    PlayedSecond played;
    counting = &played;
    watched = panel;
    const auto previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        for (QObject* object = event->object(); object; object = object->parent())
            if (object == watched) {
                ++counting->events;
                return;
            }
    });
    EditorModel& model = harness.model();
    if (!model.playing()) model.togglePlayback();
    if (!harness.player().seeks.empty() && harness.player().seeks.back().completion)
        std::exchange(harness.player().seeks.back().completion, nullptr)(true);
    settle();
    EXPECT_TRUE(model.playing());
    const double from = model.position();
    QElapsedTimer clock;
    clock.start();
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { harness.player().tickAt(from + clock.elapsed() / 1000.0); });
    ticks.start(30);
    QString shown = label->text();
    played = {};
    while (clock.elapsed() < 1000) {
        QTest::qWait(5);
        if (label->text() != shown) {
            ++played.labelChanges;
            shown = label->text();
        }
    }
    ticks.stop();
    QAccessible::installUpdateHandler(previous);
    counting = nullptr;
    EXPECT_TRUE(waitUntil([&] { return label->text() == finalText(); }));
    return played;
}

}  // namespace tamarindle::test
