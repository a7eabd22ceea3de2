/*
 * Checks that formatTimecode() gives the same minutes, seconds and hundredths under each test
 * locale, whatever its decimal sign.
 */
#include "app/editor/Timecode.h"

#include <limits>

#include <gtest/gtest.h>

#include "tests/app/editor/EditorTestLocales.h"

namespace tamarindle {
namespace {

TEST(Timecode, MinutesSecondsAndHundredths) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Rounding comes before the split into minutes: 59.999 becomes 6000 hundredths and reads
    // 1:00.00, not 0:60.00. Minutes never turn into hours, so 4500 s reads 75:00.00.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00.00"},       {65.3, "1:05.30"},   {59.999, "1:00.00"},
        {4500, "75:00.00"},   {-3, "0:00.00"},     {nan, "0:00.00"},
        {0.005, "0:00.01"},   {-0.0, "0:00.00"},   {infinity, "0:00.00"},
        // Capped at 10^9 seconds, 10^11 hundredths: beyond 32 bits.
        {1e12, "16666666:40.00"},
    };
    test::underEachLocale([&] {
        for (const auto& c : cases) EXPECT_EQ(formatTimecode(c.seconds), c.text) << c.seconds;
    });
}

}  // namespace
}  // namespace tamarindle
