#include "engines/archive/ArchiveFailures.h"

#include <utility>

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

ConversionFailure archiveLimitsFailure() {
    return ConversionFailure::invalid(
        "The archive expands beyond the supported limits (20 GB of data or 500,000 entries).");
}

}  // namespace tamarindle
