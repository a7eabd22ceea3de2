/*
 * Checks that a symbol is drawn in one colour at its size times the pixel ratio, and that an
 * unknown name gives a transparent image.
 */
#include "app/shell/SymbolImage.h"

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(SymbolImage, DrawsTheSymbolInOneColourAtThePixelRatio) {
    const QColor colour(200, 30, 90);
    // 18 at a ratio of 2 makes 36 by 36 pixels.
    const QImage image = symbolImage("photo", 18, colour, 2);
    EXPECT_EQ(image.size(), QSize(36, 36));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = QColor::fromRgba(image.pixel(x, y));
            if (p.alpha() < 255) continue;
            ++drawn;
            EXPECT_EQ(p.rgb(), colour.rgb());
        }
    // A blank image would skip every colour comparison above and still pass.
    EXPECT_GT(drawn, 50);

    const QImage unknown = symbolImage("no.such.symbol", 18, colour);
    EXPECT_EQ(unknown.size(), QSize(18, 18));
    EXPECT_EQ(unknown.pixel(9, 9), 0u);
}

}  // namespace
}  // namespace tamarindle
