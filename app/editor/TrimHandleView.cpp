/*
 * Draws a trim grip and turns mouse, keyboard and assistive input into proposals, which all pass
 * through propose to the callback. The logic object does the arithmetic and holds the shown time,
 * which changes only through setValue. A press must come before the moves of a drag, since it
 * stores their starting point.
 */
#include "app/editor/TrimHandleView.h"

#include <cassert>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include "app/editor/Timecode.h"

namespace tamarindle {

namespace {

void assertMainThread() { assert(QThread::currentThread() == QCoreApplication::instance()->thread()); }

// Keeps Qt's key codes out of the logic class.
TrimHandleLogic::Key keyOf(int key) {
    switch (key) {
    case Qt::Key_Left: return TrimHandleLogic::Key::left;
    case Qt::Key_Right: return TrimHandleLogic::Key::right;
    case Qt::Key_Up: return TrimHandleLogic::Key::up;
    case Qt::Key_Down: return TrimHandleLogic::Key::down;
    default: return TrimHandleLogic::Key::other;
    }
}

}  // namespace

const QString TrimHandleView::helpText = QStringLiteral("Drag to adjust, or use arrow keys for 0.01-second steps");

TrimHandleView::TrimHandleView(QWidget* parent) : QWidget(parent) {
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::SizeHorCursor);
    setAccessibleName(label_);
}

void TrimHandleView::setValue(double seconds) {
    assertMainThread();
    // Compared before the overwrite: the same time again causes a repaint but no announcement.
    const bool changed = seconds != logic_.value;
    logic_.value = seconds;
    update();
    if (changed) announceValueChange();
}

// Takes effect even within a drag, whose whole travel is then counted at the new scale. Nothing
// painted depends on it, so no redraw follows.
void TrimHandleView::setSecondsPerPoint(double seconds) {
    assertMainThread();
    logic_.secondsPerPoint = seconds;
}

void TrimHandleView::setLabel(QString label) {
    assertMainThread();
    label_ = std::move(label);
    setAccessibleName(label_);
}

void TrimHandleView::setOnChange(OnChange onChange) {
    assertMainThread();
    onChange_ = std::move(onChange);
}

QString TrimHandleView::adjustableValueText() const { return formatTimecode(logic_.value); }

void TrimHandleView::increment() { propose(logic_.increment()); }
void TrimHandleView::decrement() { propose(logic_.decrement()); }

void TrimHandleView::propose(double seconds) {
    assertMainThread();
    if (onChange_) onChange_(seconds);
}

void TrimHandleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawRoundedRect(bounds, 4, 4);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(bounds.center().x() - 1, bounds.center().y() - 11, 2, 22));
    // The keyboard focus mark.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawRoundedRect(bounds.adjusted(1, 2, -1, -2), 3, 3);
    }
}

void TrimHandleView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // With the focus here, arrow keys can fine-tune the handle just pressed. The proposal that
    // follows is the shown time itself, so the owner learns of the grab before any movement.
    setFocus(Qt::MouseFocusReason);
    propose(logic_.press(event->scenePosition().x()));
}

void TrimHandleView::mouseMoveEvent(QMouseEvent* event) {
    // Move events report no single button, so the held ones are tested.
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    propose(logic_.drag(event->scenePosition().x()));
}

void TrimHandleView::keyPressEvent(QKeyEvent* event) {
    const auto proposal = logic_.key(keyOf(event->key()));
    // The base class ignores the key, which lets it travel on to the parent.
    if (!proposal) return QWidget::keyPressEvent(event);
    // Consumed even without a callback.
    event->accept();
    propose(*proposal);
}

void TrimHandleView::focusInEvent(QFocusEvent* event) {
    // The focus mark is part of paintEvent, so gaining or losing focus needs a repaint.
    update();
    QWidget::focusInEvent(event);
}

void TrimHandleView::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace tamarindle
