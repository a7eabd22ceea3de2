#include "app/editor/panels/PanelTable.h"

namespace tamarindle {

PanelBuilder PanelTable::builderFor(ToolKind tool) const {
    if (const auto found = panels.find(tool); found != panels.end() && found->second) return found->second;
    return standard;
}

const PanelTable& PanelTable::program() {
    // The panels join this table as they are written.
    static const PanelTable table;
    return table;
}

}  // namespace tamarindle
