/*
 * Turns a text report of silences into the stretch of sound between the silent ends of a range.
 * parseSilenceEvents collects start and end events in text order, and soundRange walks that list
 * once, moving the two limits inward. The walk depends on the order, since an end is paired with
 * the last start before it.
 */
#include "engines/media/SilenceReport.h"

#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

}  // namespace

std::vector<SilenceEvent> parseSilenceEvents(std::string_view text) {
    constexpr std::string_view marker = "silence_";
    std::vector<SilenceEvent> events;
    std::size_t at = 0;
    while ((at = text.find(marker, at)) != std::string_view::npos) {
        std::string_view rest = text.substr(at + marker.size());
        SilenceEvent event;
        if (rest.starts_with("start: ")) {
            rest.remove_prefix(7);
        } else if (rest.starts_with("end: ")) {
            event.kind = SilenceEvent::Kind::end;
            rest.remove_prefix(5);
        } else {
            at += marker.size();
            continue;
        }
        std::size_t length = 0;
        while (length < rest.size() && isNumberCharacter(rest[length])) ++length;
        if (length == 0) {
            at += marker.size();
            continue;
        }
        if (const auto time = parseDouble(rest.substr(0, length), {.allowPlus = true})) {
            event.time = *time;
            events.push_back(event);
        }
        // The search resumes behind the number. A duration marker, as in "silence_end: 3.2 |
        // silence_duration: 1.7", matches neither prefix and is passed over above.
        at = std::size_t(rest.data() - text.data()) + length;
    }
    return events;
}

std::optional<std::pair<double, double>> soundRange(const std::vector<SilenceEvent>& events, double length) {
    // Silences closer than this to an end of the range count as touching it.
    constexpr double edge = 0.06;
    double leading = 0;
    double trailing = length;
    double kept = length;
    double open = 0;
    bool inSilence = false;
    for (const SilenceEvent& event : events) {
        if (event.kind == SilenceEvent::Kind::start) {
            inSilence = true;
            open = event.time;
            // Until an end event arrives, the silence counts as running to the end of the range.
            // With length 10 and the events start 0, end 1.2, start 8.5, the result is 1.2 to 8.5.
            trailing = event.time;
            continue;
        }
        if (!inSilence) {
            trailing = kept;
            continue;
        }
        if (open <= edge) leading = event.time;
        inSilence = false;
        if (event.time >= length - edge) {
            kept = open;
            trailing = open;
        } else {
            trailing = kept;
        }
        open = 0;
    }
    if (trailing > leading + 0.01) return std::pair{leading, trailing};
    return std::nullopt;
}

}  // namespace tamarindle
