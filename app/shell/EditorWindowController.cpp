/*
 * Leaves the factory and the controller to the PortRegistry for this type; the class itself holds
 * no state.
 */
#include "app/shell/EditorWindowController.h"

#include "app/jobs/PortRegistry.h"

namespace tamarindle {

EditorWindowController* EditorWindowController::shared() {
    return PortRegistry<EditorWindowController>::process().get();
}

void EditorWindowController::setFactory(Factory factory) {
    PortRegistry<EditorWindowController>::process().setFactory(std::move(factory));
}

}  // namespace tamarindle
