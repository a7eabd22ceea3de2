/*
 * Draws the wheel from the model's state and a set of values that change with time. The model's
 * signals reach the follow functions, which give those values new targets and start a frame timer;
 * each timeout asks for a repaint, and the timer stops once no value moves. paintEvent reads the
 * clock once, then draws the disc, the petals and either the notice or the hub, all from that one
 * moment. Blurred shapes are costly, so they are kept until the pixel ratio changes. highlight_
 * must hold one value per action, since painting indexes it by petal.
 */
#include "app/gesture/WheelView.h"

#include <algorithm>
#include <cmath>

#include <QLocale>
#include <QPainter>
#include <QTextLayout>

#include "app/gesture/WheelGeometry.h"
#include "app/gesture/WheelModel.h"
#include "app/shell/Brand.h"
#include "app/shell/PetalSector.h"
#include "app/shell/SymbolImage.h"

namespace tamarindle {

namespace {

// About 60 frames a second, and only while something moves.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
constexpr double kLabelRadius = 103;  // halfway between the radii 60 and 146
// The notice's plate, and how much of the petals shows through beside it.
constexpr double kNoticeWidth = 224;
// Taken off both sides of the plate, which leaves 224 - 28 = 196 points for the text.
constexpr double kNoticePadding = 14;
// A factor on the wheel's own opacity, so dimmed petals still fade in and out with the rest.
constexpr double kDimmedPetals = 0.3;
const QColor kWarning(0xd0, 0x6c, 0x00);

// Replaces the colour's alpha instead of multiplying it, so an alpha the colour had before is
// lost.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// A font of the widget's family at a size given in screen points (pixels at
// a ratio of 1), which QFont takes only as typographic points.
QFont sizedFont(const QWidget& widget, double pixels, QFont::Weight weight) {
    QFont font = widget.font();
    // A typographic point is 1/72 inch: at 96 dots per inch, 11.5 pixels become 8.625 points.
    font.setPointSizeF(pixels * 72.0 / widget.logicalDpiY());
    font.setWeight(weight);
    return font;
}

// Three passes of a box blur over every channel, each `radius` pixels to
// either side: close to a Gaussian blur, and plenty for soft shadows.
void boxBlur(QImage& image, int radius) {
    // A radius of 0 would average each pixel with itself alone, so the image is left as it is.
    if (radius < 1) return;
    const int w = image.width();
    const int h = image.height();
    // One scratch line, long enough for a row or a column. Each pass writes its result over the
    // pixels that the sliding window has yet to subtract, so it must read them from a copy.
    std::vector<std::uint32_t> line(static_cast<std::size_t>(std::max(w, h)));
    const auto pass = [&](int length, int lines, auto&& pixelAt) {
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = pixelAt(l, i);
            int sum[4] = {0, 0, 0, 0};
            const auto add = [&](int i, int sign) {
                // Pixels beyond the edge count as transparent, while the divisor stays the full
                // window. A shape that reaches the border therefore fades there.
                if (i < 0 || i >= length) return;
                const std::uint32_t p = line[static_cast<std::size_t>(i)];
                // Sums each of the four bytes on its own. This works because the image is
                // premultiplied: transparent pixels add no colour to the average.
                for (int c = 0; c < 4; ++c) sum[c] += sign * static_cast<int>((p >> (8 * c)) & 0xff);
            };
            // Fills the window except for its last pixel, which the first turn of the loop below
            // adds. With radius 2 it starts with -2 to 1, adds 2 for pixel 0, divides by 5, then
            // drops -2 before moving on.
            for (int i = -radius; i < radius; ++i) add(i, 1);
            const int window = 2 * radius + 1;
            for (int i = 0; i < length; ++i) {
                add(i + radius, 1);
                std::uint32_t out = 0;
                // A sum is at most 255 times the window, so the quotient fits its byte and cannot
                // spill into the next channel.
                for (int c = 0; c < 4; ++c) out |= static_cast<std::uint32_t>(sum[c] / window) << (8 * c);
                pixelAt(l, i) = out;
                add(i - radius, -1);
            }
        }
    };
    // A box blur splits into rows and columns, so the cost per pixel does not grow with the
    // radius.
    for (int round = 0; round < 3; ++round) {
        pass(w, h, [&](int y, int x) -> std::uint32_t& {
            return reinterpret_cast<std::uint32_t*>(image.scanLine(y))[x];
        });
        // Here a line is a column, so the line number is x and the position along it is y.
        pass(h, w, [&](int x, int y) -> std::uint32_t& {
            return reinterpret_cast<std::uint32_t*>(image.scanLine(y))[x];
        });
    }
}

// The shape filled in one colour, softened like a shadow of that blur
// radius in points (a standard deviation of about half of it).
QImage softShape(const QPainterPath& shape, const QColor& colour, QSize size, qreal ratio, double radius) {
    // Sized in device pixels but with no pixel ratio set on the image, so callers must draw it
    // into a rectangle given in points.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // Lives in its own block so that painting has ended before the blur writes to the pixels
        // directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        painter.fillPath(shape, colour);
    }
    // Three box passes of r pixels to either side have a standard deviation close to r. A radius
    // of 18 gives r = 9 at a ratio of 1 and r = 18 at a ratio of 2.
    boxBlur(image, static_cast<int>(std::lround(radius / 2 * ratio)));
    return image;
}

