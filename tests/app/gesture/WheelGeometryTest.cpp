#include "app/gesture/WheelGeometry.h"

#include <cmath>

#include <QPolygonF>
#include <gtest/gtest.h>

#include "app/shell/PetalSector.h"

namespace tamarindle {
namespace {

using wheelGeometry::ScreenArea;

TEST(WheelGeometry, PlacesTheWindowCentredOnThePointInsideItsScreen) {
    // A 1280×800 screen with a 30-point panel at its bottom, and a 1920×1080
    // screen to its right.
    const ScreenArea first{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 770)};
    const ScreenArea second{QRectF(1280, 0, 1920, 1080), QRectF(1280, 0, 1920, 1080)};
    const std::vector<ScreenArea> screens{first, second};
    struct Case {
        const char* name;
        QPointF point;
        QPointF origin;
    };
    const Case cases[] = {
        {"middle of the first screen", {640, 400}, {458, 218}},
        {"near its right edge", {1270, 400}, {916, 218}},
        {"near its top-left corner", {5, 5}, {0, 0}},
        {"over its bottom panel", {640, 790}, {640 - 182, 770 - 364}},
        {"second screen, near its left edge", {1290, 500}, {1280, 318}},
        {"second screen, bottom-right corner", {3190, 1075}, {3200 - 364, 1080 - 364}},
        {"outside every screen: the primary one", {-500, -500}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wheelGeometry::origin(c.point, screens, first), c.origin);
    }
    EXPECT_EQ(wheelGeometry::origin({100, 100}, {}, std::nullopt), QPointF(-82, -82)) << "no screen at all";
}

TEST(WheelGeometry, FindsPetalsInWindowCoordinates) {
    const QPointF centre(182, 182);
    struct Case {
        std::size_t petals;
        QPointF offset;  // from the centre, y down
        std::optional<int> petal;
    };
    const Case cases[] = {
        {8, {0, -100}, 0},       {8, {100, 0}, 2},       {8, {0, 100}, 4},     {8, {-100, 0}, 6},
        {8, {0, -59}, {}},       {8, {0, -147}, {}},     {8, {0, -60}, 0},     {8, {0, -146}, 0},
        // One petal: the whole ring but the gap straight down.
        {1, {0, -100}, 0},       {1, {100, 0}, 0},       {1, {0, 100}, {}},    {0, {0, -100}, {}},
        // On the boundary of petals 0 and 1 of eight: 67.5° from the x axis.
        {8, {100 * std::cos(67.5 * M_PI / 180), -100 * std::sin(67.5 * M_PI / 180)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.petals << " petals at " << c.offset.x() << "," << c.offset.y());
        EXPECT_EQ(wheelGeometry::petalAt(centre + c.offset, c.petals), c.petal);
    }
}

// What is drawn is what is hit: on a grid over the window, a petal's path
// holds a point exactly when the hit test names that petal, except within a
// pixel of the drawn edge (the arcs are drawn as straight segments).
TEST(WheelGeometry, DrawnPetalsAgreeWithTheHitTest) {
    const QRectF window(0, 0, wheelGeometry::side, wheelGeometry::side);
    for (const std::size_t petals : {1u, 2u, 6u, 8u, 9u, 20u}) {
        SCOPED_TRACE(petals);
        std::vector<QPolygonF> shapes;
        for (std::size_t i = 0; i < petals; ++i)
            shapes.push_back(PetalSector(wheelGeometry::layout(petals), static_cast<std::int64_t>(i))
                                 .path(window)
                                 .toFillPolygon());
        const auto inside = [&](std::size_t i, QPointF p) { return shapes[i].containsPoint(p, Qt::OddEvenFill); };
        const auto nearEdge = [&](std::size_t i, QPointF p) {
            for (double a = 0; a < 2 * M_PI; a += M_PI / 8)
                if (inside(i, p + QPointF(std::cos(a), std::sin(a))) != inside(i, p)) return true;
            return false;
        };
        int hits = 0;
        for (double y = 0.5; y < wheelGeometry::side; y += 2)
            for (double x = 0.5; x < wheelGeometry::side; x += 2) {
                const QPointF p(x, y);
                const auto hit = wheelGeometry::petalAt(p, petals);
                for (std::size_t i = 0; i < petals; ++i) {
                    const bool named = hit == static_cast<int>(i);
                    if (named != inside(i, p)) {
                        EXPECT_TRUE(nearEdge(i, p)) << "petal " << i << " at " << x << "," << y;
                    }
                    hits += named;
                }
            }
        EXPECT_GT(hits, 10000) << "most of the ring is petals";
    }
}

}  // namespace
}  // namespace tamarindle
