/*
 * Turns the text lines of a packet scan into a byte total and a time span, and those into one bit
 * rate. Lines of one stream go into the same PacketTotals one after another, and the rate is taken
 * once the scan is over. The infinities that the totals start with double as the mark of a scan
 * without timed packets.
 */
#include "engines/media/PacketTotals.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/NumberFormat.h"

namespace tamarindle {

void accumulatePacketLine(std::string_view line, PacketTotals& totals) {
    std::optional<double> size, time, duration;
    while (!line.empty()) {
        const std::size_t bar = line.find('|');
        const std::string_view piece = line.substr(0, bar);
        line = bar == std::string_view::npos ? std::string_view() : line.substr(bar + 1);
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos || equals == 0 || equals + 1 == piece.size()) continue;
        const std::string_view name = piece.substr(0, equals);
        const std::optional<double> value = parseDouble(piece.substr(equals + 1));
        if (!value || !std::isfinite(*value)) continue;
        if (name == "size")
            size = std::max(*value, 0.0);
        else if (name == "pts_time")
            time = *value;
        else if (name == "duration_time")
            duration = std::max(*value, 0.0);
    }
    totals.bytes += size.value_or(0);
    if (!time) return;
    totals.firstTime = std::min(totals.firstTime, *time);
    totals.lastEnd = std::max(totals.lastEnd, *time + duration.value_or(0));
}

std::int64_t packetBitRate(double probedDuration, const PacketTotals& totals) {
    // Without a timed packet this is minus infinity, so the probed duration takes its place below.
    const double span = totals.lastEnd - totals.firstTime;
    const double length = span > 0 && std::isfinite(span) ? span : probedDuration;
    if (!(totals.bytes > 0) || !(length > 0 && std::isfinite(length))) return 0;
    // 250000 bytes over 2 s give 1000000 bits per second.
    const double rate = totals.bytes * 8 / length;
    // The limit is 2^63, the first double past what std::int64_t holds.
    if (!std::isfinite(rate) || rate >= 9223372036854775808.0) return 0;
    return std::llround(rate);
}

}  // namespace tamarindle
