#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QUndoStack>
#include <QWidget>

#include "app/editor/EditorModel.h"
#include "app/editor/EditorWindowSize.h"
#include "app/editor/panels/PanelTable.h"
#include "app/shell/EditorWindowController.h"
#include "core/FileUrl.h"
#include "core/ToolKind.h"

namespace tamarindle {

class MouseGestureUndo;
class PanelFocus;
class Preferences;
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
//
// The window's height follows its panel: it is what the panel asks for plus
// the height the user added by resizing (which the panel's preview takes),
// so a row the panel adds makes the window taller below and moves nothing
// above it, and a row it removes makes it shorter again. It grows only as
// far as the screen reaches below its top; past that the panel's column
// scrolls. The window opens with the width and the added height the last
// editor of its tool had (EditorWindowSize). Main thread only.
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
    // sizes it as the last editor of its tool was, centres it on its
    // screen, shows, raises and activates it, and tracks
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

    // The height the user gave the window beyond what its panel asks for.
    int extraHeight() const { return extraHeight_; }

    // This editor's history, for the main menu's Undo and Redo.
    bool canUndo() const { return undoStack_.canUndo(); }
    bool canRedo() const { return undoStack_.canRedo(); }

public slots:
    void undo() { undoStack_.undo(); }
    void redo() { undoStack_.redo(); }

signals:
    void undoStateChanged();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The size to open with, from the panel's and the remembered size.
    QSize openingSize();
    void setExtraHeight(int extra);
    // Follows a change of the height the panel asks for.
    void fitToContent();
    // The height the window may have before it passes the bottom of the
    // screen's free area.
    int roomBelowTop() const;

    QUndoStack undoStack_;
    std::unique_ptr<EditorModel> model_;
    ToolEditorView* rootView_;
    std::unique_ptr<MouseGestureUndo> gestures_;
    std::unique_ptr<PanelFocus> focus_;
    ToolKind tool_;
    Preferences* preferences_;
    // The size this editor opened with, stored again only when it changed.
    EditorWindowSize opened_;
    int extraHeight_ = 0;
    // The panel's height when the window last fitted it; none before.
    int fittedHint_ = -1;
    // Heights asked of the window system that have not arrived yet: their
    // resizes are the window's own, not the user's.
    std::vector<int> requestedHeights_;
};

}  // namespace tamarindle
