/*
 * Compares the wording of relative times against a fixed noon, so the results do not depend on
 * when the test runs. A table covers past and future in English, then a few calls cover German and
 * the C locale.
 */
#include "app/shell/FormatRelative.h"

#include <chrono>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

using namespace std::chrono_literals;

TEST(FormatRelative, NamesTheLargestUnitThatDiffers) {
    // Mid-June: no daylight-saving change within the cases, in any zone.
    const auto now = std::chrono::sys_days(std::chrono::year(2024) / 6 / 15) + 12h;
    struct Case {
        std::chrono::system_clock::duration offset;
        const char* english;
    };
    // Negative offsets lie in the past. Units are cut, not rounded: 3 h 59 min stays "3 hours
    // ago", and 30 h is one whole day, so "yesterday". Less than a second is "now".
    const Case cases[] = {
        {0s, "now"},
        {-400ms, "now"},
        {-30s, "30 seconds ago"},
        {-1min - 10s, "1 minute ago"},
        {-5min, "5 minutes ago"},
        {-3h - 59min, "3 hours ago"},
        {-30h, "yesterday"},
        {-3 * 24h, "3 days ago"},
        {-8 * 24h, "last week"},
        {-70 * 24h, "2 months ago"},
        {-400 * 24h, "last year"},
        {2h, "in 2 hours"},
        {24h, "tomorrow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(formatRelative(now + c.offset, now, QLocale(QLocale::English)).toStdString(), c.english);
    }
    // The user's language, and English for the C locale.
    EXPECT_EQ(formatRelative(now - 30h, now, QLocale(QLocale::German)), QStringLiteral("gestern"));
    EXPECT_EQ(formatRelative(now - 5min, now, QLocale(QLocale::German)), QStringLiteral("vor 5 Minuten"));
    EXPECT_EQ(formatRelative(now - 5min, now, QLocale::c()), QStringLiteral("5 minutes ago"));
}

}  // namespace
}  // namespace tamarindle
