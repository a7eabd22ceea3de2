/*
 * Builds the application's error values and translates foreign errors into them. An exception is
 * reduced to an errno where one can be found, and posixMessage then supplies the sentence and
 * suggestion, with a general sentence when there is none. A helper program's failure is classified
 * by searching its diagnostics for known phrases. Both routes end in the `failed` factory, which
 * keeps the technical text apart as details.
 */
#include "core/ConversionFailure.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/FileError.h"
#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

constexpr const char* kChangedSourceDescription = "The source changed during conversion. Try again after saving it.";
constexpr const char* kCancelledDescription = "The conversion was cancelled.";

// These sentences serve both posixMessage and initFromToolRun, so a full disk reads the same
// whether a system call or a helper program reported it.
constexpr const char* kPermissionMessage = "Tamarindle doesn’t have permission to read or write this location.";
constexpr const char* kPermissionSuggestion =
    "Check the folder’s permissions, or move the file to a folder you own, such as Desktop.";
constexpr const char* kSpaceMessage = "There isn’t enough free space on the disk.";
constexpr const char* kSpaceSuggestion = "Free up some space on the destination disk and try again.";
constexpr const char* kReadOnlyMessage = "The destination disk is read-only.";
constexpr const char* kReadOnlySuggestion = "Move the file to a writable disk and try again.";
constexpr const char* kNameTooLongMessage = "The file name is too long for this disk.";
constexpr const char* kNameTooLongSuggestion = "Rename the file to something shorter and try again.";

// On a POSIX system both categories hold errno numbers, so an error from either one can be read
// the same way.
bool isPosixCategory(const std::error_category& category) {
    return category == std::generic_category() || category == std::system_category();
}

std::optional<int> posixErrno(const std::system_error& error) {
    if (isPosixCategory(error.code().category())) return error.code().value();
    return std::nullopt;
}

// The errno of an error nested inside this one (std::throw_with_nested), the
// way a platform error carries an underlying error.
std::optional<int> underlyingErrno(const std::exception& error) {
    // std::throw_with_nested throws a type that also derives from std::nested_exception, which
    // this cast finds. The stored pointer is null if nothing was being handled when the outer
    // error was made, and rethrowing null is undefined, hence the second test.
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    if (!nested || !nested->nested_ptr()) return std::nullopt;
    try {
        std::rethrow_exception(nested->nested_ptr());
    } catch (const std::system_error& inner) {
        // Looks one level down and no further: a std::system_error nested deeper is not found.
        return posixErrno(inner);
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<int> fileErrorErrno(const std::error_code& code) {
    // The category comes first because code values have meaning just within their own category;
    // the same number elsewhere is another error.
    if (code.category() != fileErrorCategory()) return std::nullopt;
    switch (static_cast<FileError>(code.value())) {
    case FileError::noReadPermission:
    case FileError::noWritePermission:
        return EACCES;
    case FileError::invalidFileName:
        return ENAMETOOLONG;
    case FileError::outOfSpace:
        return ENOSPC;
    case FileError::readOnlyVolume:
        return EROFS;
    }
    return std::nullopt;
}

std::string domainName(const std::error_category& category) {
    return isPosixCategory(category) ? std::string("POSIX") : std::string(category.name());
}

// An absent errno and one without an explanation, such as EIO, both get the general sentence. The
// details are passed on either way.
ConversionFailure fromErrno(std::optional<int> errnoValue, std::optional<std::string> details) {
    if (errnoValue)
        if (auto explanation = ConversionFailure::posixMessage(*errnoValue))
            return ConversionFailure::failed(std::move(explanation->message), std::move(explanation->suggestion),
                                             std::move(details));
    return ConversionFailure::failed("The file couldn’t be processed.",
                                     "Try again. If it keeps failing, the file may be damaged.", std::move(details));
}

// The search is case-sensitive, so the phrases must be in lower case to match the folded text of
// initFromToolRun.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> phrases) {
    for (auto phrase : phrases)
        if (text.find(phrase) != std::string_view::npos) return true;
    return false;
}

bool contains(std::string_view text, std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }

}  // namespace

ConversionFailure::ConversionFailure(Kind kind, std::string message, std::optional<std::string> suggestion,
                                     std::optional<std::string> details)
    : kind_(kind), message_(std::move(message)), suggestion_(std::move(suggestion)), details_(std::move(details)) {
    // what() returns a pointer into this string, so the text must live as long as the object; a
    // temporary from errorDescription would be gone by then. The kind and message it reads are
    // already set here.
    description_ = errorDescription();
}

ConversionFailure ConversionFailure::invalid(std::string message) {
    return {Kind::invalid, std::move(message), std::nullopt, std::nullopt};
}

