/*
 * Renders the petal wheel offscreen and checks single pixels of the result, saving screenshots for
 * a person to look at on the way. Each test builds a wheel from a list of actions, may change its
 * model, palette, appearance or clock afterwards, and then takes a fresh image, since an image
 * taken earlier does not follow later changes. Sample points come either from the petal layout or
 * from fixed offsets to the centre, (182, 182) in a 364 by 364 view. Colours are compared within
 * tolerances, and time moves only when a test advances the fake clock.
 */
#include "app/gesture/WheelView.h"

#include <cmath>

#include <QFileIconProvider>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <gtest/gtest.h>

#include "app/gesture/WheelGeometry.h"
#include "app/gesture/WheelModel.h"
#include "app/shell/Brand.h"
#include "tests/app/gesture/GestureFakes.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

std::vector<WheelAction> conversions(std::initializer_list<FileFormat::Value> targets) {
    std::vector<WheelAction> actions;
    for (const auto target : targets) actions.push_back(WheelAction::convert(FileFormat(target)));
    return actions;
}

// The order matters: an action's place is its petal index, and the highlight tests take the first
// six, then the first four.
const std::vector<WheelAction> kEight = conversions({FileFormat::jpg, FileFormat::png, FileFormat::webp,
                                                     FileFormat::heic, FileFormat::avif, FileFormat::bmp,
                                                     FileFormat::tiff, FileFormat::pdf});

// A wheel drawn offscreen, settled: no animation is under way.
struct Drawn {
    explicit Drawn(std::vector<WheelAction> actions, std::optional<int> highlighted = std::nullopt, int files = 1,
                   bool tools = false)
        : view(model, clock) {
        model.setActions(std::move(actions));
        model.setTools(tools);
        model.setFileCount(files);
        model.setFileIcon(QFileIconProvider().icon(QFileIconProvider::File));
        model.setHighlighted(highlighted);
        // No animation is passed, so the wheel is fully open at once and can be sampled without
        // advancing the clock.
        model.setPresented(true);
        view.resize(364, 364);
    }

