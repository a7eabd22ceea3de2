/*
 * Checks a ring of equal petals in both directions: petalAngles gives the span of a petal, and
 * petalIndex finds the petal at a point. Angles are in radians, counter-clockwise from the right
 * with y pointing up, while indexes run clockwise from petal 0, centred at the top. A layout is
 * built from the count, the inner and outer radius and a gap that is cut from both sides of a
 * petal. The last test feeds the angles back into the hit test, so the two must agree.
 */
#include "core/RadialLayout.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

void expectAngles(const RadialLayout& layout, std::int64_t index, double start, double end) {
    auto angles = layout.petalAngles(index);
    // Stops this helper before the empty value is read below; the calling test goes on.
    ASSERT_TRUE(angles) << "petal " << index;
    EXPECT_NEAR(angles->start, start, 1e-12) << "petal " << index;
    EXPECT_NEAR(angles->end, end, 1e-12) << "petal " << index;
}

TEST(RadialLayoutTest, PetalAnglesGoClockwiseFromTheTop) {
    RadialLayout wheel(4, 60, 146, 0);
    // A sector is 2 * pi / 4 = pi / 2 wide, so petal 0, centred at pi / 2, runs from pi / 4 to 3 *
    // pi / 4. Each further index moves the centre down by pi / 2, which puts petal 3 at -pi.
    expectAngles(wheel, 0, pi / 4, 3 * pi / 4);
    expectAngles(wheel, 1, -pi / 4, pi / 4);
    expectAngles(wheel, 3, -5 * pi / 4, -3 * pi / 4);  // not normalised
    EXPECT_FALSE(wheel.petalAngles(4));
    EXPECT_FALSE(wheel.petalAngles(-1));

    // The gap raises the start and lowers the end, so neighbouring petals are two gaps apart.
    expectAngles(RadialLayout(4, 60, 146, pi / 160), 0, pi / 4 + pi / 160, 3 * pi / 4 - pi / 160);
    // Negative zero must pass as no gap, although gaps below zero make a layout unusable.
    expectAngles(RadialLayout(4, 60, 146, -0.0), 0, pi / 4, 3 * pi / 4);
}

TEST(RadialLayoutTest, UnusableLayoutsAnswerNone) {
    // For four petals half a sector is pi / 4; cutting that from both sides leaves a petal no
    // width, so this is the smallest gap that fails.
    struct Case {
        const char* name;
        RadialLayout layout;
    } cases[] = {
        {"gap of half a sector", RadialLayout(4, 60, 146, pi / 4)},
        {"no petals", RadialLayout(0, 60, 146, 0)},
        {"negative count", RadialLayout(-3, 60, 146, 0)},
        {"negative inner radius", RadialLayout(4, -1, 146, 0)},
        {"equal radii", RadialLayout(4, 100, 100, 0)},
        {"inner above outer", RadialLayout(4, 150, 100, 0)},
        {"infinite outer radius", RadialLayout(4, 60, inf, 0)},
        {"not-a-number inner radius", RadialLayout(4, nan, 146, 0)},
        {"negative gap", RadialLayout(4, 60, 146, -0.01)},
        {"infinite gap", RadialLayout(4, 60, 146, inf)},
        {"not-a-number gap", RadialLayout(4, 60, 146, nan)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::int64_t i = 0; i < 4; ++i) EXPECT_FALSE(c.layout.petalAngles(i));
        // The points lie 100 or about 95 from the centre, inside a ring from 60 to 146, so with
        // those radii a miss comes from the layout and not from the distance.
        for (auto [x, y] : {std::pair{0.0, 100.0}, {100.0, 0.0}, {0.0, -100.0}, {-100.0, 0.0}, {30.0, 90.0}})
            EXPECT_FALSE(c.layout.petalIndex(x, y));
    }
    // A negative count reads back as 0, so a loop up to count() does nothing.
    EXPECT_EQ(RadialLayout(-3, 60, 146, 0).count(), 0);
}

