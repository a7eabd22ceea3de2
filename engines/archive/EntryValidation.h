#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/ConversionFailure.h"

namespace tamarindle {

// The path rules every entry passes before anything of it reaches a
// destination.

// Every path added in one copy pass, and every folder those paths imply, so
// that paths that contradict each other are refused.
struct PathLedger {
    // Path → whether it was added as a directory.
    std::unordered_map<std::string, bool> kinds;
    // Every parent path implied so far (for a/b/c: a/b and a).
    std::unordered_set<std::string> folders;
};

// The entry name as a relative path: NFC, no "." or empty component; nothing
// when no component is left. Refuses absolute paths, ".." (also between
// backslashes), drive letters and NUL with the unsafe-path failure naming
// the text as given.
std::optional<std::string> safeEntryPath(std::string_view text);

// Whether the last component starts with "._".
bool isAppleDoubleName(std::string_view path);

// The path an AppleDouble file describes: without a leading "__MACOSX" and
// without the "._" of its last component.
std::optional<std::string> appleDoubleTarget(std::string_view path);

// The failures of the path rules.
ConversionFailure unsafePathFailure(const std::string& text);
ConversionFailure samePathFailure(const std::string& path);

}  // namespace tamarindle
