#pragma once

#include <optional>
#include <vector>

#include <QRectF>

namespace tamarindle {

// Every rectangle of the video trim timeline's strip, in logical pixels,
// worked out from the width it is given. 14 pixels at each end of the time
// track stay free for the handles: the start handle's right edge and the end
// handle's left edge lie on their times.
struct TrimTimelineGeometry {
    static constexpr double handleWidth = 14;
    static constexpr double audioHeight = 96;
    static constexpr double videoHeight = 88;

    // `duration` is none without media details (the strip then spans one
    // second); a span under a millisecond is raised to one.
    TrimTimelineGeometry(double width, std::optional<double> duration, double start, double end, double position,
                         bool trimAudio);

    double width;
    double height;
    // D, the seconds the strip spans.
    double span;
    // W, the width of the time track.
    double track;
    // Centres of the two handles.
    double startX;
    double endX;

    QRectF startHandle;
    QRectF endHandle;
    QRectF outline;
    QRectF leftDim;
    QRectF rightDim;
    QRectF playhead;

    double x(double seconds) const { return 14 + track * seconds / span; }
    double secondsPerPoint() const { return span / track; }
    // The time a press at x on the strip asks for, not clamped.
    double timeAt(double pointX) const { return span * (pointX - 14) / track; }
};

// One vertical stroke of the trim audio waveform: its x and half-height
// around the strip's middle line.
struct WaveformColumn {
    double x;
    double halfHeight;

    friend bool operator==(const WaveformColumn&, const WaveformColumn&) = default;
};

// The 96 columns of a waveform of peak levels over a strip `width` wide: each
// shows the largest peak of its share of the entries, scaled so the loudest
// reaches 38 pixels from the middle. A column without entries, or a waveform
// with no level above 0, shows a 0.7-pixel stub.
std::vector<WaveformColumn> waveformColumns(const std::vector<double>& peaks, double width);

}  // namespace tamarindle
