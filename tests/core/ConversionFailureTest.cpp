/*
 * Pins how failures from different sources become one user-facing value with a description, an
 * optional suggestion and optional technical details. Tool output is matched against ordered text
 * rules, errno values go through a small table of explanations, and exceptions are unpacked to
 * find an errno or file error before falling back to a generic text. Values that already are
 * conversion failures pass through unchanged, which lets callers still tell a cancellation from a
 * real failure afterwards. The expected wordings are shared constants, so the same cause must read
 * the same whichever route it came by.
 */
#include "core/ConversionFailure.h"

#include <cerrno>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "core/FileError.h"
#include "core/NumberFormat.h"

namespace tamarindle {
namespace {

// These texts are what the user sees, compared word for word, including the typographic
// apostrophes. Rewording a message in the implementation means changing it here too.
constexpr const char* kPermission = "Tamarindle doesn’t have permission to read or write this location.";
constexpr const char* kPermissionHint =
    "Check the folder’s permissions, or move the file to a folder you own, such as Desktop.";
constexpr const char* kSpace = "There isn’t enough free space on the disk.";
constexpr const char* kSpaceHint = "Free up some space on the destination disk and try again.";
constexpr const char* kReadOnly = "The destination disk is read-only.";
constexpr const char* kNameTooLong = "The file name is too long for this disk.";
constexpr const char* kGeneric = "The file couldn’t be processed.";
constexpr const char* kGenericHint = "Try again. If it keeps failing, the file may be damaged.";
constexpr const char* kNoAudio = "This file has no audio track.";
constexpr const char* kNoVideo = "This file has no video track.";
constexpr const char* kNoMedia = "This file has no audio or video that can be converted.";
constexpr const char* kCodec = "This file uses a format or codec Tamarindle can’t process.";
constexpr const char* kDamaged = "The file appears to be damaged or isn’t a valid media file.";
constexpr const char* kMissing = "A file needed for this conversion could not be found.";
constexpr const char* kMediaEngine = "The media engine couldn’t process this file.";

// Takes the wording from the C++ library, because system error messages differ between platforms.
// For EACCES on Linux this gives "Permission denied (POSIX 13)".
std::string posixDetails(int errnoValue) {
    return std::generic_category().message(errnoValue) + " (POSIX " + formatInteger(errnoValue) + ")";
}

// Builds an exception pointer whose outer error carries the inner one as its cause.
// std::throw_with_nested captures the exception being handled at that moment, so it has to run
// inside the handler for the inner error; outside it, the nested pointer would be null. Both try
// blocks always throw, so the function returns from the innermost handler.
template <typename Outer, typename Inner>
std::exception_ptr nested(Outer outer, Inner inner) {
    try {
        throw inner;
    } catch (...) {
        try {
            std::throw_with_nested(outer);
        } catch (...) {
            return std::current_exception();
        }
    }
}

TEST(ConversionFailure, FixedTexts) {
    struct Case {
        ConversionFailure failure;
        std::string description;
        std::optional<std::string> suggestion;
    };
    // Each factory has its own default suggestion, except that a bare failed() and a cancellation
    // have none. That must be an absent optional, not an empty string.
    const Case cases[] = {
        {ConversionFailure::invalid("Bad."), "Bad.", "Check the file and the chosen options, then try again."},
        {ConversionFailure::engine("Broke."), "Broke.",
         "Try again. If it keeps failing, the file may be damaged or use an unsupported format."},
        {ConversionFailure::unavailable("Gone."), "Gone.", "Reinstall Tamarindle, or use a different output format."},
        {ConversionFailure::failed("Msg.", "Hint.", "Tech."), "Msg.", "Hint."},
        {ConversionFailure::failed("Msg."), "Msg.", std::nullopt},
        {ConversionFailure::changedSource(), "The source changed during conversion. Try again after saving it.",
         "Wait until the file has finished saving, then run the conversion again."},
        {ConversionFailure::cancelled(), "The conversion was cancelled.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.failure.errorDescription(), c.description);
        // Code that only knows std::exception reads what(), so it has to give the same text as the
        // description.
        EXPECT_STREQ(c.failure.what(), c.description.c_str());
        EXPECT_EQ(c.failure.recoverySuggestion(), c.suggestion);
    }
    EXPECT_EQ(ConversionFailure::failed("Msg.", "Hint.", "Tech.").details(), "Tech.");
    // No details were passed to this factory, and none may be invented.
    EXPECT_EQ(ConversionFailure::engine("Broke.").details(), std::nullopt);
}

// The first matching rule decides, so the order of the rules is part of the behaviour. Several
// rows carry phrases of two rules at once and would change their result if those rules were
// swapped.
TEST(ConversionFailure, ClassifiesToolRunsByRuleOrder) {
    struct Case {
        const char* tool;
        const char* text;
        const char* message;
    };
    // Matching ignores case, as "Permission Denied" shows. In stream failures the kind can come
    // from the specifier alone: "Stream map '0:a' matches no streams." never says audio, yet ':a'
    // selects the audio message. With neither a specifier nor a word for the kind, as in 's', the
    // combined audio-or-video message is used. Text that matches no rule, or is empty, leaves the
    // choice to the tool's name.
    const Case cases[] = {
        {"ffmpeg", "av_interleaved_write_frame(): No space left on device", kSpace},
        {"ffmpeg", "Disk quota exceeded", kSpace},
        // Rule 1 comes before rule 2 and before the stream rules.
        {"ffmpeg", "permission denied; no space left on device", kSpace},
        {"ffmpeg", "Stream map '0:a' matches no streams. No space left on device", kSpace},
        {"ffmpeg", "/out/x.mp4: Permission Denied", kPermission},
        {"zip", "Operation not permitted", kPermission},
        {"ffmpeg", "File name too long", kNameTooLong},
        {"ffmpeg", "Read-only file system", kReadOnly},
        {"ffmpeg", "Stream specifier ':a:0' in filtergraph description matches no streams.", kNoAudio},
        {"ffmpeg", "Stream map '0:a' matches no streams.", kNoAudio},
        {"ffmpeg", "Output file does not contain any stream (no audio)", kNoAudio},
        {"ffmpeg", "Stream map '0:v' matches no streams.", kNoVideo},
        {"ffmpeg", "Stream specifier ':v:0' matches no streams", kNoVideo},
        {"ffmpeg", "no video: matches no streams", kNoVideo},
        // Audio phrases are tried before video phrases.
        {"ffmpeg", "video and audio: matches no streams", kNoAudio},
        // A stream failure never reaches the codec or damage rules.
        {"ffmpeg", "Stream map 's' matches no streams; corrupt input", kNoMedia},
        {"ffmpeg", "Decoder (codec hevc) not found for input stream #0:0", kCodec},
        {"ffmpeg", "Encoder libfoo was not found", kCodec},
        {"ffmpeg", "Unknown encoder 'libfoo'", kCodec},
        {"ffmpeg", "Could not find tag for codec pcm_s16le in stream #0", kCodec},
        {"ffmpeg", "Function not implemented", kCodec},
        {"ffmpeg", "Hardware accelerated AV1 decoding is not supported", kCodec},
        // The codec rule comes before the damage rule.
        {"ffmpeg", "Invalid data found when processing input; unknown decoder", kCodec},
        {"ffmpeg", "in.mp4: Invalid data found when processing input", kDamaged},
        {"ffprobe", "moov atom not found", kDamaged},
        {"ffmpeg", "Packet corrupt (stream = 0, dts = 10)", kDamaged},
        {"ffmpeg", "truncated", kDamaged},
        {"ffmpeg", "Unexpected EOF", kDamaged},
        // The damage rule comes before the missing-file rule.
        {"ffmpeg", "Could not open file: No such file or directory", kDamaged},
        {"ffmpeg", "in.mp4: No such file or directory", kMissing},
        {"ffmpeg", "something odd", kMediaEngine},
        {"ffprobe", "", kMediaEngine},
        // The media-engine rule compares the tool's name exactly.
        {"FFmpeg", "something odd", "The FFmpeg helper couldn’t complete the task."},
        {"webpmux", "something odd", "The webpmux helper couldn’t complete the task."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto failure = ConversionFailure::initFromToolRun(c.tool, 1, c.text);
        EXPECT_EQ(failure.kind(), ConversionFailure::Kind::failed);
        EXPECT_EQ(failure.errorDescription(), c.message);
    }
}

// Checks the two remaining parts of a tool failure. When the tool printed something, that text
// becomes the details; the exit status is mentioned only in the rows with empty output, which
// would otherwise leave nothing technical to show.
TEST(ConversionFailure, ToolRunSuggestionsAndDetails) {
    struct Case {
        const char* tool;
        std::int32_t status;
        const char* text;
        const char* suggestion;
        const char* details;
    };
    // Details keep the original spelling: "PERMISSION DENIED here" matches the permission rule
    // without regard to case but is reported in capitals. The fallback hint also depends on the
    // tool, since ffmpeg adds the unsupported format as a possible cause while webpmux and zip do
    // not. Negative statuses are printed with their sign.
    const Case cases[] = {
        {"webpmux", 1, "", kGenericHint, "webpmux exited with status 1."},
        {"zip", -9, "", kGenericHint, "zip exited with status -9."},
        {"ffmpeg", 137, "", "Try again. If it keeps failing, the file may be damaged or use an unsupported format.",
         "ffmpeg exited with status 137."},
        {"ffmpeg", 1, "PERMISSION DENIED here", kPermissionHint, "PERMISSION DENIED here"},
        {"ffmpeg", 1, "No space left on device", kSpaceHint, "No space left on device"},
        {"ffmpeg", 1, "File name too long", "Rename the file to something shorter and try again.",
         "File name too long"},
        {"ffmpeg", 1, "Read-only file system", "Move the file to a writable disk and try again.",
         "Read-only file system"},
        {"ffmpeg", 1, "matches no streams, audio", "Choose a file that contains audio.", "matches no streams, audio"},
        {"ffmpeg", 1, "matches no streams, video", "Choose a file that contains video.", "matches no streams, video"},
        {"ffmpeg", 1, "matches no streams", "Choose a file that contains audio or video.", "matches no streams"},
        {"ffmpeg", 1, "no decoder",
         "Try converting a different copy of the file, or export it to a common format such as MP4 first.",
         "no decoder"},
        {"ffmpeg", 1, "header missing", "Open the file in another app to check it, or try a different copy.",
         "header missing"},
        {"ffmpeg", 1, "No such file or directory", "Make sure the file still exists.", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto failure = ConversionFailure::initFromToolRun(c.tool, c.status, c.text);
        // Comparing an optional with plain text is false when the optional is empty, so this line
        // and the next also require that a value is present.
        EXPECT_EQ(failure.recoverySuggestion(), c.suggestion);
        EXPECT_EQ(failure.details(), c.details);
    }
}

TEST(ConversionFailure, PosixMessages) {
    struct Case {
        int errnoValue;
        const char* message;
    };
    // A null message means that this errno has no explanation of its own. ENOENT is among them,
    // although a tool's "No such file or directory" text does get a specific message. Zero and
    // negative numbers are accepted and simply yield nothing.
    const Case cases[] = {
        {EPERM, kPermission}, {EACCES, kPermission}, {ENOSPC, kSpace},         {EDQUOT, kSpace},
        {EROFS, kReadOnly},   {ENAMETOOLONG, kNameTooLong}, {ENOENT, nullptr}, {EIO, nullptr},
        {0, nullptr},         {-1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        auto explanation = ConversionFailure::posixMessage(c.errnoValue);
        // This must be a fatal assertion: if an explanation appeared where the row has a null
        // message, the comparison below would use that null pointer as text.
        ASSERT_EQ(explanation.has_value(), c.message != nullptr);
        if (explanation) {
            EXPECT_EQ(explanation->message, c.message);
        }
    }
}

// Absent details in a row mean that the details are not checked, not that they must be missing.
// The loop skips the comparison for those rows.
TEST(ConversionFailure, MapsErrors) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char* message;
        std::optional<std::string> details;
    };
    // The category's name appears in the details, so it is read from the category instead of being
    // repeated as a literal.
    const std::string domain = fileErrorCategory().name();
    // A standard error code from a category that is neither errno-based nor the file error
    // category. Its numeric value is left to the library implementation, so the expected details
    // take it from the code itself.
    const auto brokenPromise = std::make_error_code(std::future_errc::broken_promise);
    // An errno is recognised in both the generic and the system category, and filesystem_error
    // counts because it derives from system_error. A nested errno is looked for even when the
    // outer category is unknown: broken_promise around EROFS gives the read-only message, while
    // broken_promise alone gives the generic one. The thrown int has no what() to read, so only
    // the generic text remains.
    const Case cases[] = {
        {"filesystem error",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "open", "/tmp/a", std::error_code(EACCES, std::generic_category()))),
         kPermission, posixDetails(EACCES)},
        {"system category", std::make_exception_ptr(std::system_error(ENOSPC, std::system_category(), "write")),
         kSpace, posixDetails(ENOSPC)},
        {"errno without an explanation",
         std::make_exception_ptr(std::system_error(ENOENT, std::generic_category())), kGeneric,
         posixDetails(ENOENT)},
        {"file error", std::make_exception_ptr(std::system_error(make_error_code(FileError::outOfSpace))), kSpace,
         "Out of space on the volume (" + domain + " " + formatInteger(static_cast<int>(FileError::outOfSpace)) +
             ")"},
        {"read permission", std::make_exception_ptr(std::system_error(FileError::noReadPermission)), kPermission,
         std::nullopt},
        {"write permission", std::make_exception_ptr(std::system_error(FileError::noWritePermission)), kPermission,
         std::nullopt},
        {"invalid name", std::make_exception_ptr(std::system_error(FileError::invalidFileName)), kNameTooLong,
         std::nullopt},
        {"read-only volume", std::make_exception_ptr(std::system_error(FileError::readOnlyVolume)), kReadOnly,
         std::nullopt},
        {"unknown file error", std::make_exception_ptr(std::system_error(99, fileErrorCategory())), kGeneric,
         std::nullopt},
        // The underlying errno wins over the file error's own mapping, while the
        // details still describe the outer error.
        {"nested errno",
         nested(std::system_error(FileError::outOfSpace), std::system_error(EACCES, std::generic_category())),
         kPermission,
         "Out of space on the volume (" + domain + " " + formatInteger(static_cast<int>(FileError::outOfSpace)) +
             ")"},
        {"foreign category with nested errno",
         nested(std::system_error(brokenPromise),
                std::system_error(EROFS, std::generic_category())),
         kReadOnly, std::nullopt},
        {"foreign category", std::make_exception_ptr(std::system_error(brokenPromise)), kGeneric,
         brokenPromise.message() + " (future " + formatInteger(brokenPromise.value()) + ")"},
        {"plain exception", std::make_exception_ptr(std::runtime_error("boom")), kGeneric, "boom"},
        {"not an exception", std::make_exception_ptr(42), kGeneric, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto failure = ConversionFailure::initFromError(c.error);
        EXPECT_EQ(failure.kind(), ConversionFailure::Kind::failed);
        EXPECT_EQ(failure.errorDescription(), c.message);
        if (c.details) {
            EXPECT_EQ(failure.details(), c.details);
        }
    }
    // A null pointer holds nothing to rethrow, and std::rethrow_exception has undefined behaviour
    // on one, so this input needs its own path.
    EXPECT_EQ(ConversionFailure::initFromError(std::exception_ptr()).errorDescription(), kGeneric);
}

// Mapping an already mapped failure must not wrap it or replace its text, so code may map at
// several levels without losing the first, most precise message.
TEST(ConversionFailure, PassesItsOwnValuesThroughUnchanged) {
    const ConversionFailure values[] = {
        ConversionFailure::changedSource(), ConversionFailure::cancelled(), ConversionFailure::invalid("Bad."),
        ConversionFailure::failed("Msg.", std::nullopt, "Tech.")};
    for (const auto& value : values) {
        EXPECT_EQ(ConversionFailure::initFromError(std::make_exception_ptr(value)), value);
        // Here the static type is only std::exception, so the failure has to be found by its
        // dynamic type. Copying through the base type would slice off the suggestion and details.
        EXPECT_EQ(ConversionFailure::initFromError(static_cast<const std::exception&>(value)), value);
    }
}

// The path passed in does not appear in any of the expected texts. An errno without an
// explanation, such as ENOENT, gets the generic message and hint but still names its errno in the
// details.
TEST(ConversionFailure, PosixFailure) {
    auto failure = posixFailure(EACCES, "/some/where");
    EXPECT_EQ(failure.errorDescription(), kPermission);
    EXPECT_EQ(failure.recoverySuggestion(), kPermissionHint);
    EXPECT_EQ(failure.details(), "Permission denied (POSIX " + formatInteger(EACCES) + ")");
    EXPECT_EQ(posixFailure(EDQUOT, "/x").errorDescription(), kSpace);
    auto missing = posixFailure(ENOENT, "/x");
    EXPECT_EQ(missing.errorDescription(), kGeneric);
    EXPECT_EQ(missing.recoverySuggestion(), kGenericHint);
    EXPECT_EQ(missing.details(), posixDetails(ENOENT));
}

// Only the dedicated cancelled value counts. A system error with ECANCELED is a failure here
// despite its meaning, and neither a foreign thrown type nor a null pointer may be mistaken for a
// cancellation.
TEST(ConversionFailure, TellsCancellationFromFailure) {
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(ConversionFailure::cancelled())));
    EXPECT_TRUE(isCancellation(ConversionFailure::cancelled()));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(ConversionFailure::changedSource())));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(ConversionFailure::failed("Msg."))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::system_error(ECANCELED, std::generic_category()))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(42)));
    EXPECT_FALSE(isCancellation(std::exception_ptr()));
}

}  // namespace
}  // namespace tamarindle
