/*
 * Works out proposed times from the pointer and keys.
 */
#include "app/editor/TrimHandleLogic.h"

namespace tamarindle {

double TrimHandleLogic::press(double windowX) {
    initialValue_ = value;
    initialX_ = windowX;
    return value;
}

// Pressed at 5 s with 0.1 s per point, 30 points to the right propose 8 s, however often value was
// rewritten meanwhile.
double TrimHandleLogic::drag(double windowX) const {
    return initialValue_ + (windowX - initialX_) * secondsPerPoint;
}

std::optional<double> TrimHandleLogic::key(Key key) const {
    switch (key) {
    case Key::left: case Key::down: return decrement();
    case Key::right: case Key::up: return increment();
    case Key::other: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tamarindle
