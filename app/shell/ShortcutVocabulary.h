#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <QString>

#include "core/FileFormat.h"
#include "core/ToolKind.h"

namespace tamarindle {

// What the program's actions from outside (the bus interface and the
// command-line verbs) offer: 21 target formats and 8 tools that need no
// editor. Only these pass; any other format or tool is unsupported.
namespace shortcutVocabulary {

// In FileFormat's order, less avif, bmp, m4v, webm, 7z, xz, bz2 and svg.
const std::array<FileFormat, 21>& formats();
// In their own order (split PDF last): the tools that open no editor, less
// reading QR codes, which has an action of its own.
const std::array<ToolKind, 8>& tools();

// The format or tool named by exactly its raw value, when it is offered.
std::optional<FileFormat> format(std::string_view rawValue);
std::optional<ToolKind> tool(std::string_view rawValue);

// "JPEG", "Word (DOCX)", "TAR.GZ"; "MOV" for mov.
QString formatTitle(FileFormat format);
// "Remove Audio", with its subtitle "Silence a video".
QString toolTitle(ToolKind tool);
QString toolSubtitle(ToolKind tool);

}  // namespace shortcutVocabulary

}  // namespace tamarindle
