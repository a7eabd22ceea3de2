/*
 * Tests the outline of one petal of a radial menu and the gradient used to fill it. The outline is
 * checked by its element count, its radii and a few points inside and outside.
 */
#include "app/shell/PetalSector.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(PetalSector, OutlinesThePetalBetweenTheRadiiOverItsAngles) {
    const RadialLayout layout(4, 60, 146, 0);
    // A rectangle away from the origin, with its centre at (192, 202), shows up an outline that is
    // not placed by the centre.
    const QRectF rect(10, 20, 364, 364);
    const QPointF c = rect.center();
    const QPainterPath top = PetalSector(layout, 0).path(rect);
    // The inner edge, the outer edge, 28 steps out along the outer arc and
    // 29 back along the inner one, ending where it began.
    EXPECT_EQ(top.elementCount(), 2 + 28 + 29);
    EXPECT_EQ(QPointF(top.elementAt(0)), QPointF(top.elementAt(top.elementCount() - 1)));
    const auto radius = [&](QPointF p) { return std::hypot(p.x() - c.x(), p.y() - c.y()); };
    EXPECT_NEAR(radius(top.elementAt(0)), 60, 1e-9);
    EXPECT_NEAR(radius(top.elementAt(1)), 146, 1e-9);
    // A distance of 100 lies between the radii 60 and 146.
    EXPECT_TRUE(top.contains(c + QPointF(0, -100))) << "petal 0 points up";
    EXPECT_FALSE(top.contains(c + QPointF(100, 0)));
    EXPECT_TRUE(PetalSector(layout, 1).path(rect).contains(c + QPointF(100, 0))) << "then clockwise";
    EXPECT_FALSE(top.contains(c)) << "the hub is no petal";
    // Four petals have the indices 0 to 3, so 4 gives an empty path, as does a layout without
    // petals.
    EXPECT_TRUE(PetalSector(layout, 4).path(rect).isEmpty());
    EXPECT_TRUE(PetalSector(RadialLayout(0, 60, 146, 0), 0).path(rect).isEmpty());
}

TEST(PetalSector, TheOneColourGradientRunsFromLighterAtTheTopToTheColour) {
    const QColor colour = QColor::fromRgbF(0.36f, 0.42f, 0.95f);
    const QLinearGradient gradient = oneColourGradient(colour, QRectF(0, 10, 50, 100));
    // Both ends share the same x, so the gradient runs straight down, from 10 to 10 + 100.
    EXPECT_EQ(gradient.start(), QPointF(0, 10));
    EXPECT_EQ(gradient.finalStop(), QPointF(0, 110));
    ASSERT_EQ(gradient.stops().size(), 2);
    EXPECT_EQ(gradient.stops()[0].second, colour.lighter(115));
    EXPECT_EQ(gradient.stops()[1].second, colour);
}

}  // namespace
}  // namespace tamarindle
