#pragma once

#include <optional>
#include <string_view>

#include <QColor>
#include <QIcon>

namespace tamarindle {

// The program's symbol of that name (":/icons/<name>.svg", drawn in
// "currentColor") as an icon drawn at any size: in the palette's text colour
// for its mode (dimmed when disabled, the highlighted text colour when
// selected), or in the given colour, half faded when disabled. An unknown
// name gives a null icon.
QIcon symbolIcon(std::string_view name, std::optional<QColor> color = std::nullopt);

}  // namespace tamarindle
