/*
 * Pins down the text that the number formatters produce and the text that the parsers accept.
 * Formatting covers fixed, shortest, significant-digit and zero-padded output. Parsing returns an
 * empty optional unless the entire text is a number.
 */
#include "core/NumberFormat.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(NumberFormat, FixedAndShortest) {
    EXPECT_EQ(formatFixed(2.5, 6), "2.500000");
    EXPECT_EQ(formatFixed(-1.25, 3), "-1.250");
    EXPECT_EQ(formatFixed(1234567.0, 1), "1234567.0");
    EXPECT_EQ(formatShortest(12.5), "12.5");
    EXPECT_EQ(formatShortest(0.1), "0.1");
    EXPECT_EQ(formatInteger(-42), "-42");
    // The second argument is a minimum count of digits: longer numbers are not cut, and a minus
    // sign is not counted, so -7 becomes -007.
    EXPECT_EQ(formatInteger(7, 3), "007");
    EXPECT_EQ(formatInteger(1234, 3), "1234");
    EXPECT_EQ(formatInteger(-7, 3), "-007");
    EXPECT_EQ(formatInteger(45000, 6), "045000");
    // The largest 64-bit unsigned value, which a detour through a signed type would spoil.
    EXPECT_EQ(formatUnsigned(18446744073709551615ull), "18446744073709551615");
}

TEST(NumberFormat, GeneralKeepsSignificantDigitsAndDropsTrailingZeros) {
    // The digits are significant ones, not decimals: 1.75 with two becomes 1.8. A number with more
    // integer digits than that goes to exponent form, so 123456789 becomes 1.2e+08.
    const struct {
        double value;
        int digits;
        const char* text;
    } cases[] = {{1.75, 2, "1.8"}, {0.25, 2, "0.25"}, {4, 2, "4"},       {1.5, 2, "1.5"},
                 {0.25, 6, "0.25"}, {1, 6, "1"},      {123456789, 2, "1.2e+08"}};
    for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.value, c.digits), c.text) << c.value;
}

TEST(NumberFormat, ParsingIsWholeAndStrict) {
    struct Case {
        const char* text;
        bool allowPlus;
        std::optional<double> expected;
    };
    // A plus sign needs allowPlus and may appear once, with no minus after it.
    const Case cases[] = {
        {"12.5", false, 12.5},  {"-3", false, -3.0},    {"+3", true, 3.0},       {"+3", false, std::nullopt},
        {"++3", true, std::nullopt}, {"+-3", true, std::nullopt}, {" 1", false, std::nullopt},
        {"1 ", false, std::nullopt}, {"1,5", false, std::nullopt}, {"", false, std::nullopt},
        {"+", true, std::nullopt},   {"1e3", false, 1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDouble(c.text, {c.allowPlus}), c.expected);
    }
    EXPECT_EQ(parseInteger("+7", {true}), 7);
    EXPECT_EQ(parseInteger("7.0"), std::nullopt);
    // Twenty nines exceed 64 bits; the result is empty rather than clamped.
    EXPECT_EQ(parseInteger("99999999999999999999"), std::nullopt);
}

}  // namespace
}  // namespace tamarindle
