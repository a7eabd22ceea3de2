/*
 * Reads ffprobe's JSON into a record of media properties and converts between seconds, ticks of
 * the stream's clock and frame numbers. Reading is lenient: a missing or mistyped entry leaves a
 * default, zero or empty value and does not throw. The time functions build on the time base, the
 * file's start and the first frame's tick found while reading. They prefer the exact list in
 * frameTicks, which the reading code does not fill; without it a seek is estimated from the frame
 * rate, while frameTime gives 0.
 */
#include "core/MediaDetails.h"

#include "core/NumberFormat.h"
#include "core/SecondsFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tamarindle {

namespace {

template <typename J>
const J& emptyObject() {
    // One shared empty object per JSON type. A probe without a video stream or format section then
    // runs through the same lookups, each of which finds nothing.
    static const J object = J::object();
    return object;
}

// The result points into the probe, so it is valid only as long as the probe is.
template <typename J>
const J* member(const J& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

template <typename J>
std::optional<std::string> textOf(const J& object, const char* key) {
    const J* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->template get<std::string>();
}

template <typename J>
std::optional<std::int64_t> integerOf(const J& object, const char* key) {
    const J* value = member(object, key);
    if (!value) return std::nullopt;
    // Stricter than json::asInteger: 25.0 and "25" both give none. Unsigned values are tested
    // first, so that one above the signed range is dropped and does not turn negative.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->template get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (!value->is_number_integer()) return std::nullopt;
    return value->template get<std::int64_t>();
}

// The list under the key when every element is an object; anything else,
// including a list that mixes in other values, counts as an empty list.
template <typename J>
std::vector<const J*> objectList(const J& object, const char* key) {
    std::vector<const J*> objects;
    const J* list = member(object, key);
    if (!list || !list->is_array()) return objects;
    for (const J& item : *list) {
        if (!item.is_object()) return {};
        objects.push_back(&item);
    }
    return objects;
}

// A duration text read as a whole; NaN and infinities are no length.
std::optional<double> durationOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto value = parseDouble(*text, {.allowPlus = true});
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// A time base such as "1/15360": two positive integers.
std::optional<std::pair<std::int64_t, std::int64_t>> fractionOf(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto numerator = parseInteger(text.substr(0, slash));
    const auto denominator = parseInteger(text.substr(slash + 1));
    // Zero is refused because both numbers later serve as divisors: the numerator in ticksOf, the
    // denominator in frameTime.
    if (!numerator || !denominator || *numerator <= 0 || *denominator <= 0) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(*numerator, *denominator);
}

template <typename J>
MediaDetails parseProbe(const J& probe) {
    MediaDetails details;

    const std::vector<const J*> streams = objectList(probe, "streams");

    const J* video = nullptr;
    const J* audio = nullptr;
    // The first stream of each type wins; further video or audio streams are ignored. A stream
    // without a type equals neither text.
    for (const J* stream : streams) {
        const auto type = textOf(*stream, "codec_type");
        if (!video && type == "video") video = stream;
        if (!audio && type == "audio") audio = stream;
    }
    const J& videoStream = video ? *video : emptyObject<J>();
    const J* formatValue = member(probe, "format");
    const J& format = formatValue && formatValue->is_object() ? *formatValue : emptyObject<J>();

    // The first readable length wins: ffprobe writes "N/A" for a container
    // that does not know its length while the stream still may.
    if (const auto duration = durationOf(textOf(format, "duration")))
        details.duration = *duration;
    else if (const auto streamDuration = durationOf(textOf(videoStream, "duration")))
        details.duration = *streamDuration;

    details.width = integerOf(videoStream, "width").value_or(0);
    details.height = integerOf(videoStream, "height").value_or(0);
    for (const J* entry : objectList(videoStream, "side_data_list")) {
        if (const auto rotation = integerOf(*entry, "rotation")) {
            // A quarter turn swaps the sides: 90, -90 and 270 all leave a remainder of 90 or -90,
            // so 1920 by 1080 becomes 1080 by 1920. A half turn leaves 0 and changes nothing. The
            // first entry with a rotation decides, even if it is 0.
            if (std::llabs(*rotation % 180) == 90) std::swap(details.width, details.height);
            break;
        }
    }

    details.hasAudio = audio != nullptr;
    if (audio) details.channels = integerOf(*audio, "channels").value_or(0);

    details.codec = textOf(videoStream, "codec_name").value_or("");
    details.pixelFormat = textOf(videoStream, "pix_fmt").value_or("");

    // The average rate is preferred. An unknown one written "0/0" reads as 0 and lets the second
    // rate take over.
    const double average = parseFrameRate(textOf(videoStream, "avg_frame_rate").value_or("0"));
    const double real = parseFrameRate(textOf(videoStream, "r_frame_rate").value_or("0"));
    const double rate = average > 0 ? average : real;
    // A rate above 1000, such as "90000/1", is not accepted as a frame rate, and the field keeps
    // its default.
    if (rate > 0 && std::isfinite(rate) && rate <= 1000) details.frameRate = rate;

    if (const auto bitrate = textOf(videoStream, "bit_rate"))
        details.bitrate = parseInteger(*bitrate, {.allowPlus = true}).value_or(0);

    // The time base and startMicroseconds must both be set before firstFrameTick, because ticksOf
    // reads them.
    const std::optional<std::pair<std::int64_t, std::int64_t>> timeBase =
        fractionOf(textOf(videoStream, "time_base").value_or(""));
    if (timeBase) std::tie(details.timeBaseNumerator, details.timeBaseDenominator) = *timeBase;
    if (const auto start = durationOf(textOf(format, "start_time")))
        details.startMicroseconds = std::llround(*start * 1e6);
    // Without the stream's own start its first frame is at the file's start.
    if (const auto tick = integerOf(videoStream, "start_pts"); tick && timeBase)
        details.firstFrameTick = *tick;
    else
        details.firstFrameTick = details.ticksOf(details.startMicroseconds);

    if (const auto length = durationOf(textOf(videoStream, "duration"))) {
        const double start = durationOf(textOf(videoStream, "start_time")).value_or(0);
        // Moves the stream's end onto a clock that begins at the file's start: a length of 10 s
        // with the stream starting at 0.5 s and the file at 0.2 s ends at 10.3 s.
        const double end = *length + start - static_cast<double>(details.startMicroseconds) / 1e6;
        if (end > 0 && std::isfinite(end)) details.videoDuration = end;
    }

    return details;
}

}  // namespace

// With a time base of 1/15360, 500000 microseconds are 500000 * 15360 / 1000000 = 7680 ticks. The
// product is formed in long double, where it cannot overflow as a 64-bit integer could.
std::int64_t MediaDetails::ticksOf(std::int64_t microseconds) const {
    // ffmpeg rescales to the nearest tick, halves away from zero.
    const long double ticks = static_cast<long double>(microseconds) * timeBaseDenominator /
                              (1'000'000.0L * static_cast<long double>(timeBaseNumerator));
    return std::llround(ticks);
}

std::int64_t MediaDetails::frameAtSeek(double seconds) const {
    // The seek as the command line carries it, to the microsecond.
    std::string text = formatSeconds(seconds);
    // Dropping the dot turns seconds into microseconds, which relies on six decimals in the text:
    // "1.500000" becomes 1500000.
    std::erase(text, '.');
    // Seeks count from the file's start while ticks are absolute, so the start is added before
    // converting.
    const std::int64_t stamp = ticksOf(parseInteger(text).value_or(0) + startMicroseconds);
    // Finds the first frame at or after the stamp, for which frameTicks must be in ascending
    // order. With ticks 0, 512 and 1024, stamp 513 gives frame 2. A stamp past the last frame
    // gives the size of the list, one more than the last index.
    if (!frameTicks.empty()) return std::lower_bound(frameTicks.begin(), frameTicks.end(), stamp) - frameTicks.begin();
    const std::int64_t seek = stamp - firstFrameTick;
    if (seek <= 0) return 0;
    // Frame n is stamped at the tick nearest to n frame lengths after the
    // first, as muxers round it.
    const double rate = frameRate > 0 && std::isfinite(frameRate) ? frameRate : 30;
    // From here on this name means the length of one frame in ticks and hides the member list of
    // the same name. At 1/15360 and 30 frames per second it is 512.
    const long double frameTicks =
        static_cast<long double>(timeBaseDenominator) / (static_cast<long double>(timeBaseNumerator) * rate);
    // Starts at a frame that is not past the answer, and the loop then steps up to the first one
    // stamped at or after the seek. With 512 ticks per frame, seek 1024 starts at frame 1 and ends
    // at 2; seek 1025 starts at 2 and ends at 3.
    auto frame = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((seek - 1) / frameTicks)));
    while (std::llround(frame * frameTicks) < seek) ++frame;
    return frame;
}

