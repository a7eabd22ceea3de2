#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ConversionFailure.h"
#include "engines/archive/PathTable.h"

namespace tamarindle {

// The path rules every entry passes before anything of it reaches a
// destination.

// Every path added in one copy pass, and every folder those paths imply, so
// that paths that contradict each other are refused; it also knows which
// paths a hard link may name.
class PathLedger {
public:
    // Whether the path was added as a directory (true), as anything else
    // (false), or not at all.
    std::optional<bool> kind(std::string_view path) const;
    void record(std::string_view path, bool isDirectory);
    // Notes a parent folder that some path implies; false when it was noted
    // before (so were its own parents).
    bool imply(std::string_view folder);
    bool isImplied(std::string_view path) const;

    // Paths added as regular files or hard links: what a hard link may name.
    void markLinkable(std::string_view path);
    bool isLinkable(std::string_view path) const;

private:
    enum : uint8_t { directory = 1, other = 2, implied = 4, linkable = 8 };
    bool has(std::string_view path, uint8_t flag) const;

    PathTable paths_;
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
