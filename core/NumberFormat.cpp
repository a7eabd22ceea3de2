/*
 * Converts integers to text and back with std::to_chars and std::from_chars, padding and sign
 * handling added around them.
 */
#include "core/NumberFormat.h"

#include <charconv>
#include <system_error>

// The integers' forms; the floating-point ones are in NumberFormatFloating.cpp.
namespace tamarindle {

std::string formatInteger(long long value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // A long long takes at most 20 characters, sign included, so the buffer cannot run out.
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::string formatInteger(long long value, int digits) {
    std::string text = formatInteger(value);
    // The sign is no digit, and the zeros go after it: -7 with 3 digits gives "-007".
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

std::optional<long long> parseInteger(std::string_view text, NumberParsing options) {
    text = options.withoutPlus(text);
    if (text.empty()) return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is no digit, so "12a" leaves `end` short of the
    // text's end; a value out of range sets `ec`.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace tamarindle
