#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "engines/download/DownloadRequest.h"

namespace tamarindle {

// The "Download from Link" window's controller, as the menu commands, the
// tray menu and the main window reach it. The download window implements it
// and installs a factory at start-up; the one controller of the process is
// made on first use and kept. Main thread only.
class DownloadWindowController {
public:
    using Factory = std::function<std::unique_ptr<DownloadWindowController>()>;

    virtual ~DownloadWindowController() = default;

    // Shows the window (made once, then reused), filled from the request when
    // one is given, and brings the application forward.
    virtual void show(std::optional<DownloadRequest> request) = 0;

    // The process's controller, made by the factory on first use; none while
    // no factory is installed.
    static DownloadWindowController* shared();
    // Installs the factory; a controller already made is replaced on the next
    // shared().
    static void setFactory(Factory factory);
};

}  // namespace tamarindle
