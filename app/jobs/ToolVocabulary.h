#pragma once

#include <string_view>
#include <vector>

#include <QString>

#include "core/FileFormat.h"
#include "core/ToolKind.h"

namespace tamarindle {

// What the application shows and asks of a tool, besides its title
// (WheelAction::toolTitle).

// The name of the tool's symbol (an icon in :/icons/).
std::string_view toolSymbolName(ToolKind tool);
// The tool's one-line description in the tools section.
QString toolBlurb(ToolKind tool);
// Whether the tool's file chooser asks for two or more files: true for join
// videos, merge PDFs and create collage only.
bool toolNeedsSeveralFiles(ToolKind tool);
// The formats the tool is offered for, in declaration order: those for which
// one file, or else two files, of the format offer it.
std::vector<FileFormat> acceptedFormats(ToolKind tool);

}  // namespace tamarindle
