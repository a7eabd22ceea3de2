/*
 * Turns the time since a change began into a fraction of that change, and the fraction into a
 * number between two endpoints. AnimatedValue keeps the endpoints, the animation and the start
 * time and has no timer: a reading is computed from the time the caller passes in, so that time
 * must come from the same clock as the one given to animateTo.
 */
#include "app/gesture/WheelAnimation.h"

#include <algorithm>

namespace tamarindle {

namespace {

// The customary ease-in and ease-out curves: cubic Béziers with control
// points (0.42, 0) and (0.58, 1).
const QEasingCurve& curve(bool easeIn) {
    static const QEasingCurve in = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
        return c;
    }();
    static const QEasingCurve out = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return easeIn ? in : out;
}

}  // namespace

double WheelAnimation::progress(double seconds) const {
    switch (kind_) {
    case Kind::none:
        return 1;
    case Kind::spring:
        return seconds >= spring_.settlingTime() ? 1 : spring_.value(seconds);
    case Kind::easeIn:
    case Kind::easeOut:
        // Written as a negation so that a NaN duration also counts as over, and placed before the
        // division so that zero never divides. For easeOut(0.12) at 0.03 s the curve is read at
        // 0.25.
        if (!(seconds_ > 0) || seconds >= seconds_) return 1;
        return curve(kind_ == Kind::easeIn).valueForProgress(std::max(0.0, seconds / seconds_));
    }
    return 1;
}

double WheelAnimation::duration() const {
    switch (kind_) {
    case Kind::none:
        return 0;
    case Kind::spring:
        return spring_.settlingTime();
    case Kind::easeIn:
    case Kind::easeOut:
        return std::max(0.0, seconds_);
    }
    return 0;
}

double AnimatedValue::valueAt(Clock::TimePoint now) const {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    return from_ + (to_ - from_) * animation_.progress(seconds);
}

bool AnimatedValue::isMoving(Clock::TimePoint now) const {
    return from_ != to_ && std::chrono::duration<double>(now - start_).count() < animation_.duration();
}

void AnimatedValue::animateTo(double target, const WheelAnimation& animation, Clock::TimePoint now) {
    // The current reading has to be taken before the target, animation and start time are
    // overwritten, since it depends on all three. Without an animation both endpoints become the
    // target, so isMoving is false at once.
    from_ = animation.isNone() ? target : valueAt(now);
    to_ = target;
    animation_ = animation;
    start_ = now;
}

}  // namespace tamarindle
