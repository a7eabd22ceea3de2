#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/FileUrl.h"

namespace tamarindle {

class Job;

// The main window's sections, in the order the sidebar lists them.
enum class MainSection { home, tools, activity, formats };

// The main window as the job center, the completion feedback and the shell
// reach it. The main window implements it and installs a factory at start-up;
// the one port of the process is made on first use and kept. Main thread
// only.
class MainWindowPort {
public:
    using Factory = std::function<std::unique_ptr<MainWindowPort>()>;

    virtual ~MainWindowPort() = default;

    // Selects the section (none keeps the current one), makes the window on
    // first use, restores it when minimised, raises and activates it (with
    // the launcher's token of the request being handled) and tracks it for
    // the task bar.
    virtual void show(std::optional<MainSection> section) = 0;
    // Shows the window at the section, made on first use, for what the
    // program shows by itself (a failed job that no notification announces):
    // without taking the focus from the window that has it, and without
    // raising it or restoring it when minimised.
    virtual void showWithoutFocus(MainSection section) { show(section); }
    // Opens the action picker for the files, naming the missing ones (files
    // handed over that are not there); no files at all do nothing.
    virtual void present(const std::vector<FileUrl>& files, const std::vector<FileUrl>& missing = {}) = 0;
    // Shows or hides the welcome tour over the window's content.
    virtual void setShowOnboarding(bool show) = 0;

    // The process's port, made by the factory on first use; none while no
    // factory is installed.
    static MainWindowPort* shared();
    // Installs the factory; a port already made is replaced on the next
    // shared().
    static void setFactory(Factory factory);
};

// The "QR Code Results" window of one finished job: one window per job, made
// when first asked for and raised after that. The activity views install
// the opener; until then showing does nothing. Main thread only.
class QRResultsWindow {
public:
    // Who brings the window: the user, who gets it raised and activated, or
    // the program at its job's end, when it takes the focus only from
    // another of the program's windows and otherwise comes without it.
    enum class Request { asked, jobEnded };
    using Opener = std::function<void(const std::shared_ptr<Job>& job, Request request)>;

    static void show(const std::shared_ptr<Job>& job, Request request = Request::asked);
    static void setOpener(Opener opener);
};

}  // namespace tamarindle
