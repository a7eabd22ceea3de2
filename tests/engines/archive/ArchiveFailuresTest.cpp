#include "engines/archive/ArchiveFailures.h"

#include <gtest/gtest.h>

#include "tests/engines/archive/ArchiveTestSupport.h"

namespace tamarindle {
namespace {

// Every other test compares failures with these functions, so their words are
// pinned here, once.
TEST(ArchiveFailures, SayWhatUsersRead) {
    using Kind = ConversionFailure::Kind;
    struct Case {
        const char* label;
        ConversionFailure failure;
        Kind kind;
        std::string message;
        std::optional<std::string> suggestion;
        std::optional<std::string> details;
    };
    const Case cases[] = {
        {"password", archivePasswordFailure(), Kind::failed, "This archive is password-protected.",
         "Tamarindle can’t open encrypted archives. Open it with its password in the app that created it, then "
         "convert the extracted folder.",
         std::nullopt},
        {"damaged", archiveDamagedFailure("An entry is truncated."), Kind::failed,
         "The archive is damaged or incomplete.",
         "Open it with an archive manager to check it, or get a new copy of the file.", "An entry is truncated."},
        {"damaged without details", archiveDamagedFailure(), Kind::failed, "The archive is damaged or incomplete.",
         "Open it with an archive manager to check it, or get a new copy of the file.", std::nullopt},
        {"unsupported method", archiveUnsupportedMethodFailure("Unexpected codec ID: A"), Kind::failed,
         "The archive uses a compression method this computer can’t read.",
         "Extract it with the app that created it, then convert the extracted folder.", "Unexpected codec ID: A"},
        {"split", archiveSplitFailure(), Kind::failed, "This is one part of a split (multi-volume) archive.",
         "Join or extract all of its parts with the app that created them, then convert the result.", std::nullopt},
        {"limits", archiveLimitsFailure(), Kind::invalid,
         "The archive expands beyond the supported limits (20 GB of data or 500,000 entries).",
         "Check the file and the chosen options, then try again.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.failure.kind(), c.kind);
        EXPECT_EQ(c.failure.errorDescription(), c.message);
        EXPECT_EQ(c.failure.recoverySuggestion(), c.suggestion);
        EXPECT_EQ(c.failure.details(), c.details);
    }
}

}  // namespace
}  // namespace tamarindle
