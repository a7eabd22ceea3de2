#include "app/shell/Spring.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(Spring, StartsAtRestAndSettlesAtOne) {
    for (const Spring spring : {Spring(0.5, 0.6), Spring(0.3, 1.0), Spring(0.4, 1.8), Spring(0.2, 0.2)}) {
        SCOPED_TRACE(testing::Message() << spring.response() << " " << spring.dampingFraction());
        EXPECT_EQ(spring.value(-1), 0);
        EXPECT_EQ(spring.value(0), 0);
        EXPECT_NEAR(spring.value(1e-4), 0, 1e-3);
        const double settled = spring.settlingTime();
        ASSERT_TRUE(std::isfinite(settled));
        for (double t = settled; t < settled + 2; t += 0.01) EXPECT_NEAR(spring.value(t), 1, 0.001) << t;
    }
}

TEST(Spring, OvershootsOnlyBelowCriticalDamping) {
    const auto peak = [](const Spring& spring) {
        double most = 0;
        for (double t = 0; t < 3; t += 0.001) most = std::max(most, spring.value(t));
        return most;
    };
    // Home's logo spring: response 0.5 s, damping 0.6, about 9.5% past.
    EXPECT_NEAR(peak(Spring(0.5, 0.6)), 1 + std::exp(-0.6 * M_PI / std::sqrt(1 - 0.36)), 1e-3);
    EXPECT_LE(peak(Spring(0.5, 1.0)), 1.0);
    EXPECT_LE(peak(Spring(0.5, 2.0)), 1.0);
}

TEST(Spring, NoResponseJumpsAtOnce) {
    EXPECT_EQ(Spring(0, 0.6).value(0.01), 1);
    EXPECT_EQ(Spring(0, 0.6).settlingTime(), 0);
}

}  // namespace
}  // namespace tamarindle
