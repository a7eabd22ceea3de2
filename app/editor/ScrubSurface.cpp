/*
 * Turns left-button input into scrubTo and resizes into relayout, both supplied by the subclass.
 */
#include "app/editor/ScrubSurface.h"

#include <QMouseEvent>

namespace tamarindle {

void ScrubSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ScrubSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) scrubTo(event->position().x());
}

void ScrubSurface::mouseMoveEvent(QMouseEvent* event) {
    // A move event's button() is always NoButton, so the held buttons are tested.
    if (event->buttons() & Qt::LeftButton) scrubTo(event->position().x());
}

}  // namespace tamarindle
