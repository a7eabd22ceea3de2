#pragma once

#include <array>
#include <string_view>

namespace tamarindle {

// Every symbol the editor's panels show (icons in :/icons/).
inline constexpr std::array<std::string_view, 16> panelSymbolNames = {
    "backward.frame", "forward.frame", "play.fill",    "pause.fill",
    "xmark.circle.fill", "arrow.up.left.and.arrow.down.right", "chevron.up", "chevron.down",
    "backward.end.fill", "forward.end.fill", "waveform", "photo.badge.plus",
    "scissors", "eye", "trash", "triangle.fill",
};

}  // namespace tamarindle
