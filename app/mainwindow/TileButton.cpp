/*
 * Draws a button as a rounded card whose colours follow one number, hoverFraction_. Enter, leave
 * and disabling all go through setHovering, which runs the animation towards 1 or 0; each step
 * stores the fraction and asks for a repaint. paintEvent reads that fraction together with the
 * button's pressed and focus state, so it holds no state of its own.
 */
#include "app/mainwindow/TileButton.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/mainwindow/TileStyle.h"

namespace tamarindle {

namespace {

constexpr qreal kCornerRadius = 12;
constexpr int kPadding = 10;
constexpr int kHoverMilliseconds = 120;

}  // namespace

TileButton::TileButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Clicks anywhere on the tile reach the button, not the labels.
    auto* body = new QWidget(this);
    body->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    outer->addWidget(body);
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(0, 0, 0, 0);

    hoverAnimation_.setDuration(kHoverMilliseconds);
    hoverAnimation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverFraction_ = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void TileButton::setContentDirection(bool horizontal) {
    content_->setDirection(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void TileButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1-pixel border centred on this path stays inside the
    // widget: at a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, kCornerRadius, kCornerRadius);
    const QPalette& colours = palette();
    // A press bypasses the fade and takes its fill at once; otherwise a fraction of 0.5 gives the
    // colour midway between the resting and hover fills.
    const QColor fill = isDown() ? tileFill(colours, true, hovering_)
                                 : blend(tileFill(colours, false, false), tileFill(colours, false, true), hoverFraction_);
    painter.fillPath(path, fill);
    const QColor border = blend(tileBorder(colours, false), tileBorder(colours, true), hoverFraction_);
    if (border.alpha() > 0) painter.strokePath(path, QPen(border, 1));
    if (hasFocus()) {
        // Keyboard users see which tile Space or Return would choose.
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius - 0.5, kCornerRadius - 0.5);
        painter.strokePath(ring, QPen(accent(colours, 1), 2));
    }
}

void TileButton::keyPressEvent(QKeyEvent* event) {
    // A tile is a choice, as a list row is: Return takes it (the dialog it
    // sits in would otherwise give Return to its default button).
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier, so that bit is masked out; Return with Ctrl,
    // Shift or Alt goes on to the base class.
    if (returnKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Holding the key clicks once, yet its repeats are still consumed here so that they do not
        // reach the dialog.
        if (!event->isAutoRepeat()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TileButton::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void TileButton::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void TileButton::changeEvent(QEvent* event) {
    // Disabling the tile under the pointer ends the hover here, without waiting for a leave event.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) setHovering(false);
    QAbstractButton::changeEvent(event);
}

void TileButton::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    hoverAnimation_.stop();
    // Starts from the fraction reached so far, so a reversal does not jump: leaving at 0.4 fades
    // from 0.4 to 0, still over the full duration.
    hoverAnimation_.setStartValue(hoverFraction_);
    hoverAnimation_.setEndValue(hovering ? 1.0 : 0.0);
    hoverAnimation_.start();
}

}  // namespace tamarindle
