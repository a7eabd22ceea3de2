/*
 * Connects a QAction's triggered signal, whether from a click or the shortcut, to a stored
 * handler; with an empty handler, choosing the item does nothing.
 */
#include "app/gesture/ClosureMenuItem.h"

#include <QCoreApplication>
#include <QThread>

namespace tamarindle {

ClosureMenuItem::ClosureMenuItem(const QString& title, const QKeySequence& key, Handler handler, QObject* parent)
    : QAction(title, parent), handler_(std::move(handler)) {
    setShortcut(key);
    connect(this, &QAction::triggered, this, &ClosureMenuItem::run);
}

void ClosureMenuItem::run() {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (handler_) handler_();
}

}  // namespace tamarindle
