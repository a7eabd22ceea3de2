/*
 * Reads settings from a loosely typed key-value object and settles each one on an allowed value.
 * Texts and numbers are looked up by the same helper, compared with a list of permitted values and
 * replaced by a fallback when nothing matches. The shortcut migration uses the same number reader,
 * but only reports which masks to store and changes nothing itself. The role of a held mask is
 * worked out from the masks passed in, not from stored settings.
 */
#include "core/GeneralPreferences.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tamarindle {

namespace {

// The pointer leads into the caller's object and is good only while that object lives unchanged. A
// value that is not an object counts as one without the key.
const Json* valueFor(const Json& values, std::string_view key) {
    if (!values.is_object()) return nullptr;
    auto found = values.find(key);
    return found == values.end() ? nullptr : &*found;
}

std::string allowedText(const Json& values, std::string_view key, std::initializer_list<const char*> allowed,
                        const char* fallback) {
    const Json* value = valueFor(values, key);
    if (!value || !value->is_string()) return fallback;
    const auto& text = value->get_ref<const std::string&>();
    // The match is exact, including case: "glass" gives the fallback.
    for (const char* candidate : allowed)
        if (text == candidate) return text;
    return fallback;
}

}  // namespace

GeneralPreferences GeneralPreferences::fromDictionary(const Json& values) {
    GeneralPreferences preferences;
    preferences.theme = allowedText(values, "wheelTheme", {"Glass", "Metallic"}, "Glass");
    // Only a stored boolean counts; 0 or 1 stored as a number leave feedback on.
    if (const Json* feedback = valueFor(values, "feedback"); feedback && feedback->is_boolean())
        preferences.feedback = feedback->get<bool>();
    preferences.conversionModifier =
        allowedInteger("conversionModifier", DragModifiers::allowedMasks(), defaultConversionModifier, values);
    preferences.toolsModifier =
        allowedInteger("toolsModifier", DragModifiers::allowedMasks(), defaultToolsModifier, values);
    preferences.imageStrength = allowedText(values, "imageStrength", {"Balanced", "Strong"}, "Balanced");
    preferences.videoStrength = allowedText(values, "videoStrength", {"Balanced", "Strong"}, "Balanced");
    preferences.imageLimit = allowedInteger("imageLimit", imageLimits, 0, values);
    return preferences;
}

std::int64_t GeneralPreferences::allowedInteger(std::string_view key, std::span<const std::int64_t> allowed,
                                                std::int64_t fallback, const Json& values) {
    const Json* value = valueFor(values, key);
    // is_number() is false for booleans in this JSON library.
    if (!value || !value->is_number()) return fallback;
    double number = value->get<double>();
    if (!std::isfinite(number)) return fallback;
    // Returns the list's own integer instead of casting the stored number, so a huge value such as
    // 1e300 is never cast to an integer; it simply matches nothing.
    for (std::int64_t candidate : allowed)
        if (number == static_cast<double>(candidate)) return candidate;
    return fallback;
}

GeneralPreferences::ShortcutMigration GeneralPreferences::shortcutMigration(const Json& values) {
    const auto& masks = DragModifiers::allowedMasks();
    // 0 is not an allowed mask, so as a fallback it marks "nothing usable stored" and stays
    // distinct from a stored default.
    const std::int64_t conversion = allowedInteger("conversionModifier", masks, 0, values);
    const std::int64_t tools = allowedInteger("toolsModifier", masks, 0, values);
    const bool conversionFormer = conversion == formerConversionModifier;
    const bool toolsFormer = tools == formerToolsModifier;
    // What each shortcut holds if it alone is migrated: nothing stored reads
    // as the new default.
    const std::int64_t conversionAfter =
        conversionFormer || conversion == 0 ? defaultConversionModifier : conversion;
    const std::int64_t toolsAfter = toolsFormer || tools == 0 ? defaultToolsModifier : tools;
    ShortcutMigration migration;
    // With 2 and 6 stored, both move, to 1 and 5. With 2 and 1 stored, conversion stays at 2:
    // moving it to 1 would put both shortcuts on one mask, and role() would then open only the
    // tools wheel.
    if (conversionFormer && toolsAfter != defaultConversionModifier)
        migration.conversionModifier = defaultConversionModifier;
    if (toolsFormer && conversionAfter != defaultToolsModifier) migration.toolsModifier = defaultToolsModifier;
    return migration;
}

namespace DragModifiers {

const std::vector<std::int64_t>& allowedMasks() {
    // Built on the first call and kept for the whole run, so spans over it stay valid.
    static const std::vector<std::int64_t> masks = [] {
        std::vector<std::int64_t> all;
        for (std::int64_t mask = 1; mask <= 15; ++mask) all.push_back(mask);
        return all;
    }();
    return masks;
}

Role role(std::int64_t mask, std::int64_t conversionModifier, std::int64_t toolsModifier) {
    const auto& masks = allowedMasks();
    // Rejects 0 and anything above 15 before the shortcuts are compared, so a drag with no
    // modifier held has no role even if a shortcut were 0.
    if (std::find(masks.begin(), masks.end(), mask) == masks.end()) return Role::none;
    if (mask == toolsModifier) return Role::tools;
    if (mask == conversionModifier) return Role::conversion;
    return Role::none;
}

}  // namespace DragModifiers

}  // namespace tamarindle
