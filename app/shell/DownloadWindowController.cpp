/*
 * Reaches the process's one controller through the PortRegistry for this type, so callers depend
 * on the interface alone.
 */
#include "app/shell/DownloadWindowController.h"

#include "app/jobs/PortRegistry.h"

namespace tamarindle {

DownloadWindowController* DownloadWindowController::shared() {
    return PortRegistry<DownloadWindowController>::process().get();
}

void DownloadWindowController::setFactory(Factory factory) {
    PortRegistry<DownloadWindowController>::process().setFactory(std::move(factory));
}

}  // namespace tamarindle
