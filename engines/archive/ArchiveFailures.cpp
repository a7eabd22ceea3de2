/*
 * Builds the archive engine's shared failures, each pairing a message with advice or details where
 * there are any. The functions only return the failure, so the caller has to throw it. Wording
 * lives here alone, which keeps it the same for every caller.
 */
#include "engines/archive/ArchiveFailures.h"

#include <utility>

#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

constexpr const char* kDamagedSuggestion = "Open it with an archive manager to check it, or get a new copy of the file.";

}  // namespace

ConversionFailure archivePasswordFailure() {
    return ConversionFailure::failed(
        "This archive is password-protected.",
        "Tamarindle can’t open encrypted archives. Open it with its password in the app that created it, then "
        "convert the extracted folder.");
}

ConversionFailure archiveDamagedFailure(std::optional<std::string> details) {
    return ConversionFailure::failed("The archive is damaged or incomplete.", kDamagedSuggestion, std::move(details));
}

ConversionFailure archiveUnsupportedMethodFailure(std::optional<std::string> details) {
    return ConversionFailure::failed("The archive uses a compression method this computer can’t read.",
                                     "Extract it with the app that created it, then convert the extracted folder.",
                                     std::move(details));
}

ConversionFailure archiveSplitFailure() {
    return ConversionFailure::failed(
        "This is one part of a split (multi-volume) archive.",
        "Join or extract all of its parts with the app that created them, then convert the result.");
}

// Rounds the byte count up to whole MiB, so a small need never reads as 0: 1 byte gives 1,
// 1,048,576 gives 1 and 1,048,577 gives 2.
ConversionFailure archiveMemoryFailure(std::uint64_t bytes) {
    return ConversionFailure::failed(
        "This archive is too large to expand on this computer.",
        "Extract it with another app, or on a computer with more memory.",
        "Its compression needs " + formatInteger(static_cast<std::int64_t>((bytes + (1u << 20) - 1) >> 20)) +
            " MiB of memory, more than Tamarindle may take.");
}

// The figures are fixed text that mirrors the ArchiveLimits defaults, so change both together. A
// run with smaller limits still shows these numbers.
ConversionFailure archiveLimitsFailure() {
    return ConversionFailure::invalid(
        "The archive expands beyond the supported limits (20 GB of data or 500,000 entries).");
}

}  // namespace tamarindle
