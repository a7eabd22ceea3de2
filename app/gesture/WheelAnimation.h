#pragma once

#include <QEasingCurve>
#include <QPointF>

#include "app/gesture/Clock.h"
#include "app/shell/Spring.h"

namespace tamarindle {

// How a change of the wheel's state is shown: at once, along a spring, or
// easing in or out over a fixed time.
class WheelAnimation {
public:
    static WheelAnimation none() { return WheelAnimation(Kind::none, Spring(0, 1), 0); }
    static WheelAnimation spring(Spring spring) { return WheelAnimation(Kind::spring, spring, 0); }
    static WheelAnimation easeIn(double seconds) { return WheelAnimation(Kind::easeIn, Spring(0, 1), seconds); }
    static WheelAnimation easeOut(double seconds) { return WheelAnimation(Kind::easeOut, Spring(0, 1), seconds); }

    bool isNone() const { return kind_ == Kind::none; }
    // How far the change has come `seconds` after it began: 0 at the start,
    // 1 once it is over (a spring passes beyond 1 on its way).
    double progress(double seconds) const;
    // The time until the change is over, in seconds.
    double duration() const;

    friend bool operator==(const WheelAnimation& a, const WheelAnimation& b) {
        return a.kind_ == b.kind_ && a.spring_.response() == b.spring_.response() &&
               a.spring_.dampingFraction() == b.spring_.dampingFraction() && a.seconds_ == b.seconds_;
    }

private:
    enum class Kind { none, spring, easeIn, easeOut };
    WheelAnimation(Kind kind, Spring spring, double seconds) : kind_(kind), spring_(spring), seconds_(seconds) {}

    Kind kind_;
    Spring spring_;
    double seconds_;
};

// A number that moves to each new target under an animation, starting from
// wherever it stands when the target changes.
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0) : from_(value), to_(value) {}

    double target() const { return to_; }
    double valueAt(Clock::TimePoint now) const;
    bool isMoving(Clock::TimePoint now) const;
    void animateTo(double target, const WheelAnimation& animation, Clock::TimePoint now);

private:
    double from_;
    double to_;
    WheelAnimation animation_ = WheelAnimation::none();
    Clock::TimePoint start_{};
};

}  // namespace tamarindle
