/*
 * Checks that a kept drawing is reused between paints and still looks like one painted directly.
 * Disc paints through KeptDrawing and counts how often its drawing code really runs; the test
 * renders it to an image, compares that with the same disc painted straight onto white, and then
 * reads the counter. State, size and palette are changed one after another, and each change must
 * cost exactly one new drawing.
 */
#include "app/shell/KeptDrawing.h"

#include <cstdlib>
#include <functional>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// A widget whose drawing is a disc in its palette's highlight, or in its
// text colour when `marked`, kept between paints.
class Disc : public QWidget {
public:
    Disc() { resize(60, 40); }
    bool marked = false;
    // Counts runs of the drawing code, not paint events; the gap between the two is what the test
    // measures.
    int drawings = 0;

    QImage shown() {
        QImage image(size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // Leaves out the DrawWindowBackground flag, so the white fill stays behind the disc as it
        // does in the directly painted image. Every call forces a paint.
        render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The braces pass the state the drawing depends on besides size and palette. A value the
        // lambda reads but that is not listed here could change without causing a new drawing.
        kept_.paint(*this, painter, {marked}, [this](QPainter& onPicture) {
            ++drawings;
            onPicture.setRenderHint(QPainter::Antialiasing);
            onPicture.setPen(Qt::NoPen);
            onPicture.setBrush(palette().color(marked ? QPalette::WindowText : QPalette::Highlight));
            onPicture.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        });
    }

private:
    KeptDrawing kept_;
};

TEST(KeptDrawing, DrawsAgainOnlyWhenSizeStateOrColoursChangeAndShowsTheDrawingAsItWouldBe) {
    Disc disc;
    QPalette colours = disc.palette();
    colours.setColor(QPalette::Highlight, QColor(200, 30, 40));
    colours.setColor(QPalette::WindowText, QColor(10, 90, 20));
    disc.setPalette(colours);

    // The same drawing made straight onto the page, antialiased edges included.
    const auto direct = [&](QColor fill) {
        QImage image(disc.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(QRect(QPoint(), disc.size())).adjusted(2, 2, -2, -2));
        painter.end();
        return image;
    };
    const auto closeTo = [](const QImage& a, const QImage& b) {
        // Without this check, pixel() could be asked for points outside the smaller image.
        if (a.size() != b.size()) return false;
        // Compares blue, green and red (shifts 0, 8 and 16) and allows a difference of 1 in 255,
        // since blending a kept picture onto the page may round differently from painting
        // directly. Alpha is not compared.
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                for (const int shift : {0, 8, 16})
                    if (std::abs(int(a.pixel(x, y) >> shift & 0xff) - int(b.pixel(x, y) >> shift & 0xff)) > 1)
                        return false;
        return true;
    };

    EXPECT_TRUE(closeTo(disc.shown(), direct(QColor(200, 30, 40))));
    disc.shown();
    disc.shown();
    EXPECT_EQ(disc.drawings, 1);

    struct Change {
        const char* what;
        std::function<void()> make;
        QColor expected;
    };
    // The changes add up. The disc stays marked after the first, so the size step still expects
    // the text colour, and the last step changes that same colour.
    const Change changes[] = {
        {"state", [&] { disc.marked = true; }, QColor(10, 90, 20)},
        {"size", [&] { disc.resize(80, 50); }, QColor(10, 90, 20)},
        {"colours",
         [&] {
             colours.setColor(QPalette::WindowText, QColor(30, 30, 160));
             disc.setPalette(colours);
         },
         QColor(30, 30, 160)},
    };
    int drawings = 1;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        EXPECT_TRUE(closeTo(disc.shown(), direct(change.expected)));
        disc.shown();
        // The second shown() must reuse the picture, so the count rises by one per change: 2, 3,
        // then 4.
        EXPECT_EQ(disc.drawings, ++drawings);
    }
}

}  // namespace
}  // namespace tamarindle
