#include "app/shell/DownloadWindowController.h"

namespace tamarindle {

namespace {

struct Registry {
    DownloadWindowController::Factory factory;
    std::unique_ptr<DownloadWindowController> controller;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

DownloadWindowController* DownloadWindowController::shared() {
    auto& r = registry();
    if (!r.controller && r.factory) r.controller = r.factory();
    return r.controller.get();
}

void DownloadWindowController::setFactory(Factory factory) {
    auto& r = registry();
    r.factory = std::move(factory);
    r.controller.reset();
}

}  // namespace tamarindle
