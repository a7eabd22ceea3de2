/*
 * Draws one spinner frame from the shared clock's frame count and holds no animation state of its
 * own. Showing the widget registers it with the clock; hiding it takes it off again.
 */
#include "app/mainwindow/BusyIndicator.h"

#include <QPainter>

#include "app/mainwindow/AnimationClock.h"
#include "app/mainwindow/Typography.h"

namespace tamarindle {

namespace {

constexpr int strokes = 12;

}  // namespace

BusyIndicator::BusyIndicator(int side, QWidget* parent) : QWidget(parent), side_(side) { setFixedSize(side, side); }

// The clock keeps plain pointers, so a destroyed widget must not stay registered. Removing one
// that is already gone does nothing.
BusyIndicator::~BusyIndicator() { AnimationClock::shared().remove(this); }

QSize BusyIndicator::sizeHint() const { return {side_, side_}; }

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = side_ / 2.0;
    QColor colour = secondaryTextColour(palette());
    const qreal base = colour.alphaF();
    for (int i = 0; i < strokes; ++i) {
        // The stroke at the current step is darkest; those behind it fade.
        const int age = (AnimationClock::shared().frame() % strokes - i + strokes) % strokes;
        // Age 0 keeps the full alpha; age 11, the oldest, keeps about 36 percent of it.
        colour.setAlphaF(base * (1.0 - age * 0.7 / strokes));
        // The width floor applies to sides below 13.5.
        painter.setPen(QPen(colour, std::max(1.5, side_ / 9.0), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(360.0 / strokes);
    }
}

void BusyIndicator::showEvent(QShowEvent*) { AnimationClock::shared().add(this); }

void BusyIndicator::hideEvent(QHideEvent*) { AnimationClock::shared().remove(this); }

}  // namespace tamarindle
