#pragma once

#include "app/mainwindow/TileButton.h"
#include "core/ToolKind.h"

namespace tamarindle {

// One tool of the Tools section: its symbol on a faint accent plate, its
// title (wrapped where the tile is narrow) and, wrapped below, its one-line
// description. Clicking it starts the tool (the section connects
// `clicked`).
class ToolTile : public TileButton {
    Q_OBJECT

public:
    explicit ToolTile(ToolKind tool, QWidget* parent = nullptr);

    ToolKind tool() const { return tool_; }

    static constexpr int minimumTileHeight = 58;

private:
    ToolKind tool_;
};

}  // namespace tamarindle
