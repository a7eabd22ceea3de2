#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamarindle {

// A 128-bit universally unique identifier.
class Uuid {
public:
    // A new random (version 4) identifier.
    static Uuid random();
    // The canonical 8-4-4-4-12 hexadecimal form, either case; anything else
    // gives none.
    static std::optional<Uuid> parse(std::string_view text);

    // Upper-case canonical form, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string text() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

private:
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace tamarindle
