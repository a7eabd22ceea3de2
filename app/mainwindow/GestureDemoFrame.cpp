/*
 * Turns a time into one frame of the demonstration by arithmetic: at folds a clock reading into a
 * phase of the loop, or picks the still phase, and atPhase derives the frame's values from that
 * phase alone. Nothing is carried from one frame to the next, so frames may be asked for in any
 * order.
 */
#include "app/mainwindow/GestureDemoFrame.h"

#include <algorithm>
#include <cmath>

#include <QEasingCurve>

namespace tamarindle {

namespace {

constexpr double kSlideEnd = 0.8;
constexpr double kOpenDuration = 0.4;
constexpr double kHoverStart = 1.6;
constexpr double kHoverEnd = 2.8;
constexpr double kHoverMove = 0.3;
constexpr QPointF kHoverOffset(34, -12);

// The standard ease-in-out timing curve.
double easeInOut(double progress) {
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

// How far the file has moved onto the petal: towards it from 1.6 s, back
// from 2.8 s.
double hoverAmount(double t) {
    if (t <= kHoverStart) return 0;
    // At 1.75 s the progress is 0.15 / 0.3 = 0.5; past 1.9 s it exceeds 1 and the clamp in
    // easeInOut holds the file on the petal.
    if (t < kHoverEnd) return easeInOut((t - kHoverStart) / kHoverMove);
    return 1 - easeInOut((t - kHoverEnd) / kHoverMove);
}

}  // namespace

GestureDemoFrame GestureDemoFrame::at(double seconds, bool reduceMotion) {
    if (reduceMotion) return atPhase(stillPhase);
    double phase = std::fmod(seconds, loopSeconds);
    // fmod keeps the sign of its first argument: -1 s gives -1, which becomes phase 2.2.
    if (phase < 0) phase += loopSeconds;
    return atPhase(phase);
}

GestureDemoFrame GestureDemoFrame::atPhase(double t) {
    GestureDemoFrame frame;
    frame.opening = std::clamp((t - kSlideEnd) / kOpenDuration, 0.0, 1.0);
    frame.wheelScale = 0.6 + 0.4 * frame.opening;
    frame.wheelRotation = (1 - frame.opening) * -30;
    frame.wheelOpacity = frame.opening;
    const double hover = hoverAmount(t);
    frame.petalLight = hover;
    // At 0.4 s the file is at 90 * 0.4 / 0.8 - 90 = -45. Both branches give 0 around 0.8 s, so the
    // file does not jump.
    frame.fileOffset = t <= kSlideEnd ? QPointF(90 * t / kSlideEnd - 90, 0) : kHoverOffset * hover;
    return frame;
}

}  // namespace tamarindle