double MediaDetails::frameTime(std::int64_t frame) const {
    if (frameTicks.empty()) return 0;
    const auto last = static_cast<std::int64_t>(frameTicks.size()) - 1;
    const std::int64_t tick = frameTicks[static_cast<std::size_t>(std::clamp<std::int64_t>(frame, 0, last))];
    // The frame's own time rounded up to the microsecond, which a seek reads
    // back as its tick; in a clock finer than a microsecond, rounded down.
    const __int128 scaled = static_cast<__int128>(tick) * timeBaseNumerator * 1'000'000;
    __int128 microseconds = scaled / timeBaseDenominator;
    // Only a positive remainder needs the step up: for negative ticks the division has already cut
    // toward zero, which is upward.
    if (scaled % timeBaseDenominator > 0) ++microseconds;
    if (ticksOf(static_cast<std::int64_t>(microseconds)) > tick) --microseconds;
    const auto fromStart = static_cast<double>(static_cast<std::int64_t>(microseconds) - startMicroseconds);
    // A frame stamped before the file's start is reported at 0, as a seek cannot be negative.
    return std::max(fromStart, 0.0) / 1e6;
}

double MediaDetails::steppedFrameTime(double seconds, std::int64_t frames) const {
    const std::int64_t last = static_cast<std::int64_t>(frameTicks.size()) - 1;
    // A time past the last frame counts as showing the last one. With 100 frames, frameAtSeek may
    // return 100; cut to 99, a step of -1 leads to frame 98.
    const std::int64_t shown = std::min(frameAtSeek(seconds), last);
    return frameTime(std::clamp(shown + frames, std::int64_t{0}, last));
}

MediaDetails MediaDetails::parse(const nlohmann::json& probe) { return parseProbe(probe); }

MediaDetails MediaDetails::parse(const nlohmann::ordered_json& probe) { return parseProbe(probe); }

double parseFrameRate(std::string_view text) {
    std::vector<double> values;
    std::size_t start = 0;
    // The test includes the end of the text, so "25/" still runs a last round on an empty piece,
    // which is skipped, and gives 25.
    while (start <= text.size()) {
        const auto slash = text.find('/', start);
        const auto piece = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!piece.empty())
            if (const auto value = parseDouble(piece, {.allowPlus = true})) values.push_back(*value);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (values.empty()) return 0;
    // "30000/1001" gives about 29.97. A zero denominator is not divided by: "30/0" gives 30 and
    // "0/0" gives 0. With any other count of readable numbers, the first one is the rate.
    if (values.size() == 2) return values[1] > 0 ? values[0] / values[1] : values[0];
    return values.front();
}

}  // namespace tamarindle
