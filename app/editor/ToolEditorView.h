#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/editor/panels/PanelTable.h"

namespace tamarindle {

class EditorModel;

// The content of every tool editor window: the one panel of the model's
// tool, and the reaction to every change of the edited options, whoever
// makes it (a control, undo or redo, the model): the shown error goes, and a
// collage editor stores its layout. Opening the editor is no change. Main
// thread only.
class ToolEditorView : public QWidget {
    Q_OBJECT

public:
    // How long the collage layout waits for further changes before it is
    // stored: each store syncs the settings file to disk, and a dragged
    // slider changes the options many times a second. Closing stores it at
    // once.
    static constexpr int collageSaveMilliseconds = 400;

    explicit ToolEditorView(EditorModel& model, const PanelTable& table = PanelTable::program(),
                            QWidget* parent = nullptr);

    EditorModel& model() const { return *model_; }
    // The tool's panel; none without a builder for it.
    QWidget* panel() const { return panel_; }

private:
    void optionsChanged();

    QPointer<EditorModel> model_;
    QWidget* panel_ = nullptr;
    QTimer collageSave_;
};

}  // namespace tamarindle
