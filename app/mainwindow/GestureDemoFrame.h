#pragma once

#include <QPointF>

namespace tamarindle {

// One frame of the welcome tour's petal-wheel demonstration, a loop of 3.2
// seconds: a file slides in from the left (to 0.8 s), the wheel grows, turns
// and fades in around it (0.8 to 1.2 s), the file moves onto the upper-right
// petal, which lights up (1.6 s), and goes back to the centre (2.8 s); each
// of those two moves eases in and out over 0.3 s. Headless.
struct GestureDemoFrame {
    static constexpr double loopSeconds = 3.2;
    // The phase shown while motion is reduced: the wheel open, the file in
    // the centre, no petal lit.
    static constexpr double stillPhase = 1.6;
    // The petal the file hovers over.
    static constexpr int hoveredPetal = 1;

    // How far the wheel has opened, 0 to 1.
    double opening = 0;
    // The wheel's scale about its centre, 0.6 to 1.
    double wheelScale = 0.6;
    // The wheel's turn about its centre in degrees (negative: anticlockwise).
    double wheelRotation = -30;
    double wheelOpacity = 0;
    // The file's offset from the centre, in points, y down.
    QPointF fileOffset;
    // How far the hovered petal is lit, 0 to 1.
    double petalLight = 0;

    // The frame at `seconds` on any running clock, or the still frame.
    static GestureDemoFrame at(double seconds, bool reduceMotion);
    // The frame at a phase of the loop, 0 to 3.2 seconds.
    static GestureDemoFrame atPhase(double phase);
};

}  // namespace tamarindle
