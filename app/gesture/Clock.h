#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace tamarindle {

// The time and the delayed calls of the gesture's main-thread objects: the
// poll, the delayed closing, the animations. Tests put a clock of their own
// in its place and move it by hand.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    // Calls `work` on the main thread once `delay` has passed, unless
    // `context` has been destroyed by then.
    virtual void callAfter(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) = 0;

    // The steady clock and Qt's timers.
    static Clock& system();
};

}  // namespace tamarindle
