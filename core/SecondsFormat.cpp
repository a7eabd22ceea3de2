/*
 * Replaces values that have no usable text by zero and leaves the six decimals to formatFixed;
 * formatSeconds also stops negative values before it hands the rest to formatSignedSeconds.
 */
#include "core/SecondsFormat.h"

#include <cmath>

#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

constexpr const char* kZero = "0.000000";

}  // namespace

std::string formatSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return kZero;
    return formatSignedSeconds(seconds);
}

std::string formatSignedSeconds(double seconds) {
    if (!std::isfinite(seconds)) return kZero;
    auto text = formatFixed(seconds, 6);
    // -0.0 and tiny negative values would read "-0.000000".
    if (text == "-0.000000") return kZero;
    return text;
}

}  // namespace tamarindle
