/*
 * Puts the whole process under a German locale, where printf writes 1,5, and checks that the
 * number, seconds, media and option code still reads and writes a decimal point. The test first
 * proves that the switch took effect, since otherwise the checks would pass without testing
 * anything. After the inner block it confirms that the former locale is back.
 */
#include "core/MediaDetails.h"
#include "core/NumberFormat.h"
#include "core/SecondsFormat.h"
#include "core/ToolOptions.h"

#include <clocale>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// Switches the C and C++ locales to German (decimal comma) and restores the
// previous ones, whatever happens in between.
class GermanLocale {
public:
    // The name is copied into a string because a later setlocale call may overwrite the buffer it
    // returns.
    GermanLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            throw std::runtime_error("The de_DE.UTF-8 locale is missing; scripts/install-deps generates it.");
        try {
            previous_ = std::locale::global(std::locale("de_DE.UTF-8"));
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the C locale
            // is put back by hand.
            std::setlocale(LC_ALL, saved_.c_str());
            throw;
        }
    }
    ~GermanLocale() {
        // Setting a named C++ global locale also sets the C locale, so the saved C name is
        // restored last and has the final word.
        std::locale::global(previous_);
        std::setlocale(LC_ALL, saved_.c_str());
    }
    // A copy would restore the locales a second time, at the end of its own life.
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

private:
    std::string saved_;
    std::locale previous_;
};

// snprintf follows the C locale, which makes this a probe for the separator in force.
std::string printed(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

TEST(Locale, NumbersKeepTheirDecimalPointUnderADecimalCommaLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    {
        // Fails (rather than skips) when the locale is missing.
        GermanLocale german;
        ASSERT_EQ(printed(1.5), "1,5") << "the switch to a decimal comma did not happen";
        ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');

        EXPECT_EQ(formatFixed(1.5, 6), "1.500000");
        EXPECT_EQ(formatShortest(12.5), "12.5");
        EXPECT_EQ(parseDouble("12.5"), 12.5);
        // The locale's own separator must be refused, not read as 12.5 or cut to 12.
        EXPECT_EQ(parseDouble("12,5"), std::nullopt);
        EXPECT_EQ(formatSeconds(2.5), "2.500000");
        EXPECT_EQ(formatSignedSeconds(-1.5), "-1.500000");

        const auto details = MediaDetails::parse(nlohmann::json::parse(R"({
            "streams": [{"codec_type": "video", "avg_frame_rate": "29.97", "duration": "3.25"}],
            "format": {"duration": "12.5"}})"));
        EXPECT_EQ(details.duration, 12.5);
        EXPECT_EQ(details.frameRate, 29.97);
        EXPECT_DOUBLE_EQ(parseFrameRate("30000/1001"), 30000.0 / 1001.0);

        ToolOptions options;
        options.speed = 1.5;
        options.times = {0.25, 12.5};
        const std::string written = options.toJson().dump();
        EXPECT_NE(written.find(R"("speed":1.5)"), std::string::npos) << written;
        EXPECT_NE(written.find(R"("times":[0.25,12.5])"), std::string::npos) << written;
        // Writing and reading back under the comma locale must give equal options.
        EXPECT_EQ(ToolOptions::fromJson(Json::parse(written)), options);
    }
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    EXPECT_EQ(printed(1.5), "1.5");
}

}  // namespace
}  // namespace tamarindle
