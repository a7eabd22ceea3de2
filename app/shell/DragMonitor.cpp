/*
 * Flips one flag and logs it: a repeated start() is silent, a repeated pause() is not.
 */
#include "app/shell/DragMonitor.h"

namespace tamarindle {

void DragMonitor::start() {
    if (started_) return;
    started_ = true;
    log_.info("gesture", "Drag gesture enabled");
}

void DragMonitor::pause() {
    started_ = false;
    log_.info("gesture", "Drag gesture paused");
}

}  // namespace tamarindle