// Blends alpha along with the colour: t = 0 gives a, t = 1 gives b, and an alpha of 0.85 going to
// 1 is 0.925 halfway. t has to stay within 0 and 1.
QColor mixed(const QColor& a, const QColor& b, double t) {
    const auto mix = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

// The lines together with the font they were broken for. That font can be smaller than the one
// asked for, so measuring and drawing must both use it.
struct TitleLines {
    QFont font;
    QStringList lines;
};

// The title in at most two centred lines of the width: at its size, else
// shrunk down to 0.8 of it, else cut short with an ellipsis.
TitleLines layoutTitle(const QString& text, const QFont& base, double width) {
    const auto wrap = [&](const QFont& font, QTextOption::WrapMode mode, bool& fits) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(mode);
        layout.setTextOption(option);
        QStringList lines;
        fits = true;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the line's text range is read, since it decides how
            // many characters the line takes.
            line.setLineWidth(width);
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
            // With word wrap, a single word wider than the line is not broken but sticks out,
            // which only the natural width reveals. The 0.01 absorbs rounding.
            fits = fits && line.naturalTextWidth() <= width + 0.01;
        }
        layout.endLayout();
        fits = fits && lines.size() <= 2;
        return lines;
    };
    // The largest size that fits wins: a base of 10 points is tried at 10, 9 and 8.
    for (const double factor : {1.0, 0.9, 0.8}) {
        QFont font = base;
        font.setPointSizeF(base.pointSizeF() * factor);
        bool fits = false;
        const QStringList lines = wrap(font, QTextOption::WordWrap, fits);
        if (fits) return {font, lines};
    }
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.8);
    bool fits = false;
    // At the smallest size words may now be broken anywhere. The number of lines decides what
    // follows, so the value of fits is not looked at.
    QStringList lines = wrap(font, QTextOption::WrapAtWordBoundaryOrAnywhere, fits);
    if (lines.size() > 2) {
        // Joins all that follows the first line, so the ellipsis cuts the whole remainder and not
        // just the second line.
        const QString rest = QStringList(lines.mid(1)).join(QLatin1Char(' '));
        lines = QStringList{lines[0], QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width)};
    }
    return {font, lines};
}

}  // namespace

