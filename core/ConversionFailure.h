#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tamarindle {

// The engine's one error type. Every text it carries is a final, user-facing
// English sentence. Values are immutable and may cross threads.
class ConversionFailure : public std::exception {
public:
    enum class Kind { invalid, engine, unavailable, failed, changedSource, cancelled };

    // A message with its recovery suggestion, as the errno mapping gives it.
    struct Explanation {
        std::string message;
        std::string suggestion;
        friend bool operator==(const Explanation&, const Explanation&) = default;
    };

    static ConversionFailure invalid(std::string message);
    static ConversionFailure engine(std::string message);
    static ConversionFailure unavailable(std::string message);
    static ConversionFailure failed(std::string message, std::optional<std::string> suggestion = std::nullopt,
                                    std::optional<std::string> details = std::nullopt);
    static ConversionFailure changedSource();
    static ConversionFailure cancelled();

    // Maps any error into a failure; never throws. A ConversionFailure comes
    // back unchanged. A std::system_error (std::filesystem::filesystem_error
    // included) of the generic or system category carries an errno; so does
    // one whose nested exception (std::throw_with_nested) is such an error.
    // A FileError (core/FileError.h) maps onto the errno it stands for. The
    // details name the error itself: "Permission denied (POSIX 13)".
    static ConversionFailure initFromError(const std::exception& error);
    static ConversionFailure initFromError(std::exception_ptr error);

    // The failure of a helper program that ended with a non-zero status,
    // classified by the phrases in its (already trimmed) diagnostics.
    static ConversionFailure initFromToolRun(const std::string& tool, std::int32_t status, std::string_view errorText);

    // The explanation of the errno values that have one of their own.
    static std::optional<Explanation> posixMessage(int errnoValue);

    Kind kind() const { return kind_; }
    // The payload message of invalid, engine, unavailable and failed; empty
    // for the two cases without one.
    const std::string& message() const { return message_; }

    std::string errorDescription() const;
    std::optional<std::string> recoverySuggestion() const;
    // The technical details of a failed value; none for every other case.
    std::optional<std::string> details() const;
    bool isCancelled() const { return kind_ == Kind::cancelled; }

    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const ConversionFailure& a, const ConversionFailure& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_ && a.suggestion_ == b.suggestion_ &&
               a.details_ == b.details_;
    }

private:
    ConversionFailure(Kind kind, std::string message, std::optional<std::string> suggestion,
                      std::optional<std::string> details);

    Kind kind_;
    std::string message_;
    std::optional<std::string> suggestion_;
    std::optional<std::string> details_;
    std::string description_;
};

// Whether the error is a cancellation (a ConversionFailure of the cancelled
// case) rather than a failure.
bool isCancellation(const std::exception& error);
bool isCancellation(std::exception_ptr error);

// The only way an errno becomes a failure: the POSIX error for the path,
// passed through ConversionFailure::initFromError.
ConversionFailure posixFailure(int errnoValue, const std::string& path);

}  // namespace tamarindle
