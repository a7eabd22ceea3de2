#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace tamarindle {

// What a packet scan has gathered of one stream: the sizes added up and the
// span the timed packets cover.
struct PacketTotals {
    double bytes = 0;
    double firstTime = std::numeric_limits<double>::infinity();  // earliest packet time
    double lastEnd = -std::numeric_limits<double>::infinity();   // latest packet time plus its duration
};

// Adds one line of ffprobe's compact packet output
// ("pts_time=1.033|duration_time=0.033|size=5123"). Fields that do not read
// are skipped; a packet without a time still counts its size.
void accumulatePacketLine(std::string_view line, PacketTotals& totals);

// The bit rate (bits per second) of the totals over the span they cover, or
// over the probed duration when they cover none; 0 when neither gives a
// rate.
std::int64_t packetBitRate(double probedDuration, const PacketTotals& totals);

}  // namespace tamarindle