    QImage image() {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would otherwise fill the
        // corners that the tests expect to be clear.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // QImage::pixel returns premultiplied values as stored, so translucent colours would read
        // too dark without this conversion.
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    // The wheel as a person sees it, over a plain desktop.
    void save(const QString& name, const QColor& desktop = QColor(0x3d, 0x84, 0x8f)) {
        QImage shot(440, 440, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&shot);
        QLinearGradient background(0, 0, 0, shot.height());
        background.setColorAt(0, desktop.lighter(125));
        background.setColorAt(1, desktop);
        painter.fillRect(shot.rect(), background);
        // The offset centres the wheel: (440 - 364) / 2 = 38.
        painter.drawImage(QPoint(38, 38), image());
        painter.end();
        test::saveScreenshot(shot, name);
    }

    // The view is built from the clock and the model, so both must be declared before it; they are
    // then also destroyed after it.
    test::FakeClock clock;
    WheelModel model;
    WheelView view;
};

// Maps a petal's middle angle and a distance from the centre to image coordinates. Sine is
// subtracted because y grows downwards: a middle of a quarter turn at radius 72 gives (182, 110).
// The angles are dereferenced unchecked, so the index must be below the number of petals.
QPointF at(std::size_t petals, int index, double radius) {
    const auto angles = wheelGeometry::layout(petals).petalAngles(index);
    const double middle = (angles->start + angles->end) / 2;
    return QPointF(182 + radius * std::cos(middle), 182 - radius * std::sin(middle));
}

// Whether a pixel is the petal colour's gradient: each channel between the
// colour and its lighter top, give or take a little.
bool inGradientOf(QRgb pixel, const QColor& colour) {
    const QColor top = colour.lighter(115);
    const QColor p = QColor::fromRgba(pixel);
    // The bounds may come in either order. A channel running from 100 to 115 accepts 94 to 121.
    const auto between = [](int v, int a, int b) { return v >= std::min(a, b) - 6 && v <= std::max(a, b) + 6; };
    return qAlpha(pixel) > 250 && between(p.red(), colour.red(), top.red()) &&
           between(p.green(), colour.green(), top.green()) && between(p.blue(), colour.blue(), top.blue());
}

TEST(WheelView, DrawsEightAndNineActionsForAPerson) {
    Drawn eight(kEight, std::nullopt, 2);
    eight.save(QStringLiteral("wheel-8-actions"));
    auto nine = kEight;
    nine.push_back(WheelAction::convert(FileFormat::gif));
    Drawn drawn(nine, 3, 3);
    drawn.save(QStringLiteral("wheel-9-actions-highlight-3"));
    Drawn tools(WheelAction::toolActions({FileFormat::png, FileFormat::png}), 1, 2, true);
    tools.save(QStringLiteral("wheel-tools"));
    // Petals are light and the hub and ring shown: the disc is drawn.
    const QImage image = drawn.image();
    EXPECT_GT(qAlpha(image.pixel(182, 182)), 200);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << "the window’s corners stay clear";
}

TEST(WheelView, ANoticeDimsThePetalsAndStandsOverTheMiddle) {
    Drawn plain(kEight);
    Drawn noticed(kEight);
    noticed.model.setNotice(QStringLiteral("Files only offers to move files. Hold Ctrl instead."));
    noticed.save(QStringLiteral("wheel-move-only-notice"));
    const QImage before = plain.image();
    const QImage after = noticed.image();
    // The darkest ink of the top petal's label, well above the plate.
    const auto darkest = [](const QImage& image) {
        int gray = 255;
        // The box spans x 160 to 204 and y 62 to 99. It has to stay on the drawn disc, because a
        // fully transparent pixel reads as gray 0 and would win as the darkest.
        for (int y = 62; y < 100; ++y)
            for (int x = 160; x < 205; ++x) gray = std::min(gray, qGray(image.pixel(x, y)));
        return gray;
    };
    EXPECT_GT(darkest(after), darkest(before) + 60) << "the petals show only faintly";
    EXPECT_EQ(qAlpha(after.pixel(2, 2)), 0);
    // The hub gives way to the plate: no caption below it.
    EXPECT_NE(before.pixel(182, 182), after.pixel(182, 182));
}

TEST(WheelView, LightsTheHighlightedPetalInItsColourAndGrowsIt) {
    const auto six = std::vector<WheelAction>(kEight.begin(), kEight.begin() + 6);
    Drawn drawn(six, 5);
    drawn.save(QStringLiteral("wheel-6-actions-highlight-5"));
    const QImage image = drawn.image();
    // Petal 5 of 6 takes the first colour (5 modulo 5).
    const QColor first = Brand::petalColors()[0];
    EXPECT_TRUE(inGradientOf(image.pixel(at(6, 5, 72).toPoint()), first));
    EXPECT_TRUE(inGradientOf(image.pixel(at(6, 5, 138).toPoint()), first));
    for (int idle = 0; idle < 5; ++idle) {
        const QColor p = QColor::fromRgba(image.pixel(at(6, idle, 72).toPoint()));
        // Idle petals are told from lit ones by low saturation, so the check does not depend on
        // their exact shade.
        EXPECT_LT(p.hsvSaturation(), 40) << "petal " << idle << " is not lit";
    }
    // Grown by 1.045 about the centre: its edge lies beyond the outer radius.
    EXPECT_TRUE(inGradientOf(image.pixel(at(6, 5, 149).toPoint()), first));

    drawn.view.setAppearance({.reduceMotion = true});
    EXPECT_FALSE(inGradientOf(drawn.image().pixel(at(6, 5, 149).toPoint()), first)) << "no growth";

    // The highlight was last set to 5, while four actions leave only petals 0 to 3.
    drawn.model.setActions(std::vector<WheelAction>(six.begin(), six.begin() + 4));
    const QImage fewer = drawn.image();
    for (int petal = 0; petal < 4; ++petal)
        EXPECT_LT(QColor::fromRgba(fewer.pixel(at(4, petal, 72).toPoint())).hsvSaturation(), 40)
            << "a highlight beyond the actions lights nothing";
}

TEST(WheelView, ASingleActionIsOnePetalAllRoundWithItsLabelAbove) {
    Drawn drawn({WheelAction::tool(ToolKind::readQRCode)}, 0);
    drawn.save(QStringLiteral("wheel-1-action"));
    const QImage image = drawn.image();
    const QColor first = Brand::petalColors()[0];
    EXPECT_TRUE(inGradientOf(image.pixel(182 + 100, 182), first));
    EXPECT_TRUE(inGradientOf(image.pixel(182 - 100, 182), first));
    EXPECT_FALSE(inGradientOf(image.pixel(182, 182 + 100), first)) << "the gap is straight down";
    // White label pixels around 103 points above the centre, none below.
    const auto whiteAround = [&](QPoint centre) {
        int white = 0;
        // Counts over a box of 61 by 41 pixels, 2501 in all, so the label need not sit on an exact
        // spot.
        for (int y = centre.y() - 20; y <= centre.y() + 20; ++y)
            for (int x = centre.x() - 30; x <= centre.x() + 30; ++x)
                white += QColor::fromRgba(image.pixel(x, y)).lightness() > 245;
        return white;
    };
    EXPECT_GT(whiteAround(QPoint(182, 182 - 103)), 20);
    EXPECT_EQ(whiteAround(QPoint(182, 182 + 110)), 0);
}

TEST(WheelView, TheBadgeCountsFilesInTheUsersLocale) {
    // A default-constructed QLocale takes the current default, so this must come before setDefault
    // to have something to restore.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Drawn thousand(kEight, std::nullopt, 1000);
    thousand.save(QStringLiteral("wheel-badge-1000-de"));
    const QImage many = thousand.image();
    Drawn two(kEight, std::nullopt, 2);
    const QImage few = two.image();
    Drawn one(kEight, std::nullopt, 1);
    const QImage single = one.image();
    // The default locale is shared by the whole process. It is put back only after all three
    // wheels are rendered, and before the checks, so later tests are not left with German.
    QLocale::setDefault(previous);

    // The badge sits 33.28 points right of and above the hub's centre, on
    // the accent colour.
    const QColor accent = thousand.view.palette().color(QPalette::Highlight);
    // Walks right from the centre along row 149 and counts the accent-coloured pixels, not the
    // distance between the badge's edges. No petal is highlighted in these wheels, and the
    // saturation bound drops near-gray pixels, whose hue means little.
    const auto badgeWidth = [&](const QImage& image) {
        int width = 0;
        for (int x = 182; x < 300; ++x) {
            const QColor p = QColor::fromRgba(image.pixel(x, 182 - 33));
            width += std::abs(p.hue() - accent.hue()) < 10 && p.hsvSaturation() > 100;
        }
        return width;
    };
    EXPECT_EQ(badgeWidth(single), 0) << "one file: no badge";
    EXPECT_GT(badgeWidth(few), 10);
    EXPECT_GT(badgeWidth(many), badgeWidth(few) + 15) << "\"1.000\" is wider than \"2\"";
    // Confirms that Qt's own German data groups thousands with a dot, which the text in the width
    // check above assumes.
    EXPECT_EQ(QLocale(QLocale::German, QLocale::Germany).toString(1000), QStringLiteral("1.000"));
}

TEST(WheelView, DarkModeDrawsOnADarkDisc) {
    Drawn drawn(kEight, 2, 2);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2d, 0x31));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    drawn.view.setPalette(dark);
    drawn.view.setAppearance({.dark = true});
    drawn.save(QStringLiteral("wheel-dark"), QColor(0x24, 0x3b, 0x55));
    const QImage image = drawn.image();
    EXPECT_LT(QColor::fromRgba(image.pixel(182, 182 - 40)).lightness(), 110);
    // Idle petals are lighter than the disc between them.
    const QColor petal = QColor::fromRgba(image.pixel(at(8, 5, 72).toPoint()));
    // This point is about 151 from the centre, just inside the disc's radius of 156 (half of 312).
    const QColor ring = QColor::fromRgba(image.pixel(182 - 150, 182 + 20));
    EXPECT_GT(petal.lightness(), ring.lightness());
}

TEST(WheelView, OpensFromSmallTurnedAndClearAlongItsAnimation) {
    Drawn drawn(kEight);
    drawn.model.setPresented(false);
    // QImage equality also compares size and format, so the blank image has to match what image()
    // returns in both.
    EXPECT_EQ(drawn.image(), [] {
        QImage clear(364, 364, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        return clear;
    }()) << "closed, nothing is drawn";

    drawn.model.setPresented(true, WheelAnimation::easeOut(0.12));
    EXPECT_TRUE(drawn.view.isAnimating());
    // A third of the 120 ms opening has passed; the later 100 ms brings it to 140 ms, beyond the
    // end.
    drawn.clock.advance(std::chrono::milliseconds(40));
    const QImage opening = drawn.image();
    // Partly open: smaller than the 312-point disc and translucent.
    EXPECT_LT(qAlpha(opening.pixel(182, 182 - 150)), 30);
    EXPECT_GT(qAlpha(opening.pixel(182, 182)), 0);
    EXPECT_LT(qAlpha(opening.pixel(182, 182)), 250);
    drawn.clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(drawn.view.isAnimating());
    EXPECT_GT(qAlpha(drawn.image().pixel(182, 182 - 150)), 200);
}

}  // namespace
}  // namespace tamarindle