WheelView::WheelView(WheelModel& model, Clock& clock, QWidget* parent)
    : QWidget(parent), model_(model), clock_(clock) {
    // Mouse events pass through to the widget below, as this one only draws.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    frames_.setInterval(kFrameInterval);
    // Coarse timers may be off by some percent of their interval, which would show as uneven
    // movement.
    frames_.setTimerType(Qt::PreciseTimer);
    // Asks for the repaint before checking for the end, so the timeout that finds everything at
    // rest still gets the final state drawn.
    connect(&frames_, &QTimer::timeout, this, [this] {
        update();
        if (!isAnimating()) frames_.stop();
    });
    connect(&model_, &WheelModel::presentedChanged, this, &WheelView::followPresented);
    connect(&model_, &WheelModel::highlightedChanged, this, &WheelView::followHighlight);
    connect(&model_, &WheelModel::actionsChanged, this, &WheelView::followActions);
    // These changes have no animation, so one repaint is enough.
    for (auto signal : {&WheelModel::toolsChanged, &WheelModel::fileIconChanged, &WheelModel::fileCountChanged,
                        &WheelModel::noticeChanged})
        connect(&model_, signal, this, qOverload<>(&QWidget::update));
    // Starts at the model's current state, so a view made for an open wheel does not play the
    // opening.
    presented_ = AnimatedValue(model_.isPresented() ? 1 : 0);
    followActions();
}

void WheelView::setAppearance(const WheelAppearance& appearance) {
    // Neither the glows nor the ring's shadow depend on the appearance, so a change needs a
    // repaint but no new blurring.
    if (appearance == appearance_) return;
    appearance_ = appearance;
    update();
}

QString WheelView::petalTitle(WheelAction action) {
    if (const auto format = action.format()) return QString::fromStdString(format->displayName());
    // An action without a format must carry a tool kind, which is used here unchecked. The title's
    // size is passed along, so its bytes need no terminating null.
    const auto title = action.toolKind()->title();
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

bool WheelView::isAnimating() const {
    // One reading of the clock serves all values, so they are judged at the same moment.
    const auto now = clock_.now();
    if (presented_.isMoving(now)) return true;
    return std::any_of(highlight_.begin(), highlight_.end(), [now](const AnimatedValue& v) { return v.isMoving(now); });
}

void WheelView::animate() {
    update();
    // Starting a running QTimer would restart its interval, and a quick series of changes could
    // then keep putting off the next frame.
    if (isAnimating() && !frames_.isActive()) frames_.start();
}

void WheelView::followPresented() {
    presented_.animateTo(model_.isPresented() ? 1 : 0, model_.presentedAnimation(), clock_.now());
    animate();
}

void WheelView::followHighlight() {
    const auto now = clock_.now();
    const auto highlighted = model_.highlighted();
    for (std::size_t i = 0; i < highlight_.size(); ++i) {
        const double target = highlighted == static_cast<int>(i) ? 1 : 0;
        // Petals whose target stays the same are left alone, so their running animation is not
        // started anew. When the files move from petal 2 to petal 3, only those two are set going.
        if (highlight_[i].target() != target) highlight_[i].animateTo(target, model_.highlightAnimation(), now);
    }
    animate();
}

void WheelView::followActions() {
    const auto highlighted = model_.highlighted();
    // An index may now stand for another action, so the old values are dropped and the new ones
    // start at their end state, without animation. This also keeps the list as long as the
    // actions, which paintEvent relies on.
    highlight_.clear();
    for (std::size_t i = 0; i < model_.actions().size(); ++i)
        highlight_.emplace_back(highlighted == static_cast<int>(i) ? 1 : 0);
    update();
}

const QImage& WheelView::ringShadow() {
    // A null image means not made yet; paintEvent sets it back to null when the pixel ratio
    // changes.
    if (ringShadow_.isNull()) {
        QPainterPath disc;
        const double radius = wheelGeometry::ringDiameter / 2;
        // 8 points down.
        disc.addEllipse(QRectF(rect()).center() + QPointF(0, 8), radius, radius);
        // Blurred in full black; paintRing makes it faint when drawing it.
        ringShadow_ = softShape(disc, Qt::black, size(), devicePixelRatioF(), 18);
    }
    return ringShadow_;
}

const QImage& WheelView::glow(int index, const QRectF& bounds) {
    const std::size_t count = model_.actions().size();
    // Joins the petal count and the index into one key, since the count shapes every petal: petal
    // 3 of 8 is 8 * 256 + 3 = 2051. Keys stay distinct while the index is below 256.
    const std::size_t key = count * 256 + static_cast<std::size_t>(index);
    auto found = glows_.find(key);
    if (found == glows_.end()) {
        const auto& colours = Brand::petalColors();
        const QPainterPath petal = PetalSector(wheelGeometry::layout(count), index).path(bounds);
        found = glows_
                    .emplace(key, softShape(petal, colours[static_cast<std::size_t>(index) % colours.size()], size(),
                                            devicePixelRatioF(), 10))
                    .first;
    }
    return found->second;
}

void WheelView::paintEvent(QPaintEvent*) {
    // The ratio changes when the window moves to a screen of another scale. cachedRatio_ starts at
    // 0, so the first paint comes through here as well.
    if (devicePixelRatioF() != cachedRatio_) {
        cachedRatio_ = devicePixelRatioF();
        glows_.clear();
        ringShadow_ = QImage();
    }
    const auto now = clock_.now();
    const double shown = presented_.valueAt(now);
    // Only the opacity is clamped. Size and turn below use the raw value, so an animation that
    // runs past 1 shows as movement.
    const double opacity = std::clamp(shown, 0.0, 1.0);
    // While the wheel is not presented, its window can be mapped with nothing drawn in it.
    if (opacity <= 0) return;

    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const QRectF bounds(rect());
    const QPointF centre = bounds.center();
    painter.setOpacity(opacity);
    // Closed, the wheel is smaller and turned back counter-clockwise.
    if (!appearance_.reduceMotion) {
        // At 0 the wheel has 0.82 of its size and is turned by -28 degrees, halfway 0.91 and -14,
        // and at 1 it is upright at full size. With reduced motion it only fades.
        const double scale = 0.82 + 0.18 * shown;
        painter.translate(centre);
        painter.rotate(-28 * (1 - shown));
        painter.scale(scale, scale);
        painter.translate(-centre);
    }
    paintRing(painter, centre);

    const std::size_t count = model_.actions().size();
    std::vector<int> order;
    for (std::size_t i = 0; i < count; ++i) order.push_back(static_cast<int>(i));
    // Lit petals last, so their glow lies over their neighbours.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // True only for an unlit petal before a lit one; the stable sort keeps the index order
        // otherwise. Of five petals with 1 lit and 3 still fading, the order is 0, 2, 4, 1, 3.
        return highlight_[static_cast<std::size_t>(a)].valueAt(now) == 0 &&
               highlight_[static_cast<std::size_t>(b)].valueAt(now) != 0;
    });
    const bool notice = !model_.notice().isEmpty();
    const double petals = notice ? opacity * kDimmedPetals : opacity;
    for (const int i : order)
        paintPetal(painter, bounds, i, highlight_[static_cast<std::size_t>(i)].valueAt(now), petals);
    // The plate takes the hub's place. paintPetal restores the painter, so both are drawn at the
    // wheel's opacity and not at the dimmed one.
    if (notice) {
        paintNotice(painter, centre);
        return;
    }
    paintHub(painter, centre);
}

