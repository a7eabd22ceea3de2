#include "app/gesture/StatusIcon.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "app/shell/Brand.h"
#include "app/shell/ImageCache.h"
#include "app/shell/ProgramIcon.h"
#include "core/ApplicationFolder.h"

namespace tamarindle {

namespace {

constexpr qreal units = 18;
// Pixels per unit of the base picture as it is kept.
constexpr int baseScale = 16;

}  // namespace

QColor StatusIcon::trayColour() {
    // Relative luminance 0.18, between the 0.14 that a dark panel needs and
    // the 0.26 that a light one allows for 3:1.
    return Brand::petalColors()[3];
}

std::filesystem::path StatusIcon::basePictureFile() {
    return applicationFolder() / "Contents" / "Resources" / "MenuBarIcon.svg";
}

QImage StatusIcon::loadBasePicture(const std::filesystem::path& svg) {
    const QString file = QString::fromStdString(svg.native());
    QImage picture(int(units) * baseScale, int(units) * baseScale, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    if (QSvgRenderer renderer; QFile::exists(file) && renderer.load(file))
        renderer.render(&painter);
    else
        programIcon().paint(&painter, picture.rect());
    // Only the shape counts: the picture is drawn in the caller's colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), Qt::black);
    return picture;
}

double StatusIcon::arcFraction(double progress) {
    // Beyond 1 it stays a full circle.
    return std::clamp(progress, 0.04, 1.0);
}

namespace {

// The base picture in the colour, filling `target`.
QImage tintedPicture(const QImage& base, QSize size, const QColor& colour) {
    QImage tinted = base.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter tint(&tinted);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(tinted.rect(), colour);
    return tinted;
}

void drawTinted(QPainter& painter, const QImage& base, const QRectF& target, const QColor& colour) {
    // The icon is redrawn whenever the mean progress moves a step; the
    // smooth scaling of the base picture was most of that.
    static auto* pictures = new ImageCache<std::tuple<qint64, int, int, QRgb>>(64);
    const QSize size = painter.deviceTransform().mapRect(target).toAlignedRect().size();
    painter.drawImage(target, pictures->get({base.cacheKey(), size.width(), size.height(), colour.rgba()},
                                            [&] { return tintedPicture(base, size, colour); }));
}

void draw(QPainter& painter, const QImage& base, std::optional<double> progress, const QColor& colour) {
    const QRectF square(0, 0, units, units);
    if (!progress) {
        drawTinted(painter, base, square.adjusted(0.5, 0.5, -0.5, -0.5), colour);
        return;
    }
    drawTinted(painter, base, square.adjusted(4.5, 4.5, -4.5, -4.5), colour);
    QColor faint = colour;
    faint.setAlphaF(colour.alphaF() * 0.25);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(faint, 1.5));
    const QRectF ring = square.adjusted(1.25, 1.25, -1.25, -1.25);
    painter.drawEllipse(ring);
    // From the top, clockwise.
    const double fraction = StatusIcon::arcFraction(*progress);
    QPainterPath arc;
    arc.arcMoveTo(ring, 90);
    arc.arcTo(ring, 90, -360 * fraction);
    painter.setPen(QPen(colour, 1.75, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(arc);
}

}  // namespace

QImage StatusIcon::image(const QImage& base, std::optional<double> progress, const QColor& colour, int side,
                         qreal devicePixelRatio) {
    const int pixels = qRound(side * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(side / units, side / units);
    draw(painter, base, progress, colour);
    return image;
}

namespace {

// The picture drawn at the size it is asked for, when it is asked for: a
// tray takes one size, or a few, of each new look, and with no tray at all
// none. Each size is drawn once.
class StatusIconEngine : public QIconEngine {
public:
    StatusIconEngine(QImage base, std::optional<double> progress, QColor colour)
        : base_(std::move(base)), progress_(progress), colour_(std::move(colour)) {}

    QIconEngine* clone() const override { return new StatusIconEngine(*this); }
    bool isNull() override { return base_.isNull(); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> list;
        for (const int side : StatusIcon::sizes) list.append(QSize(side, side));
        return list;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        return drawn(std::min(size.width(), size.height()), 1);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const int side = std::min(rect.width(), rect.height());
        const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        painter->drawPixmap(square, drawn(side, painter->device()->devicePixelRatio()));
    }

private:
    QPixmap drawn(int side, qreal devicePixelRatio) {
        if (side <= 0) return {};
        const auto key = std::make_pair(side, devicePixelRatio);
        if (const auto found = drawn_.find(key); found != drawn_.end()) return found->second;
        return drawn_[key] = QPixmap::fromImage(StatusIcon::image(base_, progress_, colour_, side, devicePixelRatio));
    }

    QImage base_;
    std::optional<double> progress_;
    QColor colour_;
    std::map<std::pair<int, qreal>, QPixmap> drawn_;
};

}  // namespace

QIcon StatusIcon::icon(const QImage& base, std::optional<double> progress, const QColor& colour) {
    return QIcon(new StatusIconEngine(base, progress, colour));
}

}  // namespace tamarindle
