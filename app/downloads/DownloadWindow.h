#pragma once

#include <memory>
#include <optional>

#include <QWidget>

#include "app/downloads/DownloadModel.h"
#include "app/downloads/DownloadView.h"
#include "app/shell/DownloadWindowController.h"

namespace tamarindle {

class WindowFrameAutosave;
class WindowPresence;

// The "Download from Link" window: the download view in a window of its own,
// 560 × 520 at first and at least 500 × 500. Closing only hides it; the job
// it started goes on.
class DownloadWindow : public QWidget {
    Q_OBJECT

public:
    DownloadWindow(DownloadModel& model, KeyValueStore& store, DownloadView::Services services,
                   QWidget* parent = nullptr);

    DownloadView& view() const { return *view_; }
    WindowFrameAutosave& frameAutosave() const { return *frameAutosave_; }

private:
    DownloadView* view_;
    WindowFrameAutosave* frameAutosave_;
};

// The one controller of the download window: the model is made with it (so
// the default folder is worked out once per run), the window on the first
// show, and both are kept for the life of the program. Main thread only.
class StandardDownloadWindowController : public DownloadWindowController {
public:
    struct Services {
        KeyValueStore& store;
        JobCenter& jobs;
        WindowPresence& presence;
        DownloadView::Services view{};
        std::function<std::filesystem::path()> downloadsFolder = DownloadModel::standardDownloadsFolder;
    };

    explicit StandardDownloadWindowController(Services services);
    ~StandardDownloadWindowController() override;

    // Makes this the program's download window controller, over the shared
    // preferences' store, job center and task-bar presence.
    static void install();

    // With a request, first fills the form from it unless the window's job
    // is queued or running; then shows, raises and activates the window and
    // tracks it for the task bar.
    void show(std::optional<DownloadRequest> request) override;

    DownloadModel& model() { return model_; }
    // None until first shown.
    DownloadWindow* window() const { return window_.get(); }

private:
    Services services_;
    DownloadModel model_;
    std::unique_ptr<DownloadWindow> window_;
};

}  // namespace tamarindle
