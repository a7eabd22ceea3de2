#pragma once

#include <memory>

#include <QApplication>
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
    explicit ShownPanel(EditorModel& model) : root(std::make_unique<ToolEditorView>(model, QString())) {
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

    std::unique_ptr<ToolEditorView> root;
    Panel* panel = nullptr;
};

}  // namespace tamarindle::test
