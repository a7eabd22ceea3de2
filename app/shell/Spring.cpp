#include "app/shell/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamarindle {

double Spring::value(double t) const {
    if (!(response_ > 0)) return 1;
    if (!(t > 0)) return 0;
    const double omega = 2 * std::numbers::pi / response_;
    const double zeta = dampingFraction_ > 0 ? dampingFraction_ : 0;
    if (zeta < 1) {
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * t) *
                       (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
    }
    if (zeta == 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
    // Overdamped: two real decay rates.
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -omega * (zeta - root);
    const double r2 = -omega * (zeta + root);
    return 1 + (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r1 - r2);
}

double Spring::settlingTime(double tolerance) const {
    if (!(response_ > 0) || !(tolerance > 0)) return 0;
    const double omega = 2 * std::numbers::pi / response_;
    const double zeta = dampingFraction_ > 0 ? dampingFraction_ : 0;
    if (zeta == 0) return INFINITY;
    if (zeta < 1) {
        // The swing never leaves its envelope, e^(−ζωt) / √(1 − ζ²).
        const double envelope = 1 / std::sqrt(1 - zeta * zeta);
        return std::max(0.0, std::log(envelope / tolerance) / (zeta * omega));
    }
    // Without overshoot the value rises steadily: halve the interval until
    // the first time within the tolerance is found.
    double low = 0;
    double high = response_;
    while (1 - value(high) > tolerance) high *= 2;
    for (int step = 0; step < 60; ++step) {
        const double middle = (low + high) / 2;
        (1 - value(middle) > tolerance ? low : high) = middle;
    }
    return high;
}

}  // namespace tamarindle
