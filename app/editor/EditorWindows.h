#pragma once

#include "app/shell/EditorWindowController.h"

namespace tamarindle {

// The program's tool editors, as the application delegate opens them.
class EditorWindows : public EditorWindowController {
public:
    void open(ToolKind tool, const std::vector<FileUrl>& files, Completion run) override;

    // Makes this the controller that EditorWindowController::shared() gives.
    static void install();
};

}  // namespace tamarindle
