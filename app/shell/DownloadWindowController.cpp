#include "app/shell/DownloadWindowController.h"

#include "app/jobs/PortRegistry.h"

namespace tamarindle {

namespace {

PortRegistry<DownloadWindowController>& registry() {
    static PortRegistry<DownloadWindowController> instance;
    return instance;
}

}  // namespace

DownloadWindowController* DownloadWindowController::shared() { return registry().get(); }

void DownloadWindowController::setFactory(Factory factory) { registry().setFactory(std::move(factory)); }

}  // namespace tamarindle
