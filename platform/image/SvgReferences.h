#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamarindle::image {

// librsvg reads every local file an SVG names beside it or below it (an
// image, a stylesheet, another SVG, an included text) as it loads or draws,
// and would wait forever on a FIFO, or read a device without end. This finds
// the first such item the document names: not a regular file and not a
// folder (librsvg refuses folders itself). It reads the document as librsvg
// does: internal entities expanded, no external ones, nothing from the
// network; hrefs, url() in attributes and style sheets, @import and the
// xml-stylesheet instruction. None when every name is harmless, or when the
// document cannot be read (librsvg then says so).
std::optional<std::string> irregularSvgReference(const std::filesystem::path& svg);

// Every local item the document names, read the same way, resolved against
// its folder, each once, `most` at most: what the program may let a
// conversion of the document read beside it.
std::vector<std::filesystem::path> svgLocalReferences(const std::filesystem::path& svg, std::size_t most);

}  // namespace tamarindle::image
