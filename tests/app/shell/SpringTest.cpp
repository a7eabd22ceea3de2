#include "app/shell/Spring.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(Spring, StartsAtRestAndSettlesAtOne) {
    for (const double damping : {0.5, 0.74, 0.8, 1.0, 1.6}) {
        SCOPED_TRACE(damping);
        const Spring spring(0.34, damping);
        EXPECT_EQ(spring.value(0), 0);
        EXPECT_EQ(spring.value(-1), 0);
        // At rest at the start: the first millisecond barely moves.
        EXPECT_LT(spring.value(0.001), 0.01);
        const double settled = spring.settlingTime();
        EXPECT_GT(settled, 0);
        for (double t = settled; t < settled + 2; t += 0.01) EXPECT_NEAR(spring.value(t), 1, 0.001);
    }
}

TEST(Spring, OvershootsOnlyBelowCriticalDamping) {
    const auto peak = [](const Spring& spring) {
        double highest = 0;
        for (double t = 0; t < 3; t += 0.001) highest = std::max(highest, spring.value(t));
        return highest;
    };
    EXPECT_GT(peak(Spring(0.34, 0.74)), 1.02);
    EXPECT_LE(peak(Spring(0.34, 1.0)), 1.0);
    EXPECT_LE(peak(Spring(0.34, 1.6)), 1.0);
    // The undamped period is the response: a spring without damping is back
    // at its start after one response.
    EXPECT_NEAR(Spring(0.5, 0).value(0.5), 0, 1e-9);
    EXPECT_NEAR(Spring(0.5, 0).value(0.25), 2, 1e-9);
}

TEST(Spring, AStiffSpringSettlesSooner) {
    EXPECT_LT(Spring(0.22, 0.8).settlingTime(), Spring(0.34, 0.8).settlingTime());
    EXPECT_EQ(Spring(0, 0.8).value(0.01), 1) << "no response: at once";
    EXPECT_EQ(Spring(0, 0.8).settlingTime(), 0);
}

}  // namespace
}  // namespace tamarindle
