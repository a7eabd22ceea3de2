#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/FileUrl.h"
#include "core/QRResult.h"

namespace tamarindle {

// One input that failed in a run in which other inputs succeeded.
struct ToolItemFailure {
    FileUrl source;
    // The user-facing description of the failure.
    std::string message;
    // Technical details.
    std::optional<std::string> details;
    // What the user can do about it.
    std::optional<std::string> hint;

    // The source's failure in its own words.
    static ToolItemFailure of(const FileUrl& source, const ConversionFailure& failure) {
        return {source, failure.errorDescription(), failure.details(), failure.recoverySuggestion()};
    }

    friend bool operator==(const ToolItemFailure&, const ToolItemFailure&) = default;
};

// A notice of one file among several, which names it: "a.png: JPEG has no
// transparency…".
inline std::string namedNotice(const FileUrl& source, std::string_view notice) {
    return source.displayName() + ": " + std::string(notice);
}

// What one conversion or tool run produced. The notices of a run of several
// files each name their file (namedNotice).
struct ToolResult {
    // The committed files and folders, in the order they were made.
    std::vector<FileUrl> outputs;
    // The codes a readQRCode run found.
    std::vector<QRResult> qr;
    // Sentences about adaptations that succeeded but lost something.
    std::vector<std::string> notices;
    std::vector<ToolItemFailure> failures;

    // The first output; asked for only when there is one (throws
    // std::out_of_range otherwise).
    const FileUrl& output() const { return outputs.at(0); }

    friend bool operator==(const ToolResult&, const ToolResult&) = default;
};

}  // namespace tamarindle
