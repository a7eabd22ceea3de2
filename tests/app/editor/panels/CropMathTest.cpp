#include <gtest/gtest.h>

#include "app/editor/panels/CropGeometry.h"
#include "app/editor/panels/CropMath.h"

namespace tamarindle {
namespace {

using CropMath::Axis;

void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_DOUBLE_EQ(actual.x, expected.x);
    EXPECT_DOUBLE_EQ(actual.y, expected.y);
    EXPECT_DOUBLE_EQ(actual.width, expected.width);
    EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

TEST(CropMath, PresetsGiveTheLargestCentredRectangleOfTheirRatio) {
    const struct {
        const char* name;
        double width, height;
        std::optional<Rect> rect;
    } rows[] = {
        {"Square \u00b7 1:1", 1600, 900, Rect{0.21875, 0, 0.5625, 1}},
        {"Portrait \u00b7 9:16", 1920, 1080, Rect{0.341796875, 0, 0.31640625, 1}},
        {"Landscape \u00b7 16:9", 1000, 1000, Rect{0, 0.21875, 1, 0.5625}},
        {"4:3", 1600, 1200, Rect{0, 0, 1, 1}},
        {"Freeform", 1600, 900, std::nullopt},
        {"Square \u00b7 1:1", 0, 0, std::nullopt},  // no picture
        {"Golden", 1600, 900, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto rect = CropMath::presetRect(row.name, row.width, row.height);
        ASSERT_EQ(rect.has_value(), row.rect.has_value());
        if (rect) expectRect(*rect, *row.rect);
    }
}

TEST(CropMath, PixelFieldsClampWhatIsTyped) {
    const Rect crop{0.25, 0.1, 0.5, 0.3};
    const struct {
        Axis axis;
        std::int64_t typed;
        Rect result;
    } rows[] = {
        {Axis::width, 900, {0.25, 0.1, 0.75, 0.3}},    // held to the right edge
        {Axis::width, 0, {0.25, 0.1, 0.001, 0.3}},     // one pixel
        {Axis::width, -40, {0.25, 0.1, 0.001, 0.3}},
        {Axis::height, 2000, {0.25, 0.1, 0.5, 0.9}},
        {Axis::x, 5000, {0.5, 0.1, 0.5, 0.3}},         // x = 1 − width
        {Axis::x, -3, {0, 0.1, 0.5, 0.3}},
        {Axis::y, 650, {0.25, 0.65, 0.5, 0.3}},
        {Axis::y, 900, {0.25, 0.7, 0.5, 0.3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        expectRect(CropMath::withPixels(row.axis, row.typed, crop, 1000, 1000), row.result);
    }
    // Without a picture the fields compute over one pixel.
    expectRect(CropMath::withPixels(Axis::width, 0, {0, 0, 1, 1}, 0, 0), {0, 0, 1, 1});
}

TEST(CropMath, ASliderSetsTheSizeAndPullsTheOriginBackAsFarAsNeeded) {
    expectRect(CropMath::withFraction(Axis::width, 1.0, {0.3, 0.2, 0.5, 0.5}), {0, 0.2, 1, 0.5});
    expectRect(CropMath::withFraction(Axis::width, 0.6, {0.3, 0.2, 0.5, 0.5}), {0.3, 0.2, 0.6, 0.5});
    expectRect(CropMath::withFraction(Axis::height, 0.9, {0.3, 0.2, 0.5, 0.5}), {0.3, 0.1, 0.5, 0.9});

    EXPECT_EQ(CropMath::wholePercent(0.999), 99);
    EXPECT_EQ(CropMath::wholePercent(0.57), 57);
    EXPECT_EQ(CropMath::wholePercent(0.29), 29);
    EXPECT_EQ(CropMath::wholePercent(0.01), 1);
    EXPECT_EQ(CropMath::wholePercent(1.0), 100);
}

// What the fields and the caption show: images rounded, videos cut to the
// even pixels the job uses.
TEST(CropMath, ShownPixelsRoundImagesAndCutVideosToEvenPixels) {
    using Pixels = CropMath::Pixels;
    const struct {
        bool video;
        Rect crop;
        double width, height;
        Pixels shown;
    } rows[] = {
        {false, {0.25, 0.1, 0.5, 0.3}, 1000, 1000, {250, 100, 500, 300}},
        // Halves away from zero; W and H are at least one pixel.
        {false, {0, 0, 0.5, 0.5}, 1001, 1001, {0, 0, 501, 501}},
        {false, {0, 0, 0.999, 1}, 1000, 1000, {0, 0, 999, 1000}},
        {false, {0.25, 0.1, 0.5, 0.3}, 0, 0, {0, 0, 1, 0}},
        {true, {0, 0, 0.5, 0.5}, 1279, 720, {0, 0, 638, 360}},
        {true, {0.1, 0.1, 639.0 / 1280, 0.5}, 1280, 720, {128, 72, 638, 360}},
        {true, {101.0 / 1280, 0, 0.5, 1}, 1280, 720, {100, 0, 640, 720}},
        {true, {0, 0, 1, 1}, 1279, 719, {0, 0, 1279, 719}},
        {true, {0.21875, 0, 0.5625, 1}, 640, 360, {140, 0, 360, 360}},
        // Under two pixels the job refuses the crop; it reads as for a
        // picture meanwhile.
        {true, {0, 0, 0.001, 0.5}, 1000, 500, {0, 0, 1, 250}},
    };
    for (const auto& row : rows) {
        const Pixels shown = CropMath::shownPixels(row.video, row.crop, row.width, row.height);
        EXPECT_EQ(shown, row.shown) << row.video << " " << row.crop.x << " " << row.crop.width << " " << row.width;
        EXPECT_EQ(shown[Axis::width], row.shown.width);
        EXPECT_EQ(shown[Axis::y], row.shown.y);
    }
}

TEST(CropGeometry, FitsThePictureCentredAndPlacesTheSelectionAndHandle) {
    // A wide picture in a tall view: empty bands above and below.
    const CropGeometry g(400, 400, 1600, 900);
    EXPECT_DOUBLE_EQ(g.scale(), 0.25);
    expectRect(g.picture(), {0, 87.5, 400, 225});
    expectRect(g.selection({0, 0, 1, 1}), g.picture());
    expectRect(g.selection({0.25, 0.2, 0.5, 0.4}), {100, 132.5, 200, 90});
    expectRect(g.handle({0.25, 0.2, 0.5, 0.4}), {276, 198.5, 24, 24});
    // A selection smaller than the handle: it still sits inside the corner.
    expectRect(g.handle({0, 0, 0.01, 0.01}), {-20, 65.75, 24, 24});
}

TEST(CropGeometry, DragsWorkFromTheStartAndStayInsideThePicture) {
    const CropGeometry g(400, 225, 1600, 900);  // 0.25 px per pixel, no bands
    const Rect start{0.25, 0.2, 0.5, 0.4};
    const struct {
        bool resize;
        double tx, ty;
        Rect result;
    } rows[] = {
        {false, 40, 45, {0.35, 0.4, 0.5, 0.4}},
        {false, 4000, 4000, {0.5, 0.6, 0.5, 0.4}},     // right and bottom edges
        {false, -4000, -4000, {0, 0, 0.5, 0.4}},       // left and top edges
        {true, 40, -45, {0.25, 0.2, 0.6, 0.2}},
        {true, -4000, -4000, {0.25, 0.2, 1.0 / 1600, 1.0 / 900}},  // one picture pixel
        {true, 4000, 4000, {0.25, 0.2, 0.75, 0.8}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.resize << " " << row.tx << "," << row.ty);
        const auto [first, second] =
            row.resize ? g.resized(start, start, row.tx, row.ty) : g.moved(start, start, row.tx, row.ty);
        expectRect(second, row.result);
        // The first write changes only x (or the width).
        EXPECT_DOUBLE_EQ(first.y, start.y);
        EXPECT_DOUBLE_EQ(first.height, start.height);
    }
    // A later change of the same drag ignores what earlier changes wrote.
    const Rect later = g.moved(start, {0.9, 0.9, 0.1, 0.1}, 0, 0).second;
    expectRect(later, {0.25, 0.2, 0.1, 0.1});
    // A selection narrower than a pixel's room to the edge fills that room.
    const Rect tiny{0.9999, 0.9999, 0.0001, 0.0001};
    const Rect corner = g.resized(tiny, tiny, -50, -50).second;
    EXPECT_NEAR(corner.width, 0.0001, 1e-12);
    EXPECT_NEAR(corner.height, 0.0001, 1e-12);

    EXPECT_FALSE(CropGeometry::passedThreshold(6, 7.9));
    EXPECT_TRUE(CropGeometry::passedThreshold(6, 8));
    EXPECT_TRUE(CropGeometry::passedThreshold(0, -10));
}

}  // namespace
}  // namespace tamarindle
