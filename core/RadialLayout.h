#pragma once

#include <cstdint>
#include <optional>

namespace tamarindle {

// The geometry of the petal wheel: a ring cut into equal sectors, one petal
// each, with an angular gap cut from both edges of every petal. Drawing and hit
// testing share it, so the gaps drawn between petals are also dead zones.
//
// Points are relative to the wheel's centre with y pointing up; angles are in
// radians, counter-clockwise from the positive x axis. Petal 0 is centred
// straight up and the following petals go clockwise.
class RadialLayout {
public:
    struct PetalAngles {
        double start;
        double end;
    };

    // An unusable layout (no petals, bad radii, a gap of half a sector or
    // more) is accepted here; its operations then answer none.
    RadialLayout(std::int64_t count, double innerRadius, double outerRadius, double gap);

    std::int64_t count() const { return count_; }
    double innerRadius() const { return innerRadius_; }
    double outerRadius() const { return outerRadius_; }
    double gap() const { return gap_; }

    // The angles are not normalised: for later petals they run below 0.
    std::optional<PetalAngles> petalAngles(std::int64_t index) const;

    // The petal under the point, or none in the hole, outside the ring, in a
    // gap or exactly on the boundary between two petals. Both ring edges count
    // as inside.
    std::optional<std::int64_t> petalIndex(double x, double y) const;

private:
    std::int64_t count_;
    double innerRadius_;
    double outerRadius_;
    double gap_;
};

}  // namespace tamarindle
