#pragma once

#include <functional>
#include <map>

#include "core/ToolKind.h"

class QWidget;

namespace tamarindle {

class ToolEditorView;

// Builds a tool's panel inside the root view, which it reaches for the
// window's model and the crop aspect.
using PanelBuilder = std::function<QWidget*(ToolEditorView& root)>;

// Which panel each tool's editor shows: a tool's own, else the standard
// panel.
struct PanelTable {
    std::map<ToolKind, PanelBuilder> panels;
    PanelBuilder standard;

    // None while neither the tool nor the standard panel has a builder.
    PanelBuilder builderFor(ToolKind tool) const;

    // The program's panels.
    static const PanelTable& program();
};

}  // namespace tamarindle
