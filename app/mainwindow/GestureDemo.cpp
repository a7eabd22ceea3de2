/*
 * Draws a small wheel with a file symbol, posed by the time since construction. The timer only
 * asks for repaints; paintEvent() takes the pose from the clock through frame(), so a late tick
 * skips ahead and does not slow the motion. paint() gets everything it draws from its arguments
 * and the constants above, not from the widget.
 */
#include "app/mainwindow/GestureDemo.h"

#include <QPainter>

#include "app/mainwindow/TileStyle.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/Brand.h"
#include "app/shell/PetalSector.h"
#include "app/shell/SymbolImage.h"
#include "platform/desktop/PortalSetting.h"

namespace tamarindle {

namespace {

constexpr int kFrameMilliseconds = 33;
constexpr qreal kWheelSide = 120;
constexpr qreal kFileSide = 26;
// Five petals between radii 20 and 52, 2° apart.
const RadialLayout kLayout(5, 20, 52, 0.0349066);

}  // namespace

GestureDemo::GestureDemo(ReduceMotion& reduceMotion, QWidget* parent)
    : QWidget(parent), reduceMotion_(reduceMotion), start_(std::chrono::steady_clock::now()) {
    setFixedSize(demoSize);
    timer_.setInterval(kFrameMilliseconds);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Turning the setting on stops the timer, so the picture for the new setting needs an update()
    // of its own.
    connect(&reduceMotion_, &ReduceMotion::changed, this, [this] {
        updateMotion();
        update();
    });
}

void GestureDemo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateMotion();
}

void GestureDemo::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateMotion();
}

// Decides from the present state alone, so it can be called after any change; starting a running
// timer merely restarts its interval.
void GestureDemo::updateMotion() {
    if (isVisible() && !reduceMotion_.isOn())
        timer_.start();
    else
        timer_.stop();
}

GestureDemoFrame GestureDemo::frame() const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return GestureDemoFrame::at(seconds, reduceMotion_.isOn());
}

void GestureDemo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), frame(), palette());
}

void GestureDemo::paint(QPainter& painter, const QRectF& rect, const GestureDemoFrame& frame,
                        const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect.center();

    painter.save();
    // Points are scaled first, then turned, then moved, so the wheel, drawn around 0, 0, scales
    // and turns about its own middle.
    painter.translate(centre);
    painter.rotate(frame.wheelRotation);
    painter.scale(frame.wheelScale, frame.wheelScale);
    painter.setOpacity(frame.wheelOpacity);
    const QRectF wheel(-kWheelSide / 2, -kWheelSide / 2, kWheelSide, kWheelSide);
    const QColor rest = quaternary(palette, 1.6);
    const QColor lit = Brand::petalColors()[GestureDemoFrame::hoveredPetal];
    for (std::int64_t index = 0; index < kLayout.count(); ++index) {
        const QPainterPath petal = PetalSector(kLayout, index).path(wheel);
        painter.fillPath(petal, rest);
        if (index == GestureDemoFrame::hoveredPetal && frame.petalLight > 0) {
            painter.save();
            // setOpacity() replaces the opacity in force, so the wheel's has to be multiplied in:
            // 0.5 for the wheel and 0.4 for the light give 0.2.
            painter.setOpacity(frame.wheelOpacity * frame.petalLight);
            painter.fillPath(petal, oneColourGradient(lit, petal.boundingRect()));
            painter.restore();
        }
    }
    // Drops the wheel's transform and opacity, so the file symbol is not scaled, turned or faded
    // with it.
    painter.restore();

    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QImage file = symbolImage("doc.fill", kFileSide, secondaryTextColour(palette), ratio);
    const QPointF at = centre + frame.fileOffset - QPointF(kFileSide / 2, kFileSide / 2);
    painter.drawImage(QRectF(at, QSizeF(kFileSide, kFileSide)), file);
    painter.restore();
}

}  // namespace tamarindle
