// The tray icon's picture: idle, and the progress ring at the ends of its
// arc, at a tray's common size and on a doubled display; in a colour that
// reads on dark and light panels.

#include "app/gesture/StatusIcon.h"

#include <cmath>
#include <numbers>
#include <optional>

#include <QPainter>
#include <gtest/gtest.h>

#include "tests/BuildPaths.h"
#include "tests/support/Contrast.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

const QImage& base() {
    static const QImage picture =
        StatusIcon::loadBasePicture(std::filesystem::path(TAMARINDLE_SOURCE_DIR) / "resources" / "MenuBarIcon.svg");
    return picture;
}

// The pixel on the ring's centre line at the angle (degrees, counter-clockwise
// from three o'clock) of an icon drawn on the 18-unit grid.
QColor ringPixel(const QImage& image, double degrees) {
    const double radians = degrees * std::numbers::pi / 180, scale = image.width() / 18.0;
    const int x = static_cast<int>(std::floor((9 + 7.75 * std::cos(radians)) * scale));
    const int y = static_cast<int>(std::floor((9 - 7.75 * std::sin(radians)) * scale));
    return image.pixelColor(x, y);
}

const QColor kDarkPanel(0x20, 0x20, 0x20), kLightPanel(0xf0, 0xf0, 0xf0);

// Every look at 22 pixels on a doubled display, on a light and a dark panel.
void saveLooksSheet() {
    const std::vector<std::optional<double>> looks = {std::nullopt, 0.0, 0.5, 1.0, 1.7};
    constexpr int cell = 56, side = 22;
    QImage sheet(cell * static_cast<int>(looks.size()), cell * 2, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    const QColor panels[] = {kLightPanel, kDarkPanel};
    for (int row = 0; row < 2; ++row) {
        painter.fillRect(0, row * cell, sheet.width(), cell, panels[row]);
        for (std::size_t i = 0; i < looks.size(); ++i) {
            const QImage image = StatusIcon::image(base(), looks[i], StatusIcon::trayColour(), side, 2);
            const QPointF corner(static_cast<int>(i) * cell + (cell - side) / 2.0, row * cell + (cell - side) / 2.0);
            painter.drawImage(corner, image);
        }
    }
    painter.end();
    test::saveScreenshot(sheet.scaled(sheet.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                         "tray-icon-looks");
}

struct RingCase {
    std::optional<double> progress;
    // Angles on the arc, and angles where only the faint track is.
    std::vector<double> onArc, trackOnly;
};

TEST(StatusIcon, DrawsTheArcFromTheTopClockwise) {
    const QColor colour(200, 30, 40);
    const std::vector<RingCase> cases = {
        // At least 4 % shows: 14.4 degrees from the top.
        {0.0, {84}, {0, 180, -90}},
        {0.5, {80, 0, -80}, {180, 100}},
        {1.0, {80, 0, -90, 180, 100}, {}},
        // Beyond 1 the circle stays whole.
        {1.7, {80, 0, -90, 180, 100}, {}},
    };
    for (const qreal ratio : {1.0, 2.0}) {
        for (const RingCase& ring : cases) {
            SCOPED_TRACE(testing::Message() << "progress " << *ring.progress << " ratio " << ratio);
            const QImage image = StatusIcon::image(base(), ring.progress, colour, 22, ratio);
            ASSERT_EQ(image.width(), qRound(22 * ratio));
            for (const double angle : ring.onArc) {
                const QColor pixel = ringPixel(image, angle);
                EXPECT_GT(pixel.alpha(), 200) << angle;
                EXPECT_NEAR(pixel.red(), colour.red(), 12) << angle;
                EXPECT_NEAR(pixel.green(), colour.green(), 12) << angle;
            }
            for (const double angle : ring.trackOnly) {
                const int alpha = ringPixel(image, angle).alpha();
                EXPECT_GT(alpha, 25) << angle;
                EXPECT_LT(alpha, 120) << angle;
            }
        }
    }
    saveLooksSheet();
}

TEST(StatusIcon, IdleIsThePictureAloneSlightlyInset) {
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage image = StatusIcon::image(base(), std::nullopt, Qt::black, 22, ratio);
        const int last = image.width() - 1;
        // No ring: the corners and the ring's left and right are clear.
        for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            EXPECT_EQ(image.pixelColor(corner).alpha(), 0);
        int painted = 0;
        for (int y = 0; y <= last; ++y)
            for (int x = 0; x <= last; ++x) painted += image.pixelColor(x, y).alpha() > 128;
        // The petals cover a good part of the square.
        EXPECT_GT(painted, image.width() * image.height() / 4);
    }
}

// Trays do not say what they draw on: the icon keeps 3:1 on a dark and on a
// light panel, idle and with its ring, at a tray's sizes.
TEST(StatusIcon, ReadsOnDarkAndLightPanels) {
    for (const QColor& panel : {kDarkPanel, kLightPanel}) {
        for (const std::optional<double> progress : {std::optional<double>(), std::optional(0.5)}) {
            for (const int side : {16, 22, 32}) {
                QImage shown(side, side, QImage::Format_RGB32);
                shown.fill(panel);
                QPainter(&shown).drawImage(0, 0, StatusIcon::image(base(), progress, StatusIcon::trayColour(), side));
                const QColor ink = test::inkOn(shown, shown.rect(), panel);
                ASSERT_TRUE(ink.isValid());
                EXPECT_GE(test::contrastRatio(ink, panel), 3.0)
                    << panel.name().toStdString() << " " << side << " ink " << ink.name().toStdString();
            }
        }
    }
}

// A tray takes the size it draws at: the icon offers every tray size and
// draws each size it is asked for as the picture of that size, on a plain
// and on a doubled display, not another size scaled.
TEST(StatusIcon, OneIconCarriesEveryTraySizeAndDrawsTheSizeAskedFor) {
    const QIcon icon = StatusIcon::icon(base(), 0.3, Qt::black);
    QList<QSize> sizes;
    for (const int side : StatusIcon::sizes) sizes.append(QSize(side, side));
    EXPECT_EQ(icon.availableSizes(), sizes);
    EXPECT_FALSE(icon.isNull());
    for (const int side : {16, 20, 22, 48, 64}) {
        SCOPED_TRACE(side);
        const QImage expected = StatusIcon::image(base(), 0.3, Qt::black, side);
        EXPECT_EQ(icon.pixmap(side).toImage().convertToFormat(expected.format()), expected);
        // Asked twice, drawn alike.
        EXPECT_EQ(icon.pixmap(side).toImage().convertToFormat(expected.format()), expected);
        const QImage doubled = StatusIcon::image(base(), 0.3, Qt::black, side, 2);
        const QPixmap sharp = icon.pixmap(QSize(side, side), 2);
        EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(side, side));
        EXPECT_EQ(sharp.toImage().convertToFormat(doubled.format()), doubled);
    }
    // Painted into a tray's own square, as an embedded tray icon is.
    QImage painted(24, 24, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        icon.paint(&painter, painted.rect());
    }
    EXPECT_EQ(painted, StatusIcon::image(base(), 0.3, Qt::black, 24));
}

}  // namespace
}  // namespace tamarindle
