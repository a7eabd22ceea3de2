#pragma once

#include <functional>
#include <vector>

#include "app/jobs/WheelAction.h"
#include "core/FileUrl.h"
#include "platform/desktop/Log.h"

namespace tamarindle {

// The system-wide drag detector as the application delegate drives it: made
// idle with the delegate, started and paused by the gesture preference, and
// handing drops on a petal to the handler the delegate sets at launch. It
// watches no drag yet: it keeps the switch and its log lines. Main thread
// only.
class DragMonitor {
public:
    using DropHandler = std::function<void(const std::vector<FileUrl>& files, WheelAction action)>;

    explicit DragMonitor(Log& log = Log::shared()) : log_(log) {}

    void setOnDrop(DropHandler handler) { onDrop_ = std::move(handler); }
    const DropHandler& onDrop() const { return onDrop_; }

    // Nothing when started already; otherwise starts and logs "Drag gesture
    // enabled" (category "gesture").
    void start();
    // Stops and logs "Drag gesture paused", also when it was not running.
    void pause();
    bool isStarted() const { return started_; }

private:
    Log& log_;
    DropHandler onDrop_;
    bool started_ = false;
};

}  // namespace tamarindle
