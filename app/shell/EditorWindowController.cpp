#include "app/shell/EditorWindowController.h"

#include "app/jobs/PortRegistry.h"

namespace tamarindle {

namespace {

PortRegistry<EditorWindowController>& registry() {
    static PortRegistry<EditorWindowController> instance;
    return instance;
}

}  // namespace

EditorWindowController* EditorWindowController::shared() { return registry().get(); }

void EditorWindowController::setFactory(Factory factory) { registry().setFactory(std::move(factory)); }

}  // namespace tamarindle
