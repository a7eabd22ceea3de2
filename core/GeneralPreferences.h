#pragma once

#include <cstdint>
#include <optional>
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
    std::int64_t conversionModifier = defaultConversionModifier;
    std::int64_t toolsModifier = defaultToolsModifier;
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

    // Ctrl for conversions, Ctrl+Alt for tools: under both, GTK 3 and Qt
    // drag sources offer Copy (GTK offers only Move under Shift), and no
    // common window manager takes them for moving windows (Alt and Super
    // alone are taken).
    static constexpr std::int64_t defaultConversionModifier = 1;
    static constexpr std::int64_t defaultToolsModifier = 5;
    // The defaults before them: Shift and Alt+Shift.
    static constexpr std::int64_t formerConversionModifier = 2;
    static constexpr std::int64_t formerToolsModifier = 6;

    // The shortcuts to store anew for settings written while the former
    // defaults were in force: a stored mask that still equals its former
    // default takes the new one, unless the other shortcut already holds
    // that (a working wheel is not given up). A mask the user chose is kept.
    struct ShortcutMigration {
        std::optional<std::int64_t> conversionModifier;
        std::optional<std::int64_t> toolsModifier;
        friend bool operator==(const ShortcutMigration&, const ShortcutMigration&) = default;
    };
    static ShortcutMigration shortcutMigration(const Json& values);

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
