/*
 * Sets up the window around a download view and the controller that owns its model. The controller
 * makes the model at once but the window only on the first show, and passes the model to it by
 * reference, so what a request fills in is there when the view is built. Later shows bring the
 * same window forward again.
 */
#include "app/downloads/DownloadWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "app/jobs/JobCenter.h"
#include "app/jobs/Preferences.h"
#include "app/shell/WindowFrameAutosave.h"
#include "app/shell/WindowPresence.h"

namespace tamarindle {

DownloadWindow::DownloadWindow(DownloadModel& model, KeyValueStore& store, DownloadView::Services services,
                               QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("downloadWindow"));
    // Qt leaves this window out when it decides whether the last window has closed, so closing it
    // does not end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(tr("Download from Link"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    view_ = new DownloadView(model, std::move(services));
    column->addWidget(view_);
    setMinimumSize(500, 500);
    resize(560, 520);
    frameAutosave_ = new WindowFrameAutosave(*this, store, QStringLiteral("DownloadWindow"));
}

// The model is built from services_, as the parameter has been moved from by then; services_ must
// therefore stay declared before model_.
StandardDownloadWindowController::StandardDownloadWindowController(Services services)
    : services_(std::move(services)),
      model_({.store = services_.store, .jobs = services_.jobs, .downloadsFolder = services_.downloadsFolder}) {}

// window_ is declared last and so is destroyed first, while the model it refers to still exists.
StandardDownloadWindowController::~StandardDownloadWindowController() = default;

void StandardDownloadWindowController::install() {
    setFactory([] {
        return std::make_unique<StandardDownloadWindowController>(Services{
            .store = Preferences::shared().store(),
            .jobs = JobCenter::shared(),
            .presence = WindowPresence::shared(),
        });
    });
}

void StandardDownloadWindowController::show(std::optional<DownloadRequest> request) {
    if (request) model_.prefill(*request);
    if (!window_) {
        window_ = std::make_unique<DownloadWindow>(model_, services_.store, services_.view);
        // The size saved earlier comes back; the window is then centred.
        window_->frameAutosave().restore();
        // Without a primary screen the window is left where it is. On a free area of 1920 × 1040
        // at the origin, a 560 × 520 window lands near (680, 260).
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), window_->size());
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    window_->show();
    // A window that is already visible is not brought forward by show() alone.
    window_->raise();
    window_->activateWindow();
    services_.presence.track(window_.get());
}

}  // namespace tamarindle