void WheelView::paintNotice(QPainter& painter, const QPointF& centre) {
    const double width = kNoticeWidth - 2 * kNoticePadding;
    const QFont font = sizedFont(*this, 12.5, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // The height of 1000 is just ample room to wrap in. Font, width and flags match those of
    // drawText below, so the plate fits the text.
    const QRectF text = metrics.boundingRect(QRectF(0, 0, width, 1000), Qt::AlignHCenter | Qt::TextWordWrap,
                                             model_.notice());
    const double symbol = 20;
    // From top to bottom: padding, symbol, a gap of 6, text, padding. Text 32 points high gives 14
    // + 20 + 6 + 32 + 14 = 86.
    const double height = kNoticePadding + symbol + 6 + text.height() + kNoticePadding;
    const QRectF plate(centre.x() - kNoticeWidth / 2, centre.y() - height / 2, kNoticeWidth, height);

    const QColor window = palette().color(QPalette::Window);
    const QColor primary = palette().color(QPalette::WindowText);
    QPainterPath shape;
    shape.addRoundedRect(plate, 16, 16);
    painter.fillPath(shape, appearance_.reduceTransparency ? window : withAlpha(window, 0.96));
    painter.strokePath(shape, QPen(withAlpha(primary, appearance_.increasedContrast ? 0.5 : 0.15), 0.75));
    painter.drawImage(QRectF(centre.x() - symbol / 2, plate.top() + kNoticePadding, symbol, symbol),
                      symbolImage("exclamationmark.triangle", symbol, kWarning, devicePixelRatioF()));
    painter.setFont(font);
    painter.setPen(primary);
    painter.drawText(QRectF(plate.left() + kNoticePadding, plate.top() + kNoticePadding + symbol + 6, width,
                            text.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, model_.notice());
}

void WheelView::paintRing(QPainter& painter, const QPointF& centre) {
    // setOpacity replaces the painter's opacity instead of multiplying it, so the wheel's fade is
    // read first, worked into the shadow's value and then put back.
    const double opacity = painter.opacity();
    const double radius = wheelGeometry::ringDiameter / 2;
    painter.setOpacity(opacity * 0.22);
    painter.drawImage(QRectF(rect()), ringShadow());
    painter.setOpacity(opacity);

    const QColor window = palette().color(QPalette::Window);
    painter.setPen(Qt::NoPen);
    painter.setBrush(appearance_.reduceTransparency ? window : withAlpha(window, 0.78));
    painter.drawEllipse(centre, radius, radius);
    // A hairline border inside the edge.
    const QColor primary = palette().color(QPalette::WindowText);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(primary, appearance_.increasedContrast ? 0.5 : 0.12), 0.5));
    // The pen is 0.5 wide and centred on its line, so drawing it 0.25 further in puts its outer
    // edge exactly on the disc's edge.
    painter.drawEllipse(centre, radius - 0.25, radius - 0.25);
}

