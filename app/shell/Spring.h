#pragma once

namespace tamarindle {

// A damped spring as a value function of time: where a motion from 0 to 1
// that starts at rest stands a number of seconds after it began. A caller
// maps the value onto its own range (from + (to - from) × value), so one
// spring serves any property. `response` is the period of the undamped
// spring in seconds; `dampingFraction` 1 is critical damping, below it the
// motion overshoots 1 and swings back.
class Spring {
public:
    constexpr Spring(double response, double dampingFraction)
        : response_(response), dampingFraction_(dampingFraction) {}

    double response() const { return response_; }
    double dampingFraction() const { return dampingFraction_; }

    // 0 at and before the start; tends to 1. A spring with no response (or a
    // non-positive one) is at 1 at once.
    double value(double seconds) const;

    // The time after which the value stays within `tolerance` of 1.
    double settlingTime(double tolerance = 0.001) const;

private:
    double response_;
    double dampingFraction_;
};

}  // namespace tamarindle
