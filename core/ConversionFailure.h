#pragma once

#include <exception>
#include <optional>
#include <string>

namespace tamarindle {

// The engine's one error type. Every text it carries is a final, user-facing
// English sentence. Values are immutable and may cross threads.
class ConversionFailure : public std::exception {
public:
    enum class Kind { invalid, engine, unavailable, failed, changedSource, cancelled };

    static ConversionFailure invalid(std::string message);
    static ConversionFailure engine(std::string message);
    static ConversionFailure unavailable(std::string message);
    static ConversionFailure failed(std::string message, std::optional<std::string> suggestion = std::nullopt,
                                    std::optional<std::string> details = std::nullopt);
    static ConversionFailure changedSource();
    static ConversionFailure cancelled();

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

}  // namespace tamarindle
