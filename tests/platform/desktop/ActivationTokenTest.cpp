/*
 * Checks that a startup id yields a time only from a clean 32-bit number behind its last mark, and
 * that a token survives the trip through a Qt variant map.
 */
#include "platform/desktop/ActivationToken.h"

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(ActivationToken, TheStartupTimeIsTheNumberAfterTheLastTimeMark) {
    // 4294967295 is the largest 32-bit value; one more gives no time instead of wrapping to 0.
    // Digits followed by letters are refused whole, not read as 12.
    const std::pair<const char*, std::optional<std::uint32_t>> rows[] = {
        {"launcher-1234-host-tamarindle-0_TIME58231", 58231},
        {"a_TIME1_b_TIME4294967295", 4294967295u},
        {"launcher-1234-host-tamarindle-0", std::nullopt},
        {"x_TIME", std::nullopt},
        {"x_TIME12ab", std::nullopt},
        {"x_TIME-5", std::nullopt},
        {"x_TIME4294967296", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, time] : rows) {
        const ActivationToken token{.startupId = id, .activationToken = {}};
        EXPECT_EQ(token.startupTime(), time) << id;
    }
}

TEST(ActivationToken, TravelsInPlatformDataAsText) {
    const ActivationToken token{.startupId = "id_TIME5", .activationToken = "wayland-7"};
    const QVariantMap data = token.platformData();
    EXPECT_EQ(data.value("desktop-startup-id").toString(), "id_TIME5");
    EXPECT_EQ(data.value("activation-token").toString(), "wayland-7");
    EXPECT_EQ(ActivationToken::fromPlatformData(data), token);
    EXPECT_TRUE(ActivationToken{}.platformData().isEmpty());
    // A caller's values of another type are no token.
    const QVariantMap odd{{"desktop-startup-id", 42}, {"activation-token", QByteArray("bytes")}};
    // QVariant would gladly turn 42 into the text "42", so the stored type has to be checked
    // before converting.
    EXPECT_TRUE(ActivationToken::fromPlatformData(odd).empty());
}

}  // namespace
}  // namespace tamarindle
