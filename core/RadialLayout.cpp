/*
 * Converts a petal number into its angles and a point back into a petal number, both from the same
 * sector width of 2π / count. The constructor stores radii and gap unchecked, so petalIndex first
 * asks petalAngles(0) whether the layout is usable, before it divides by the count.
 */
#include "core/RadialLayout.h"

#include <cmath>
#include <numbers>

namespace tamarindle {

RadialLayout::RadialLayout(std::int64_t count, double innerRadius, double outerRadius, double gap)
    : count_(count < 0 ? 0 : count), innerRadius_(innerRadius), outerRadius_(outerRadius), gap_(gap) {}

std::optional<RadialLayout::PetalAngles> RadialLayout::petalAngles(std::int64_t index) const {
    if (count_ < 1 || index < 0 || index >= count_) return std::nullopt;
    if (!std::isfinite(innerRadius_) || !std::isfinite(outerRadius_)) return std::nullopt;
    if (innerRadius_ < 0 || !(innerRadius_ < outerRadius_)) return std::nullopt;
    if (!std::isfinite(gap_) || gap_ < 0) return std::nullopt;
    const double sector = 2 * std::numbers::pi / static_cast<double>(count_);
    const double half = sector * 0.5;
    // Keeps start below end: each petal loses the gap at both edges.
    if (!(gap_ < half)) return std::nullopt;
    // With 4 petals and no gap, petal 1 is centred on 0 and runs from -π/4 to π/4.
    const double centre = std::numbers::pi / 2 - sector * static_cast<double>(index);
    return PetalAngles{gap_ + (centre - half), (half + centre) - gap_};
}

std::optional<std::int64_t> RadialLayout::petalIndex(double x, double y) const {
    if (!petalAngles(0) || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    const double r = std::hypot(x, y);
    if (r < innerRadius_ || r > outerRadius_) return std::nullopt;
    const double sector = 2 * std::numbers::pi / static_cast<double>(count_);
    // Adding 4π keeps fmod's argument positive.
    const double t =
        std::fmod(((std::atan2(y, x) - std::numbers::pi / 2) + sector * 0.5) + 4 * std::numbers::pi,
                  2 * std::numbers::pi) /
        sector;
    const double whole = std::floor(t);
    const double position = t - whole;  // 0 at the sector's clockwise edge, 1 at the other
    const double gapShare = gap_ / sector;
    if (!(gapShare < position && position < 1 - gapShare)) return std::nullopt;
    // Sectors are counted counter-clockwise but petals clockwise, hence the reversal. With 4
    // petals, a point straight left gives t = 1.5, sector 1, petal 3; the remainder turns 4 - 0
    // back into petal 0.
    const auto f = static_cast<std::int64_t>(whole);
    return (count_ - f) % count_;
}

}  // namespace tamarindle
