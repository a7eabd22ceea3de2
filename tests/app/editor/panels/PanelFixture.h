#pragma once

#include <memory>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "app/editor/ToolEditorView.h"
#include "app/editor/panels/PanelFrame.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/support/Screenshot.h"

namespace tamarindle::test {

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
