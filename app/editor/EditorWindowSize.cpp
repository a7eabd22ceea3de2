/*
 * Keeps one JSON object per tool in the settings store. Reading checks type and range and gives
 * none on failure, so the caller falls back to its own size; writing checks nothing.
 */
#include "app/editor/EditorWindowSize.h"

#include "core/JsonCoding.h"
#include "platform/desktop/KeyValueStore.h"

namespace tamarindle {

namespace {

// The window's minimum width, and a bound no screen reaches.
constexpr std::int64_t kMinimumWidth = 400;
constexpr std::int64_t kLargest = 100000;

}  // namespace

std::string EditorWindowSize::key(ToolKind tool) { return "editor.size." + std::string(tool.rawValue()); }

std::optional<EditorWindowSize> EditorWindowSize::stored(const KeyValueStore& store, ToolKind tool) {
    const Json* value = store.object(key(tool));
    if (!value) return std::nullopt;
    try {
        const auto width = json::requiredInteger(json::requireObject(*value, "editor size"), "width");
        const auto extra = json::requiredInteger(*value, "extraHeight");
        // Checked before the casts to int, so a huge number cannot wrap into a plausible size: 640
        // with 120 passes, 399 or an extra of -1 does not.
        if (width < kMinimumWidth || width > kLargest || extra < 0 || extra > kLargest) return std::nullopt;
        return EditorWindowSize{int(width), int(extra)};
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

// A width under 400 is written as it is, but stored() then ignores it.
void EditorWindowSize::store(KeyValueStore& store, ToolKind tool) const {
    Json value = Json::object();
    value["width"] = width;
    value["extraHeight"] = extraHeight;
    store.setObject(key(tool), std::move(value));
}

}  // namespace tamarindle
