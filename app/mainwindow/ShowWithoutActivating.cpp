#include "app/mainwindow/ShowWithoutActivating.h"

#include <QWidget>
#include <QWindow>

namespace tamarindle {

void showWithoutActivating(QWidget& window) {
    if (window.isVisible()) return;
    // Qt::WA_ShowWithoutActivating reaches only a native window made after
    // it is set; the X11 platform reads this flag of the window itself at
    // every show, so a window shown and closed before (or made early) maps
    // without activation too.
    window.setAttribute(Qt::WA_ShowWithoutActivating, true);
    window.winId();
    QWindow* handle = window.windowHandle();
    if (handle) handle->setProperty("_q_showWithoutActivating", true);
    window.show();
    if (handle) handle->setProperty("_q_showWithoutActivating", false);
    window.setAttribute(Qt::WA_ShowWithoutActivating, false);
}

}  // namespace tamarindle
