#include "core/ConversionFailure.h"

#include <utility>

namespace tamarindle {

namespace {

constexpr const char* kChangedSourceDescription = "The source changed during conversion. Try again after saving it.";
constexpr const char* kCancelledDescription = "The conversion was cancelled.";

}  // namespace

ConversionFailure::ConversionFailure(Kind kind, std::string message, std::optional<std::string> suggestion,
                                     std::optional<std::string> details)
    : kind_(kind), message_(std::move(message)), suggestion_(std::move(suggestion)), details_(std::move(details)) {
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

ConversionFailure ConversionFailure::changedSource() { return {Kind::changedSource, {}, std::nullopt, std::nullopt}; }

ConversionFailure ConversionFailure::cancelled() { return {Kind::cancelled, {}, std::nullopt, std::nullopt}; }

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

}  // namespace tamarindle
