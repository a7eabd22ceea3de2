/*
 * Saves a window's geometry to the store when the window is hidden or the program quits, and puts
 * it back on restore(). The object is the window's child and goes with it; the store must outlive
 * both.
 */
#include "app/shell/WindowFrameAutosave.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/desktop/KeyValueStore.h"

namespace tamarindle {

WindowFrameAutosave::WindowFrameAutosave(QWidget& window, KeyValueStore& store, const QString& name)
    : QObject(&window), window_(&window), store_(store), key_("window." + name.toStdString()) {
    window.installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (window_ && window_->isVisible()) save();
    });
}

bool WindowFrameAutosave::restore() {
    const auto saved = store_.data(key_);
    return saved && window_ && window_->restoreGeometry(*saved);
}

void WindowFrameAutosave::save() {
    if (window_) store_.setData(key_, window_->saveGeometry());
}

bool WindowFrameAutosave::eventFilter(QObject* watched, QEvent* event) {
    // A minimized window also gets a Hide event but still counts as visible, so nothing is saved
    // then.
    if (watched == window_ && event->type() == QEvent::Hide && !window_->isVisible()) save();
    return QObject::eventFilter(watched, event);
}

}  // namespace tamarindle
