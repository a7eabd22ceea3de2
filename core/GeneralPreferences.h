#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/JsonCoding.h"

namespace tamarindle {

// The validated general settings: every stored value that is missing, of the
// wrong type or not one of the allowed values becomes its default, so the rest
// of the program never sees an unusable setting.
struct GeneralPreferences {
    std::string theme = "Glass";
    bool feedback = true;
    std::int64_t conversionModifier = 2;
    std::int64_t toolsModifier = 6;
    std::string imageStrength = "Balanced";
    std::int64_t imageLimit = 0;
    std::string videoStrength = "Balanced";

    // Reads the stored preferences from a key-value object whose values keep
    // their stored types (a boolean stays a boolean, 2.0 stays a float).
    static GeneralPreferences fromDictionary(const Json& values);

    // The allowed value the stored number under `key` equals, else the
    // fallback. A boolean never counts as 0 or 1; 2.0 gives 2, 2.5 the fallback.
    static std::int64_t allowedInteger(std::string_view key, std::span<const std::int64_t> allowed,
                                       std::int64_t fallback, const Json& values);

    static constexpr std::int64_t imageLimits[] = {0, 2560, 1920, 1280};

    friend bool operator==(const GeneralPreferences&, const GeneralPreferences&) = default;
};

// Which wheel a held modifier mask opens during a drag. Mask bits: Control 1,
// Shift 2, Alt 4, Super 8.
namespace DragModifiers {

enum class Role : int { none = 0, conversion = 1, tools = 2 };

// The masks a shortcut may use: 1 to 15 in increasing order.
const std::vector<std::int64_t>& allowedMasks();

// The mask must equal a shortcut exactly; when both shortcuts are the same
// mask the tools wheel wins.
Role role(std::int64_t mask, std::int64_t conversionModifier, std::int64_t toolsModifier);

}  // namespace DragModifiers

}  // namespace tamarindle
