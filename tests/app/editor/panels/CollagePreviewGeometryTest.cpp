#include "app/editor/panels/CollagePreviewGeometry.h"

#include <gtest/gtest.h>

#include "core/CollagePreferences.h"

namespace tamarindle {
namespace {

using Geometry = CollagePreviewGeometry;

void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.width, expected.width, 1e-9);
    EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

ToolOptions layout(const std::string& shape, std::int64_t width) {
    CollagePreferences preferences;
    preferences.shape = shape;
    preferences.width = width;
    ToolOptions options;
    preferences.apply(options);
    return options;
}

TEST(CollagePreviewGeometry, ScalesTheCanvasIntoTheCentreOfTheArea) {
    // Two images on the default square in a 448-pixel column.
    const Geometry square(448, 90, 2, layout("Square \u00b7 1:1", 2048));
    EXPECT_DOUBLE_EQ(square.scale, 90.0 / 2048);
    expectRect(square.canvas, {179, 0, 90, 90});
    ASSERT_EQ(square.cells.size(), 2u);
    // Padding 24 and spacing 16 at scale: two columns side by side.
    const double s = square.scale;
    expectRect(square.cells[0].frame, {24 * s, 24 * s, (2048 - 48 - 16) / 2.0 * s, (2048 - 48) * s});

    // The tallest shape at the widest width: a narrow centred strip.
    const ToolOptions tall = layout("Tall \u00b7 9:16", 4096);
    EXPECT_EQ(tall.canvasHeight, 7282);
    const Geometry strip(448, 90, 2, tall);
    EXPECT_DOUBLE_EQ(strip.canvas.height, 90);
    EXPECT_NEAR(strip.canvas.width, 4096 * 90.0 / 7282, 1e-9);
    EXPECT_NEAR(strip.canvas.x, (448 - strip.canvas.width) / 2, 1e-9);

    // Rounded corners scale with the canvas.
    ToolOptions rounded = layout("Square \u00b7 1:1", 2048);
    rounded.cornerRadius = 40;
    EXPECT_DOUBLE_EQ(Geometry(448, 90, 2, rounded).cells[0].radius, 40 * s);

    // No layout for one image: the background only.
    EXPECT_TRUE(Geometry(448, 90, 1, layout("Square \u00b7 1:1", 2048)).cells.empty());
}

TEST(CollagePreviewGeometry, FitsOrFillsImagesAndChecksTheBackground) {
    const Rect tallCell{10, 0, 20, 40};
    // A 2:1 image whole in a tall cell, the background above and below.
    expectRect(Geometry::imageRect(200, 100, tallCell, "contain"), {10, 15, 20, 10});
    // Covering it: the sides are cut off.
    expectRect(Geometry::imageRect(200, 100, tallCell, "cover"), {-20, 0, 80, 40});

    const auto squares = Geometry::checkSquares(25, 20);
    // Three columns, two rows, the grey ones where x + y is even, starting
    // at the top-left.
    ASSERT_EQ(squares.size(), 3u);
    expectRect(squares[0], {0, 0, 10, 10});
    expectRect(squares[1], {20, 0, 10, 10});
    expectRect(squares[2], {10, 10, 10, 10});
    EXPECT_TRUE(Geometry::checkSquares(25, 0).empty());

    EXPECT_DOUBLE_EQ(Geometry::orderListHeight(1), 42);
    EXPECT_DOUBLE_EQ(Geometry::orderListHeight(3), 138);
    EXPECT_DOUBLE_EQ(Geometry::orderListHeight(4), 138);
}

TEST(CollagePreviewGeometry, CreateIsBlockedInOrder) {
    using Blocker = Geometry::Blocker;
    const struct {
        Geometry::Inputs inputs;
        std::optional<Blocker> blocker;
    } rows[] = {
        {{.loading = true, .images = 3, .previews = 0, .hasError = true, .invalid = true}, Blocker::loading},
        {{.loading = false, .images = 3, .previews = 2, .hasError = true, .invalid = true}, Blocker::previewsMissing},
        {{.loading = false, .images = 3, .previews = 3, .hasError = true, .invalid = true}, Blocker::error},
        {{.loading = false, .images = 1, .previews = 1, .hasError = false, .invalid = true}, Blocker::invalid},
        {{.loading = false, .images = 3, .previews = 3, .hasError = false, .invalid = false}, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(Geometry::createBlocker(row.inputs), row.blocker);
}

}  // namespace
}  // namespace tamarindle
