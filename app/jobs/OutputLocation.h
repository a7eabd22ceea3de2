#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tamarindle {

// Where a job's results go: each beside its source file, or all into the
// chosen output folder. The raw value is what the settings store keeps.
enum class OutputLocation { besideOriginal, folder };

constexpr std::array<OutputLocation, 2> allOutputLocations{OutputLocation::besideOriginal, OutputLocation::folder};

constexpr std::string_view rawValue(OutputLocation location) {
    return location == OutputLocation::folder ? "folder" : "besideOriginal";
}

// Exactly "besideOriginal" or "folder"; any other text is none.
constexpr std::optional<OutputLocation> outputLocationFromRawValue(std::string_view text) {
    for (const OutputLocation location : allOutputLocations)
        if (rawValue(location) == text) return location;
    return std::nullopt;
}

}  // namespace tamarindle
