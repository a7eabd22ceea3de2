/*
 * Gives the panel the focus once, then listens to the application's focus changes and hands it
 * back when the window loses it from within.
 */
#include "app/editor/PanelFocus.h"

#include <QApplication>
#include <QScopedValueRollback>

namespace tamarindle {

PanelFocus::PanelFocus(QWidget& window, QWidget& panel) : window_(&window), panel_(&panel) {
    // Given before the window shows, it is the window's focus when it
    // becomes active.
    panel.setFocus(Qt::OtherFocusReason);
    connect(qApp, &QApplication::focusChanged, this, &PanelFocus::focusChanged);
}

void PanelFocus::focusChanged(QWidget* old, QWidget* now) {
    if (!window_ || !panel_ || !window_->isActiveWindow()) return;
    // Focus that went to another window, such as a dialog, is left there.
    if (now && now != window_ && !window_->isAncestorOf(now)) return;
    const bool fromGoneControl =
        old && old != panel_ && window_->isAncestorOf(old) && !(old->isEnabled() && old->isVisible());
    // setFocus reports a focus change again; that nested call has now == panel_ and ends here.
    if ((now == nullptr || now == window_ || fromGoneControl) && now != panel_ && panel_->isVisible())
        panel_->setFocus(Qt::OtherFocusReason);
}

}  // namespace tamarindle
