/*
 * Opens editors for the shell with EditorWindow's default services and panels.
 */
#include "app/editor/EditorWindows.h"

#include "app/editor/EditorWindow.h"

namespace tamarindle {

void EditorWindows::open(ToolKind tool, const std::vector<FileUrl>& files, Completion run) {
    // The returned pointer is dropped: the window deletes itself on closing.
    EditorWindow::open(tool, files, std::move(run));
}

void EditorWindows::install() {
    setFactory([] { return std::make_unique<EditorWindows>(); });
}

}  // namespace tamarindle
