#pragma once

#include <optional>
#include <string>

#include "core/ToolKind.h"

namespace tamarindle {

class KeyValueStore;

// What an editor window remembers for its tool, so that the next editor of
// that tool opens as large: its width, and the height the user gave it
// beyond what its panel asks for, which the panel's preview takes (rows the
// panel adds for its content are not part of it). Stored in the settings
// under "editor.size." followed by the tool's raw value, for example
// "editor.size.trimVideo", as {"width": 640, "extraHeight": 120} in pixels.
struct EditorWindowSize {
    int width = 0;
    int extraHeight = 0;

    static std::string key(ToolKind tool);
    // None when nothing is stored, or nothing usable: a width under the
    // window's minimum, a negative extra height or a value of another type.
    static std::optional<EditorWindowSize> stored(const KeyValueStore& store, ToolKind tool);
    void store(KeyValueStore& store, ToolKind tool) const;

    friend bool operator==(const EditorWindowSize&, const EditorWindowSize&) = default;
};

}  // namespace tamarindle
