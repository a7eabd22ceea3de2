#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tamarindle {

// The three-step quality scale of lossy image and video encoding.
class ConversionQuality {
public:
    enum Value : std::uint8_t { compact, balanced, high };
    static constexpr std::size_t count = 3;

    constexpr ConversionQuality(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<ConversionQuality, count>& allCases();
    static std::optional<ConversionQuality> fromRawValue(std::string_view text);

    std::string_view rawValue() const;
    // "Smaller File", "Balanced", "Higher Quality".
    std::string_view title() const;
    // Lossy compression quality for image writers, 0 to 1.
    double imageQuality() const;
    // The video encoder's quality number, on a scale up to 100.
    int videoQuality() const;

private:
    Value value_;
};

}  // namespace tamarindle
