/*
 * Checks that symbol icons are painted in a single colour, either the palette's active window text
 * or the colour passed in, and that an unknown name gives a null icon. Each icon is rendered to an
 * image and reduced by paintedColors to its set of opaque colours, which has to equal a set of
 * one.
 */
#include "app/shell/SymbolIcon.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <gtest/gtest.h>

#include "app/shell/SettingsWindow.h"

namespace tamarindle {
namespace {

// The colours of the painted pixels, opaque ones only.
std::set<QRgb> paintedColors(const QImage& image) {
    std::set<QRgb> colors;
    // Edge pixels softened by antialiasing have an alpha below 255 and are skipped, since their
    // stored colour can be rounded and would add near duplicates.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) colors.insert(image.pixel(x, y) | 0xff000000);
    return colors;
}

TEST(SymbolIcon, DrawsTheSymbolInThePaletteOrTheGivenColour) {
    std::vector<std::string_view> names{"exclamationmark.triangle"};
    for (const SettingsTab tab : allSettingsTabs) names.push_back(settingsTabSymbol(tab));
    const QColor text = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    for (const auto name : names) {
        SCOPED_TRACE(std::string(name));
        const QIcon icon = symbolIcon(name);
        ASSERT_FALSE(icon.isNull());
        const QImage normal = icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(normal.size(), QSize(24, 24));
        EXPECT_EQ(paintedColors(normal), std::set<QRgb>{text.rgb()});
        const QImage orange = symbolIcon(name, QColor(0xd0, 0x6c, 0x00)).pixmap(QSize(48, 48)).toImage();
        EXPECT_EQ(paintedColors(orange.convertToFormat(QImage::Format_ARGB32)), std::set<QRgb>{qRgb(0xd0, 0x6c, 0x00)});
    }
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
}

}  // namespace
}  // namespace tamarindle
