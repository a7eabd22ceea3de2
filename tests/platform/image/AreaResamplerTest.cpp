/*
 * Gives small sample grids to reduceByArea and compares the results with averages worked out by
 * hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/image/AreaResampler.h"

namespace tamarindle::image {
namespace {

TEST(AreaResampler, AveragesTheAreaEachTargetPixelCovers) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> samples;
        std::uint32_t width, height;
        int components;
        std::uint32_t targetWidth, targetHeight;
        std::vector<std::uint8_t> expected;
    };
    // In "halves" the first target pixel is (0 + 100 + 10 + 30) / 4 = 35. From three pixels to
    // two, a target covers 1.5 source pixels, so the first is (0 + 90 × 0.5) / 1.5 = 30. Six
    // samples of 255 among nine give 170.
    const std::vector<Case> cases{
        {"halves", {0, 100, 200, 50, 10, 30, 20, 90}, 4, 2, 1, 2, 1, {35, 90}},
        {"a third of a pixel weighs a third", {0, 90, 180}, 3, 1, 1, 2, 1, {30, 150}},
        {"components stay apart", {0, 255, 100, 255, 200, 0, 50, 0}, 4, 1, 2, 2, 1, {50, 255, 125, 0}},
        {"rows too", {10, 20, 30, 40}, 1, 4, 1, 1, 2, {15, 35}},
        {"the same size copies", {1, 2, 3, 4, 5, 6}, 3, 2, 1, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"one pixel of all", {0, 0, 0, 255, 255, 255, 255, 255, 255}, 3, 3, 1, 1, 1, {170}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reduceByArea(c.samples, c.width, c.height, c.components, c.targetWidth, c.targetHeight), c.expected);
    }
}

}  // namespace
}  // namespace tamarindle::image
