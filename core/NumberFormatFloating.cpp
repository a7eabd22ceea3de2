#include "core/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <system_error>

// The floating-point numbers' forms, apart from the integers': libstdc++'s
// conversions of doubles call into libm, which a program that links the C++
// runtime in and writes only integers (the command-line verbs, through
// ConversionFailure) then does not load.
namespace tamarindle {

std::string formatFixed(double value, int decimals) {
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return std::isfinite(value) ? std::string("0") : std::string(value > 0 ? "inf" : "nan");
    return std::string(buffer, end);
}

std::string formatGeneral(double value, int digits) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

std::string formatShortest(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

std::optional<double> parseDouble(std::string_view text, NumberParsing options) {
    text = options.withoutPlus(text);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace tamarindle
