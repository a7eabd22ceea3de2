#include "app/editor/MouseGestureUndo.h"

#include <QApplication>
#include <QMouseEvent>

#include "app/editor/EditorModel.h"

namespace tamarindle {

MouseGestureUndo::MouseGestureUndo(QWidget& window, EditorModel& model) : window_(&window), model_(&model) {
    // The application sees a press before the control under it does, and
    // every release, also one that a pop-up or a grab receives.
    qApp->installEventFilter(this);
}

MouseGestureUndo::~MouseGestureUndo() { end(); }

bool MouseGestureUndo::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!open_ && model_ && window_ && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            open_ = true;
            model_->beginOptionsGesture();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) end();
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        if (watched == window_) end();
        break;
    default: break;
    }
    return false;
}

void MouseGestureUndo::end() {
    if (!std::exchange(open_, false)) return;
    if (model_) model_->endOptionsGesture();
}

}  // namespace tamarindle