void WheelView::paintPetal(QPainter& painter, const QRectF& bounds, int index, double highlight, double opacity) {
    const auto& actions = model_.actions();
    const RadialLayout layout = wheelGeometry::layout(actions.size());
    const QPainterPath path = PetalSector(layout, index).path(bounds);
    // Opacities and the label's colour need a value from 0 to 1, while the growth below follows
    // the raw highlight.
    const double lit = std::clamp(highlight, 0.0, 1.0);
    const auto& colours = Brand::petalColors();
    const QColor colour = colours[static_cast<std::size_t>(index) % colours.size()];
    const QColor primary = palette().color(QPalette::WindowText);
    const QPointF centre = bounds.center();

    painter.save();
    if (!appearance_.reduceMotion && highlight != 0) {
        // Scales about the wheel's centre and not the petal's own, so a lit petal also moves
        // outwards: its label goes from radius 103 to about 107.6.
        const double scale = 1 + 0.045 * highlight;
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
    }
    if (lit > 0) {
        painter.setOpacity(opacity * 0.45 * lit);
        painter.drawImage(bounds, glow(index, bounds));
    }
    // The plain and the coloured look cross-fade: at 0.25 the plain petal is drawn at 75 percent
    // and the coloured one at 25. At either end only one of them is drawn.
    if (lit < 1) {
        painter.setOpacity(opacity * (1 - lit));
        painter.fillPath(path, withAlpha(primary, appearance_.dark ? 0.1 : 0.06));
        QPen pen(withAlpha(primary, appearance_.increasedContrast ? 0.45 : 0.1), 0.75);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    if (lit > 0) {
        painter.setOpacity(opacity * lit);
        painter.fillPath(path, oneColourGradient(colour, path.boundingRect()));
        QPen pen(withAlpha(colour, 0.9), 1.5);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    // The label does not take part in the cross-fade; it stays at full petal opacity and blends
    // its colour towards white instead.
    painter.setOpacity(opacity);
    if (const auto angles = layout.petalAngles(index)) {
        const double middle = (angles->start + angles->end) / 2;
        // Angles run counter-clockwise from the right, while y grows downwards on the screen,
        // hence the minus: an angle of a quarter turn puts the label straight above the centre.
        const QPointF at(centre.x() + kLabelRadius * std::cos(middle), centre.y() - kLabelRadius * std::sin(middle));
        paintLabel(painter, at, actions[static_cast<std::size_t>(index)],
                   mixed(withAlpha(primary, 0.85), Qt::white, lit));
    }
    painter.restore();
}

void WheelView::paintLabel(QPainter& painter, const QPointF& at, WheelAction action, const QColor& colour) {
    // From eight petals on, the symbol, the font and the width all shrink together to fit the
    // narrower sectors.
    const bool compact = model_.actions().size() > 7;
    // A symbol at a font size of 15 (13) is about 1.2 times as tall.
    const double symbolSide = (compact ? 13 : 15) * 1.2;
    const double width = compact ? 62 : 74;
    const TitleLines title =
        layoutTitle(petalTitle(action), sizedFont(*this, compact ? 10 : 11.5, QFont::DemiBold), width);
    // Uses the font that layoutTitle settled on, which may be smaller than the one passed in.
    const QFontMetricsF metrics(title.font);
    const double textHeight = metrics.height() * static_cast<double>(title.lines.size());
    // Centres symbol, gap and text as one block: 18 + 3 + two lines of 14 make 49, so the top lies
    // 24.5 above the label's point.
    const double top = at.y() - (symbolSide + 3 + textHeight) / 2;

    painter.drawImage(QRectF(at.x() - symbolSide / 2, top, symbolSide, symbolSide),
                      symbolImage(action.symbolName(), symbolSide, colour, devicePixelRatioF()));
    painter.setFont(title.font);
    painter.setPen(colour);
    double y = top + symbolSide + 3;
    for (const QString& line : title.lines) {
        painter.drawText(QRectF(at.x() - width / 2, y, width, metrics.height()), Qt::AlignCenter, line);
        y += metrics.height();
    }
}

void WheelView::paintHub(QPainter& painter, const QPointF& centre) {
    const double hub = wheelGeometry::hubDiameter;
    const QColor window = palette().color(QPalette::Window);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(window, appearance_.reduceTransparency ? 1 : 0.55));
    painter.drawEllipse(centre, hub / 2, hub / 2);

    const double iconSide = hub * 0.62;
    const QRectF iconRect(centre - QPointF(iconSide / 2, iconSide / 2), QSizeF(iconSide, iconSide));
    // Rounded up, so the pixmap is not asked for at less than the size it is drawn at.
    const QPixmap icon = model_.fileIcon().pixmap(QSize(qCeil(iconSide), qCeil(iconSide)), devicePixelRatioF());
    // The source rectangle counts the pixmap's own pixels, the target points. A null icon leaves
    // the hub empty.
    if (!icon.isNull()) painter.drawPixmap(iconRect, icon, QRectF(icon.rect()));

    if (model_.fileCount() >= 2) {
        const QString count = QLocale().toString(model_.fileCount());
        const QFont font = sizedFont(*this, 11, QFont::Bold);
        const QFontMetricsF metrics(font);
        // 6 points of room at each side and 2 above and below the number; a corner radius of half
        // the height then rounds the ends.
        const QSizeF size(metrics.horizontalAdvance(count) + 12, metrics.height() + 4);
        const QPointF badgeCentre = centre + QPointF(0.32 * hub, -0.32 * hub);
        const QRectF badge(badgeCentre - QPointF(size.width() / 2, size.height() / 2), size);
        // The pen is still off from the hub's disc, so the badge gets no outline.
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawRoundedRect(badge, size.height() / 2, size.height() / 2);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, count);
    }

    // The caption sits on the hub's bottom edge, moved 14 points down.
    const QString caption = (model_.isTools() ? tr("Tools") : tr("Convert")).toUpper();
    const QFont font = sizedFont(*this, 9, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const double bottom = centre.y() + hub / 2 + 14;
    painter.setFont(font);
    painter.setPen(withAlpha(palette().color(QPalette::WindowText), 0.55));
    painter.drawText(QRectF(centre.x() - hub / 2, bottom - metrics.height(), hub, metrics.height()), Qt::AlignCenter,
                     caption);
}

}  // namespace tamarindle