TEST(RadialLayoutTest, HitTesting) {
    // Turns an angle and a radius into a point; the default of 100 lies within the ring used
    // below.
    auto at = [](double angle, double radius = 100) {
        return std::pair{radius * std::cos(angle), radius * std::sin(angle)};
    };
    struct Case {
        const char* name;
        RadialLayout layout;
        std::pair<double, double> point;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"top", RadialLayout(4, 60, 146, 0), {0, 100}, 0},
        {"right", RadialLayout(4, 60, 146, 0), {100, 0}, 1},
        {"bottom", RadialLayout(4, 60, 146, 0), {0, -100}, 2},
        {"left", RadialLayout(4, 60, 146, 0), {-100, 0}, 3},
        {"inner edge", RadialLayout(4, 60, 146, 0), {0, 60}, 0},
        {"outer edge", RadialLayout(4, 60, 146, 0), {0, 146}, 0},
        {"in the hole", RadialLayout(4, 60, 146, 0), {0, 59.9}, std::nullopt},
        {"outside the ring", RadialLayout(4, 60, 146, 0), {0, 146.1}, std::nullopt},
        {"boundary between petals", RadialLayout(4, 60, 146, 0), {100, 100}, std::nullopt},
        {"inside the gap", RadialLayout(4, 60, 146, pi / 160), at(pi / 4 + pi / 320), std::nullopt},
        {"just past the gap", RadialLayout(4, 60, 146, pi / 160), at(pi / 4 + pi / 80), 0},
        {"gap on the other edge", RadialLayout(4, 60, 146, pi / 160), at(3 * pi / 4 - pi / 320), std::nullopt},
        {"single petal, right", RadialLayout(1, 60, 146, 0), {100, 0}, 0},
        {"single petal, nearly down", RadialLayout(1, 60, 146, 0), at(-pi / 2 + 1e-6), 0},
        {"single petal, straight down", RadialLayout(1, 60, 146, 0), {0, -100}, std::nullopt},
        {"six petals, lower left", RadialLayout(6, 60, 146, 0), at(-pi / 2 - pi / 3), 4},
        {"x infinite", RadialLayout(4, 60, 146, 0), {inf, 0}, std::nullopt},
        {"x not a number", RadialLayout(4, 60, 146, 0), {nan, 100}, std::nullopt},
        {"y not a number", RadialLayout(4, 60, 146, 0), {0, nan}, std::nullopt},
    };
    // Both radii belong to the ring, but the angular edges belong to no petal: (100, 100) is about
    // 141.4 out, within 146, and misses because its angle is exactly pi / 4. A single petal spans
    // the full circle, and its two edges meet straight down. With six petals, the point at -5 * pi
    // / 6 is 4 * pi / 3 clockwise from the top, four sectors of pi / 3, hence index 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.layout.petalIndex(c.point.first, c.point.second), c.expected);
    }
}

TEST(RadialLayoutTest, EveryPetalIsHitWhereItIsDrawn) {
    // Seven petals give sectors that are no simple fraction of pi, and the later ones have angles
    // below -pi, so the hit test has to cope with the wrap around the circle.
    RadialLayout wheel(7, 50, 120, 0.05);
    for (std::int64_t i = 0; i < wheel.count(); ++i) {
        auto angles = wheel.petalAngles(i);
        ASSERT_TRUE(angles);
        double middle = (angles->start + angles->end) / 2;
        EXPECT_EQ(wheel.petalIndex(80 * std::cos(middle), 80 * std::sin(middle)), i);
        EXPECT_EQ(wheel.petalIndex(80 * std::cos(angles->start + 1e-3), 80 * std::sin(angles->start + 1e-3)), i);
        // A step of 0.001 before the start is still within the gap of 0.05, so it must hit neither
        // this petal nor its neighbour.
        EXPECT_FALSE(wheel.petalIndex(80 * std::cos(angles->start - 1e-3), 80 * std::sin(angles->start - 1e-3)));
    }
}

}  // namespace
}  // namespace tamarindle
