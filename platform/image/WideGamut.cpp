#include "platform/image/WideGamut.h"

#include <lcms2.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace tamarindle::image {

namespace {

struct ProfileCloser {
    void operator()(void* p) const {
        if (p) cmsCloseProfile(p);
    }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct Chromaticity {
    double x = 0;
    double y = 0;
};

// How far apart two colorants may lie and still count as the same.
constexpr double tolerance = 0.005;

// The chromaticities of pure red, green and blue of an RGB profile, in the
// D50 connection space: through a transform, so that matrix and table
// profiles are measured alike.
std::optional<std::array<Chromaticity, 3>> colorants(cmsHPROFILE profile) {
    Profile xyz(cmsCreateXYZProfile());
    if (!xyz) return std::nullopt;
    cmsHTRANSFORM transform = cmsCreateTransform(profile, TYPE_RGB_DBL, xyz.get(), TYPE_XYZ_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    if (!transform) return std::nullopt;
    const double pure[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::array<Chromaticity, 3> result;
    bool usable = true;
    for (int i = 0; i < 3; ++i) {
        cmsCIEXYZ measured{};
        cmsDoTransform(transform, pure[i], &measured, 1);
        const double sum = measured.X + measured.Y + measured.Z;
        if (!(sum > 0)) usable = false;
        else result[static_cast<std::size_t>(i)] = {measured.X / sum, measured.Y / sum};
    }
    cmsDeleteTransform(transform);
    if (!usable) return std::nullopt;
    return result;
}

// Which side of the edge from a to b the point lies on, as a distance:
// positive on the left.
double side(Chromaticity a, Chromaticity b, Chromaticity point) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0)) return 0;
    return (dx * (point.y - a.y) - dy * (point.x - a.x)) / length;
}

const std::array<Chromaticity, 3>& sRGBColorants() {
    static const std::array<Chromaticity, 3> primaries = [] {
        Profile sRGB(cmsCreate_sRGBProfile());
        return colorants(sRGB.get()).value_or(std::array<Chromaticity, 3>{});
    }();
    return primaries;
}

}  // namespace

bool isWideGamut(const ColorSpace& space) {
    if (space.model != ColorModel::rgb || space.icc.empty()) return false;
    Profile profile(cmsOpenProfileFromMem(space.icc.data(), static_cast<cmsUInt32Number>(space.icc.size())));
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return false;
    const auto measured = colorants(profile.get());
    if (!measured) return false;
    const auto& triangle = sRGBColorants();
    // Red, green, blue run counter-clockwise in the xy plane: inside is on
    // the left of every edge.
    for (const Chromaticity point : *measured)
        for (std::size_t edge = 0; edge < 3; ++edge)
            if (side(triangle[edge], triangle[(edge + 1) % 3], point) < -tolerance) return true;
    return false;
}

const std::vector<std::uint8_t>& displayP3Profile() {
    static const std::vector<std::uint8_t> bytes = [] {
        const cmsCIExyY white{0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
        const cmsFloat64Number sRGBCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, sRGBCurve);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
        cmsFreeToneCurve(curve);
        std::vector<std::uint8_t> saved;
        if (!profile) return saved;
        if (cmsMLU* description = cmsMLUalloc(nullptr, 1)) {
            cmsMLUsetASCII(description, "en", "US", "Display P3");
            cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, description);
            cmsMLUfree(description);
        }
        cmsUInt32Number size = 0;
        if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return saved;
        saved.resize(size);
        if (!cmsSaveProfileToMem(profile.get(), saved.data(), &size)) saved.clear();
        return saved;
    }();
    return bytes;
}

}  // namespace tamarindle::image