ConversionFailure ConversionFailure::engine(std::string message) {
    return {Kind::engine, std::move(message), std::nullopt, std::nullopt};
}

ConversionFailure ConversionFailure::unavailable(std::string message) {
    return {Kind::unavailable, std::move(message), std::nullopt, std::nullopt};
}

ConversionFailure ConversionFailure::failed(std::string message, std::optional<std::string> suggestion,
                                            std::optional<std::string> details) {
    return {Kind::failed, std::move(message), std::move(suggestion), std::move(details)};
}

// Carries an empty message; errorDescription supplies the sentence for this kind, and likewise for
// cancelled.
ConversionFailure ConversionFailure::changedSource() { return {Kind::changedSource, {}, std::nullopt, std::nullopt}; }

ConversionFailure ConversionFailure::cancelled() { return {Kind::cancelled, {}, std::nullopt, std::nullopt}; }

ConversionFailure ConversionFailure::initFromError(const std::exception& error) {
    // Must come first, or a cancellation would turn into an ordinary failure and isCancellation
    // would no longer recognise it.
    if (const auto* failure = dynamic_cast<const ConversionFailure*>(&error)) return *failure;
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&error)) {
        const auto& code = systemError->code();
        // The error's own errno wins, then that of a nested error, then the errno a FileError
        // stands for. Each later source is tried when the earlier ones gave nothing.
        std::optional<int> errnoValue = posixErrno(*systemError);
        if (!errnoValue) errnoValue = underlyingErrno(error);
        if (!errnoValue) errnoValue = fileErrorErrno(code);
        // The code's own text, not what(): a filesystem_error's what() repeats
        // the paths, and the details describe the error, not the file.
        std::string details =
            code.message() + " (" + domainName(code.category()) + " " + formatInteger(code.value()) + ")";
        return fromErrno(errnoValue, std::move(details));
    }
    // Other exceptions can still carry a system error inside. Their what() text becomes the
    // details, as there is no code to describe.
    return fromErrno(underlyingErrno(error), std::string(error.what()));
}

ConversionFailure ConversionFailure::initFromError(std::exception_ptr error) {
    // std::rethrow_exception must not be given a null pointer, so null becomes the general failure
    // without details.
    if (!error) return fromErrno(std::nullopt, std::nullopt);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return initFromError(caught);
    } catch (...) {
        // Something that is not a std::exception was thrown, such as an int, so there is no text
        // to keep.
        return fromErrno(std::nullopt, std::nullopt);
    }
}

// A used-up quota (EDQUOT) is explained like a full disk, and EPERM like EACCES. Without a result
// here, fromErrno uses its general sentence.
std::optional<ConversionFailure::Explanation> ConversionFailure::posixMessage(int errnoValue) {
    switch (errnoValue) {
    case EPERM:
    case EACCES:
        return Explanation{kPermissionMessage, kPermissionSuggestion};
    case ENOSPC:
    case EDQUOT:
        return Explanation{kSpaceMessage, kSpaceSuggestion};
    case EROFS:
        return Explanation{kReadOnlyMessage, kReadOnlySuggestion};
    case ENAMETOOLONG:
        return Explanation{kNameTooLongMessage, kNameTooLongSuggestion};
    default:
        return std::nullopt;
    }
}

