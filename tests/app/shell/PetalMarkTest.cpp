/*
 * Tests the petal outline and the widget that draws five of them around a hub. The outline is
 * checked by its path elements, the widget by rendering it to an image and reading pixels. To know
 * which petal a pixel belongs to, a helper rebuilds the five turned outlines and looks for a point
 * that no later petal covers. That works only while the helper uses the same angles and drawing
 * order as the widget.
 */
#include "app/shell/PetalMark.h"

#include <cmath>

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <gtest/gtest.h>

#include "app/shell/PetalShape.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

TEST(PetalShape, TipStandsAboveTheCentreWhateverTheWidth) {
    // Both rectangles have a shorter side of 100, one across and one upright, so half of it, 50,
    // sets the reach in each case.
    const qreal reach = 330 * 50.0 / 340;  // about 48.5
    for (const QRectF rect : {QRectF(0, 0, 200, 100), QRectF(10, 20, 100, 200)}) {
        const QPainterPath petal = petalShape(rect);
        const QPointF centre = rect.center();
        EXPECT_EQ(QPointF(petal.elementAt(0)), centre);
        // The end of the first curve is the tip, and nothing rises above it.
        const QPointF tip = petal.elementAt(3);
        EXPECT_NEAR(tip.x(), centre.x(), 1e-9);
        EXPECT_NEAR(centre.y() - tip.y(), reach, 1e-9);
        EXPECT_NEAR(petal.boundingRect().top(), tip.y(), 1e-9);
        EXPECT_EQ(petal.fillRule(), Qt::WindingFill);
        // It leans to the right of its root.
        EXPECT_NEAR(petal.boundingRect().left(), centre.x(), 0.5);
    }
}

// Leaving out the flag for the window background keeps unpainted pixels transparent, which the
// test of the circle relies on.
QImage render(PetalMark& mark) {
    QImage image(mark.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A pixel centre well inside petal `index` (turned as drawn) and inside no
// petal drawn after it, away from the hub.
std::optional<QPoint> pointOnlyIn(int index, qreal spin, qreal size) {
    const QRectF square(0, 0, size, size);
    const QPointF centre = square.center();
    std::vector<QPainterPath> petals;
    // The petals stand 72 degrees apart. The transform applies its last step first: the centre
    // moves to the origin, the turn follows, then the centre moves back.
    for (int i = 0; i < 5; ++i)
        petals.push_back(QTransform()
                             .translate(centre.x(), centre.y())
                             .rotate(spin + 72.0 * i)
                             .translate(-centre.x(), -centre.y())
                             .map(petalShape(square)));
    // Petals with a higher index are drawn over this one, so a point inside any of them would show
    // their colour.
    const auto onlyIn = [&](QPointF p) {
        if (!petals[index].contains(p)) return false;
        for (int later = index + 1; later < 5; ++later)
            if (petals[later].contains(p)) return false;
        // For a size of 100 this is more than 9 pixels from the centre, well clear of the hub,
        // whose radius is about 4.5.
        return QLineF(p, centre).length() > size * 0.09;
    };
    for (int y = 1; y + 1 < size; ++y)
        for (int x = 1; x + 1 < size; ++x) {
            const QPointF p(x + 0.5, y + 0.5);
            bool clear = true;
            // The four corners, 2 pixels away each way, have to qualify too, which keeps the point
            // off smoothed edges.
            for (const QPointF offset : {QPointF(-2, -2), QPointF(2, -2), QPointF(-2, 2), QPointF(2, 2)})
                clear = clear && onlyIn(p + offset);
            if (clear && onlyIn(p)) return QPoint(x, y);
        }
    return std::nullopt;
}

TEST(PetalMark, DrawsFivePetalsInTheBrandColoursInsideItsCircle) {
    // The brand colours, as sRGB fractions.
    const QColor colours[] = {QColor::fromRgbF(1.0f, 0.64f, 0.48f), QColor::fromRgbF(1.0f, 0.37f, 0.45f),
                              QColor::fromRgbF(0.89f, 0.25f, 0.61f), QColor::fromRgbF(0.61f, 0.30f, 0.92f),
                              QColor::fromRgbF(0.36f, 0.42f, 0.95f)};
    // One upright position and one turned by an angle that is no multiple of 72, so a mark that
    // ignored its spin would fail.
    for (const qreal spin : {0.0, 37.0}) {
        SCOPED_TRACE(spin);
        PetalMark mark(100, spin);
        EXPECT_EQ(mark.size(), QSize(100, 100));
        EXPECT_EQ(mark.focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(mark.accessibleName().isEmpty());
        const QImage image = render(mark);
        test::saveScreenshot(image, QStringLiteral("petal-mark-spin-%1").arg(spin));

        int outside = 0;
        // Pixel centres lie at half coordinates. One more than 50 from the middle is outside the
        // circle and must be fully transparent.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (std::hypot(x + 0.5 - 50, y + 0.5 - 50) > 50 && qAlpha(image.pixel(x, y)) != 0) ++outside;
        EXPECT_EQ(outside, 0);

        // The white hub, 9 pixels across, on top of everything.
        int white = 0;
        // Counts the nearly white pixels along the middle row; a tolerance of 1 allows for
        // smoothed ends.
        for (int x = 40; x < 60; ++x) {
            const QColor c = image.pixelColor(x, 50);
            white += c.red() >= 245 && c.green() >= 245 && c.blue() >= 245;
        }
        EXPECT_NEAR(white, 9, 1);

        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const auto point = pointOnlyIn(i, spin, 100);
            ASSERT_TRUE(point);
            const QColor shown = image.pixelColor(*point);
            EXPECT_EQ(shown.alpha(), 255);
            // Just the hue is compared, in degrees, so shading within a petal may change its
            // brightness or saturation.
            EXPECT_NEAR(shown.hsvHueF() * 360, colours[i].hsvHueF() * 360, 3) << point->x() << "," << point->y();
        }
    }
}

// Turning leaves the size alone, and resizing keeps the spin of 200.
TEST(PetalMark, KeepsItsSquareWhenTurnedOrResized) {
    PetalMark mark(64);
    mark.setSpin(200);
    EXPECT_EQ(mark.size(), QSize(64, 64));
    mark.setMarkSize(128);
    EXPECT_EQ(mark.size(), QSize(128, 128));
    EXPECT_EQ(mark.spin(), 200);
    test::saveScreenshot(render(mark), QStringLiteral("petal-mark-128"));
}

}  // namespace
}  // namespace tamarindle
