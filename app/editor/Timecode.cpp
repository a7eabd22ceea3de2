/*
 * Rounds a time once to whole hundredths and splits that integer, so the parts agree.
 */
#include "app/editor/Timecode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/NumberFormat.h"

namespace tamarindle {

QString formatTimecode(double seconds) {
    // 10^9 seconds are 10^11 hundredths: beyond 32 bits.
    std::int64_t hundredths = 0;
    // 59.999 s rounds to 6000 hundredths and reads "1:00.00", not 60 seconds; NaN and infinities
    // keep the zero.
    if (std::isfinite(seconds)) hundredths = std::llround(std::min(std::max(seconds, 0.0), 1e9) * 100);
    const std::string text = formatInteger(hundredths / 6000) + ":" + formatInteger(hundredths / 100 % 60, 2) +
                             "." + formatInteger(hundredths % 100, 2);
    return QString::fromStdString(text);
}

}  // namespace tamarindle
