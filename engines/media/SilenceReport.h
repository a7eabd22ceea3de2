#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// ffmpeg's silencedetect filter reports each silence as "silence_start: T"
// and "silence_end: T | silence_duration: D" on its diagnostics. These turn
// such a report into the sound left between the silent ends of a range.
namespace tamarindle {

struct SilenceEvent {
    enum class Kind { start, end };
    Kind kind = Kind::start;
    double time = 0;  // seconds from the start of the analysed range

    friend bool operator==(const SilenceEvent&, const SilenceEvent&) = default;
};

// Every "silence_start: T" and "silence_end: T" in the text, in order,
// wherever it stands: ffmpeg's statistics lines end in a carriage return, so
// a report can follow one on the same line. A time that does not read as a
// number is skipped.
std::vector<SilenceEvent> parseSilenceEvents(std::string_view text);

// The first and the last sound of a range `length` seconds long: a silence
// that begins within 0.06 s of the start or ends within 0.06 s of the end is
// cut off, one in between is kept. None when less than 0.01 s remains.
std::optional<std::pair<double, double>> soundRange(const std::vector<SilenceEvent>& events, double length);

}  // namespace tamarindle