// The first group of phrases that matches decides, so the order of the tests is part of the
// result. Causes in the file system come first, then missing streams, codecs, damage and missing
// files; the tool's name matters only when no phrase was found.
ConversionFailure ConversionFailure::initFromToolRun(const std::string& tool, std::int32_t status,
                                                     std::string_view errorText) {
    // Taken from the text before folding, so the details keep their original case. Empty
    // diagnostics match no phrase and end in one of the general sentences, with the exit status as
    // the details.
    std::string details = errorText.empty() ? tool + " exited with status " + formatInteger(status) + "."
                                            : std::string(errorText);
    // The phrases are ASCII, so folding ASCII letters is the whole case
    // folding they need, independent of the locale.
    std::string text(errorText);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    // Moves the details out, so it can be used once per call; each use below is returned at once.
    auto result = [&](std::string message, std::string suggestion) {
        return failed(std::move(message), std::move(suggestion), std::move(details));
    };

    // A full disk can also leave a file cut short. Diagnostics with both "no space left on device"
    // and "truncated" are reported as lack of space, because this test precedes the one for
    // damage.
    if (containsAny(text, {"no space left on device", "disk quota exceeded"}))
        return result(kSpaceMessage, kSpaceSuggestion);
    if (containsAny(text, {"permission denied", "operation not permitted"}))
        return result(kPermissionMessage, kPermissionSuggestion);
    if (contains(text, "file name too long")) return result(kNameTooLongMessage, kNameTooLongSuggestion);
    if (contains(text, "read-only file system")) return result(kReadOnlyMessage, kReadOnlySuggestion);

    if (containsAny(text, {"matches no streams", "does not contain any stream"})) {
        // Audio is tested before video, so a text that mentions both is reported as a missing
        // audio track. For example, "matches no streams" together with "0:a" ends here.
        if (containsAny(text, {"0:a", ":a:", "audio"}))
            return result("This file has no audio track.", "Choose a file that contains audio.");
        if (containsAny(text, {"0:v", ":v:", "video"}))
            return result("This file has no video track.", "Choose a file that contains video.");
        return result("This file has no audio or video that can be converted.",
                      "Choose a file that contains audio or video.");
    }

    // Here the words need not be adjacent: "decoder (codec av1) not found" passes this test,
    // though it does not contain the listed phrase "decoder not found".
    const bool codecMissing = (contains(text, "decoder") || contains(text, "encoder")) && contains(text, "not found");
    if (codecMissing || containsAny(text, {"decoder not found", "unknown decoder", "no decoder",
                                           "codec not currently supported", "could not find codec parameters",
                                           "unsupported codec", "encoder not found", "unknown encoder",
                                           "not supported by the bitstream filter", "could not find tag for codec",
                                           "codec not supported", "function not implemented", "no hw decoder",
                                           "hardware accelerated av1 decoding"}))
        return result("This file uses a format or codec Tamarindle can’t process.",
                      "Try converting a different copy of the file, or export it to a common format such as MP4 "
                      "first.");

    // Stems such as "corrupt" and "truncat" also cover "corrupted", "truncated" and "truncating".
    if (containsAny(text, {"invalid data found when processing input", "moov atom not found", "corrupt",
                           "error while decoding", "invalid nal unit", "header missing", "truncat", "end of file",
                           "could not open file", "unexpected eof"}))
        return result("The file appears to be damaged or isn’t a valid media file.",
                      "Open the file in another app to check it, or try a different copy.");

    if (contains(text, "no such file or directory"))
        return result("A file needed for this conversion could not be found.", "Make sure the file still exists.");

    // The name is compared exactly; any other tool is named in the sentence that follows.
    if (tool == "ffmpeg" || tool == "ffprobe")
        return result("The media engine couldn’t process this file.",
                      "Try again. If it keeps failing, the file may be damaged or use an unsupported format.");
    return result("The " + tool + " helper couldn’t complete the task.",
                  "Try again. If it keeps failing, the file may be damaged.");
}

std::string ConversionFailure::errorDescription() const {
    switch (kind_) {
    case Kind::changedSource:
        return kChangedSourceDescription;
    case Kind::cancelled:
        return kCancelledDescription;
    default:
        return message_;
    }
}

std::optional<std::string> ConversionFailure::recoverySuggestion() const {
    // Only a failed value can bring its own suggestion, and that may be absent; the other kinds
    // have a fixed one or, when cancelled, none. With no default label, a compiler can warn about
    // a Kind that is not handled.
    switch (kind_) {
    case Kind::invalid:
        return "Check the file and the chosen options, then try again.";
    case Kind::engine:
        return "Try again. If it keeps failing, the file may be damaged or use an unsupported format.";
    case Kind::unavailable:
        return "Reinstall Tamarindle, or use a different output format.";
    case Kind::failed:
        return suggestion_;
    case Kind::changedSource:
        return "Wait until the file has finished saving, then run the conversion again.";
    case Kind::cancelled:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> ConversionFailure::details() const {
    return kind_ == Kind::failed ? details_ : std::nullopt;
}

bool isCancellation(const std::exception& error) {
    // Looks at the error itself, so a cancellation nested inside another exception does not count.
    const auto* failure = dynamic_cast<const ConversionFailure*>(&error);
    return failure && failure->isCancelled();
}

bool isCancellation(std::exception_ptr error) {
    // Null means there is no error, so it is not a cancellation; it also must not reach
    // std::rethrow_exception.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return isCancellation(caught);
    } catch (...) {
        return false;
    }
}

ConversionFailure posixFailure(int errnoValue, const std::string& path) {
    // A filesystem_error is a std::system_error, and the generic category makes initFromError read
    // the value as an errno. The path stays out of the resulting texts, since the details are
    // built from the code alone.
    return ConversionFailure::initFromError(
        std::filesystem::filesystem_error("", path, std::error_code(errnoValue, std::generic_category())));
}

}  // namespace tamarindle
