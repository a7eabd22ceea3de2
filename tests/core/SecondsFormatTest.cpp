/*
 * Checks the text form of a number of seconds, both the plain one and the one that keeps a minus
 * sign. A table covers rounding, negatives and non-finite values, and a second test switches the
 * process to a locale with a decimal comma to show that the output keeps its point.
 */
#include "core/SecondsFormat.h"

#include <clocale>
#include <limits>
#include <locale>
#include <string>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(SecondsFormat, SixDecimalsWithAPoint) {
    struct Case {
        double seconds;
        const char* plain;
        const char* signedText;
    };
    const Case cases[] = {
        {2.5, "2.500000", "2.500000"},
        {0, "0.000000", "0.000000"},
        {-0.0, "0.000000", "0.000000"},
        {-1e-9, "0.000000", "0.000000"},
        {3723.25, "3723.250000", "3723.250000"},
        {1234567.125, "1234567.125000", "1234567.125000"},
        {-3, "0.000000", "-3.000000"},
        {-1.5, "0.000000", "-1.500000"},
        {kInfinity, "0.000000", "0.000000"},
        {-kInfinity, "0.000000", "0.000000"},
        {kNaN, "0.000000", "0.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(formatSeconds(c.seconds), c.plain);
        EXPECT_EQ(formatSignedSeconds(c.seconds), c.signedText);
    }
}

TEST(SecondsFormat, IgnoresADecimalCommaLocale) {
    // Copied into a string, since a later setlocale call may overwrite the returned text.
    const std::string previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
    const std::locale previousGlobal;
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing";
    std::locale::global(std::locale("de_DE.UTF-8"));
    const auto plain = formatSeconds(1234.5);
    const auto withSign = formatSignedSeconds(-1234.5);
    // Both locales are put back before the expectations. Setting the global C++ locale can change
    // the C locale too, so LC_NUMERIC is restored last.
    std::locale::global(previousGlobal);
    std::setlocale(LC_NUMERIC, previousNumeric.c_str());
    EXPECT_EQ(plain, "1234.500000");
    EXPECT_EQ(withSign, "-1234.500000");
}

}  // namespace
}  // namespace tamarindle
