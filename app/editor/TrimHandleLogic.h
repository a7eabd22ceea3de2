#pragma once

#include <optional>

namespace tamarindle {

// What a trim handle proposes for its time: a press reports the shown time
// once, a drag the time at the press plus the pointer's travel, an arrow key
// a 0.01-second step. Nothing is clamped: the view that embeds the handle
// decides and writes the accepted time back into `value`. Pointer positions
// are in window coordinates, so the handle moving under the pointer during a
// drag does not feed back.
class TrimHandleLogic {
public:
    enum class Key { left, right, up, down, other };

    static constexpr double step = 0.01;

    double value = 0;
    double secondsPerPoint = 1;

    // Remembers where the drag starts; the proposal is `value` itself.
    double press(double windowX);
    double drag(double windowX) const;
    // None for a key that is not an arrow: it goes on to the next handler.
    std::optional<double> key(Key key) const;
    double increment() const { return value + step; }
    double decrement() const { return value - step; }

private:
    double initialValue_ = 0;
    double initialX_ = 0;
};

}  // namespace tamarindle
