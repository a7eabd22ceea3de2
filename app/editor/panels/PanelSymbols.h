#pragma once

#include <array>
#include <string_view>

namespace tamarindle {

// Every symbol the editor's panels show (icons in :/icons/).
inline constexpr std::array<std::string_view, 5> panelSymbolNames = {
    "backward.frame", "forward.frame", "play.fill", "pause.fill", "xmark.circle.fill",
};

}  // namespace tamarindle
