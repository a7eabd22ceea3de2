#pragma once

#include <optional>

#include <QRectF>

namespace tamarindle {

// The audio trim strip's shapes and the bounds its handles propose. The
// whole width is the time track. Drags keep a bound inside 0…D first and
// 0.01 s from the other bound last, so the gap wins (a start dragged past a
// 0.005 s end goes below 0: the trim tools refuse it when applied);
// accessibility steps keep the gap first and 0…D last.
struct AudioTrimStripGeometry {
    static constexpr double height = 56;
    static constexpr double handleWidth = 9;
    static constexpr double gap = 0.01;

    // `duration` is none without media details (the strip then spans one
    // second); a span under a millisecond is raised to one.
    AudioTrimStripGeometry(double width, std::optional<double> duration);

    double width;
    // D, the seconds the strip spans.
    double span;

    double x(double seconds) const { return width * seconds / span; }
    QRectF selection(double start, double end) const;
    QRectF handle(double seconds) const;
    QRectF playhead(double position) const;

    // The playhead time of a press at x, inside 0…D.
    double seekTime(double pointX) const;
    // A handle dragged `translation` pixels from where it was at `base`.
    double dragStart(double base, double translation, double end) const;
    double dragEnd(double base, double translation, double start) const;
    // A 0.01 s accessibility step (`direction` +1 or −1) of a bound.
    double stepStart(double start, int direction, double end) const;
    double stepEnd(double end, int direction, double start) const;

private:
    double inside(double seconds) const;
};

}  // namespace tamarindle
