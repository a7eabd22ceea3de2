#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QUndoStack>
#include <QWidget>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelTable.h"
#include "app/shell/EditorWindowController.h"
#include "core/FileUrl.h"
#include "core/ToolKind.h"

namespace tamarindle {

class MouseGestureUndo;
class PanelFocus;
class ToolEditorView;
class WindowPresence;

// "Trim Video — clip.mp4", "Join Videos — 3 files": the tool's title and what
// it works on (X11 title bars have no subtitle).
QString editorWindowTitle(ToolKind tool, const std::vector<FileUrl>& files);

// One tool editor: a top-level window (not a dialog, whose focused buttons
// would each take Return; the panel routes Return and Escape) with its model,
// its own undo history and the root view. Apply closes the window, then runs
// the caller's completion once; every other way out (the close button, Close
// Window, Escape) submits nothing. However it closes, the model closes (its
// preview work stops and its folder goes), the window leaves the open
// editors and is deleted. The panel holds the keyboard focus from the start
// (PanelFocus), and each mouse gesture is one undo step (MouseGestureUndo).
// Main thread only.
class EditorWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY undoStateChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY undoStateChanged)

public:
    using Completion = EditorWindowController::Completion;

    EditorWindow(ToolKind tool, std::vector<FileUrl> files, Completion run, EditorModel::Services services = {},
                 const PanelTable& panels = PanelTable::program());
    ~EditorWindow() override;

    // Makes an editor, keeps it among the open editors until it closes,
    // centres it on its screen, shows, raises and activates it, and tracks
    // it for the task bar (WindowPresence::shared() unless `presence` is
    // given). Quitting closes every open editor.
    static EditorWindow* open(ToolKind tool, std::vector<FileUrl> files, Completion run,
                              EditorModel::Services services = {}, const PanelTable& panels = PanelTable::program(),
                              WindowPresence* presence = nullptr);
    // The editors open now, oldest first.
    static std::vector<EditorWindow*> openEditors();
    // Closes every open editor and deletes it at once, as quitting does.
    static void closeAll();

    EditorModel& model() { return *model_; }
    QUndoStack& undoStack() { return undoStack_; }
    ToolEditorView& rootView() { return *rootView_; }

    // This editor's history, for the main menu's Undo and Redo.
    bool canUndo() const { return undoStack_.canUndo(); }
    bool canRedo() const { return undoStack_.canRedo(); }

public slots:
    void undo() { undoStack_.undo(); }
    void redo() { undoStack_.redo(); }

signals:
    void undoStateChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QUndoStack undoStack_;
    std::unique_ptr<EditorModel> model_;
    ToolEditorView* rootView_;
    std::unique_ptr<MouseGestureUndo> gestures_;
    std::unique_ptr<PanelFocus> focus_;
};

}  // namespace tamarindle
