#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers that reach a helper program, a file name or a file format never go
// through the C or C++ locale: a user locale with a decimal comma would
// otherwise change what ffmpeg or a parser reads.
namespace tamarindle {

// The value with exactly `decimals` digits after a point, no grouping
// ("%.6f" in the POSIX locale). Non-finite values are written as "nan"/"inf".
std::string formatFixed(double value, int decimals);

// With at most `digits` significant digits, in the shorter of the fixed and
// the exponent form, trailing zeros dropped ("%.*g"): 1.75 with 2 digits is
// "1.8", 0.25 with 6 is "0.25".
std::string formatGeneral(double value, int digits);

// The shortest text that reads back as the same double ("12.5", "1e+20").
std::string formatShortest(double value);

std::string formatInteger(long long value);
// With at least `digits` digits, zeros in front ("%03lld").
std::string formatInteger(long long value, int digits);
std::string formatUnsigned(unsigned long long value);

struct NumberParsing {
    // Accept one leading "+" before the digits.
    bool allowPlus = false;

    // The text without the one "+" that is accepted.
    std::string_view withoutPlus(std::string_view text) const {
        if (allowPlus && text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
            text.remove_prefix(1);
        return text;
    }
};

// The whole text must be the number: no white space, no trailing characters.
std::optional<double> parseDouble(std::string_view text, NumberParsing options = {});
std::optional<long long> parseInteger(std::string_view text, NumberParsing options = {});

}  // namespace tamarindle
