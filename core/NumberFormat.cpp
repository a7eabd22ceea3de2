#include "core/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tamarindle {

namespace {

std::string_view stripPlus(std::string_view text, NumberParsing options) {
    if (options.allowPlus && text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

}  // namespace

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

std::string formatInteger(long long value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::string formatInteger(long long value, int digits) {
    std::string text = formatInteger(value);
    const std::size_t sign = value < 0 ? 1 : 0;
    if (digits > 0 && text.size() - sign < std::size_t(digits))
        text.insert(sign, std::size_t(digits) - (text.size() - sign), '0');
    return text;
}

std::string formatUnsigned(unsigned long long value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::optional<double> parseDouble(std::string_view text, NumberParsing options) {
    text = stripPlus(text, options);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<long long> parseInteger(std::string_view text, NumberParsing options) {
    text = stripPlus(text, options);
    if (text.empty()) return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace tamarindle
