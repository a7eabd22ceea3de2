/*
 * The constructor builds the tray icon with its quit menu, and each of the two actions asks for
 * the application delegate when it happens, doing nothing if there is none.
 */
#include "app/shell/StatusItemController.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/Brand.h"
#include "app/shell/ProgramIcon.h"

namespace tamarindle {

StatusItemController::StatusItemController(QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), icon_(programIcon()) {
    menu_->addAction(tr("Quit %1").arg(Brand::appName()), this, [] {
        if (auto* delegate = AppDelegate::shared()) delegate->requestQuit();
    });
    // The tray icon does not take ownership of the menu. menu_ is declared before icon_, so it is
    // destroyed after it.
    icon_.setContextMenu(menu_.get());
    icon_.setToolTip(Brand::appName());
    connect(&icon_, &QSystemTrayIcon::activated, this, [](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger) return;
        if (auto* delegate = AppDelegate::shared()) delegate->reopen();
    });
    icon_.show();
}

StatusItemController::~StatusItemController() = default;

}  // namespace tamarindle
