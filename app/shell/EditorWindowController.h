#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/FileUrl.h"
#include "core/ToolKind.h"
#include "core/ToolOptions.h"

namespace tamarindle {

// The tool editors as the application delegate reaches them. The editor
// window installs a factory at start-up; the one controller of the process
// is made on first use and kept. Main thread only.
class EditorWindowController {
public:
    // What the editor calls when the user runs the tool: the files and the
    // options set in the editor.
    using Completion = std::function<void(const std::vector<FileUrl>& files, const ToolOptions& options)>;
    using Factory = std::function<std::unique_ptr<EditorWindowController>()>;

    virtual ~EditorWindowController() = default;

    // Opens a new editor window for the tool and the files, keeps it until it
    // closes, centres it, raises and activates it and tracks it for the task
    // bar.
    virtual void open(ToolKind tool, const std::vector<FileUrl>& files, Completion run) = 0;

    // The process's controller, made by the factory on first use; none while
    // no factory is installed.
    static EditorWindowController* shared();
    // Installs the factory; a controller already made is replaced on the next
    // shared().
    static void setFactory(Factory factory);
};

}  // namespace tamarindle
