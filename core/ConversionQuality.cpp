/*
 * Looks up the names and encoder numbers of a quality step in one constant table, where the enum
 * value is the row index. fromRawValue goes the other way and turns a matching row's index back
 * into the enum value.
 */
#include "core/ConversionQuality.h"

namespace tamarindle {

namespace {

struct QualityInfo {
    std::string_view rawValue;
    std::string_view title;
    double imageQuality;
    int videoQuality;
};

// The rows must stay in the order of the Value enum, or a step would get another's numbers.
constexpr std::array<QualityInfo, ConversionQuality::count> kQualities = {{
    {"compact", "Smaller File", 0.65, 45},
    {"balanced", "Balanced", 0.82, 70},
    {"high", "Higher Quality", 0.95, 85},
}};

}  // namespace

const std::array<ConversionQuality, ConversionQuality::count>& ConversionQuality::allCases() {
    static constexpr std::array<ConversionQuality, count> cases{compact, balanced, high};
    return cases;
}

std::optional<ConversionQuality> ConversionQuality::fromRawValue(std::string_view text) {
    // The match is exact, so "High" finds nothing while "high" gives row 2.
    for (std::size_t i = 0; i < count; ++i)
        if (kQualities[i].rawValue == text) return ConversionQuality(static_cast<Value>(i));
    return std::nullopt;
}

std::string_view ConversionQuality::rawValue() const { return kQualities[value_].rawValue; }

std::string_view ConversionQuality::title() const { return kQualities[value_].title; }

double ConversionQuality::imageQuality() const { return kQualities[value_].imageQuality; }

int ConversionQuality::videoQuality() const { return kQualities[value_].videoQuality; }

}  // namespace tamarindle
