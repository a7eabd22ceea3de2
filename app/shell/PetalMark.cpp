/*
 * Paints five copies of one petal outline by turning the painter about the square's centre, then
 * lays a white hub over them. The static paint works on any painter and restores its state, while
 * paintEvent hands KeptDrawing the bits of size and spin together with a callback into paint. Both
 * setters end in update(), so a new value shows with the next paint event.
 */
#include "app/shell/PetalMark.h"

#include <bit>
#include <cmath>

#include <QPainter>

#include "app/shell/Brand.h"
#include "app/shell/PetalSector.h"
#include "app/shell/PetalShape.h"

namespace tamarindle {

namespace {

// Moving the origin to the centre and back keeps that point fixed. The turn adds to the painter's
// transform, so callers bracket it with save and restore.
void turnAbout(QPainter& painter, const QPointF& centre, qreal degrees) {
    painter.translate(centre);
    painter.rotate(degrees);
    painter.translate(-centre);
}

}  // namespace

PetalMark::PetalMark(qreal size, qreal spin, QWidget* parent) : QWidget(parent), size_(size), spin_(spin) {
    setFocusPolicy(Qt::NoFocus);
    setMarkSize(size);
}

void PetalMark::setMarkSize(qreal size) {
    size_ = size;
    // Rounded up so the mark is not cut: a size of 22.5 gives a 23 pixel widget, and paintEvent
    // insets the mark by 0.25 on each side.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    update();
}

void PetalMark::setSpin(qreal spin) {
    spin_ = spin;
    update();
}

void PetalMark::paint(QPainter& painter, const QRectF& square, qreal spin) {
    const QPointF centre = square.center();
    const qreal size = square.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    turnAbout(painter, centre, spin);

    const QPainterPath petal = petalShape(square);
    const auto& colors = Brand::petalColors();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        painter.save();
        turnAbout(painter, centre, 72.0 * static_cast<qreal>(i));
        painter.fillPath(petal, oneColourGradient(colors[i], square));
        painter.restore();
    }

    // The hub with a soft shadow half a point below it: a few translucent
    // discs, widest first, stand in for a blur of one point.
    const qreal radius = size * 0.09 / 2;
    const QPointF shadowCentre = centre + QPointF(0, 0.5);
    constexpr int steps = 4;
    for (int step = steps; step >= 1; --step) {
        // Spreads run 1, 0.75, 0.5, 0.25, and each disc has alpha 0.05, so the overlap is darkest
        // next to the hub.
        const qreal spread = 1.0 * step / steps;
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.2f / steps));
        painter.drawEllipse(shadowCentre, radius + spread, radius + spread);
    }
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

void PetalMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawing_.paint(*this, painter, {std::bit_cast<qint64>(size_), std::bit_cast<qint64>(spin_)},
                   [this](QPainter& onPicture) {
                       const qreal inset = (width() - size_) / 2;
                       paint(onPicture, QRectF(inset, inset, size_, size_), spin_);
                   });
}

}  // namespace tamarindle
