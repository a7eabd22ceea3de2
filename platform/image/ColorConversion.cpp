/*
 * Turns bitmap rows into straight float samples of another colour space through lcms, and builds
 * and examines ICC profiles. RowConverter's constructor finds a profile for each side with
 * profileOf and builds one transform from the pair; convert then unpacks, matches and clamps one
 * row per call. Empty ICC bytes stand for the model's default, so the functions that build
 * profiles also return empty bytes when no profile is needed or building fails. Profile handles
 * close themselves, while tone curves, texts and transforms are freed by hand. The default CMYK
 * profile, the sRGB colorants and the Display P3 profile are made on first use and kept for the
 * rest of the run.
 */
#include "platform/image/ColorConversion.h"

#include "core/ApplicationFolder.h"
#include "platform/image/MappedFile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <mutex>
#include <optional>

namespace tamarindle::image {

namespace {

// Lets a unique_ptr own an lcms handle, which is a plain void*, so that early returns close it
// too. A transform stays usable after the profiles it was made from are closed.
struct ProfileCloser {
    void operator()(void* p) const {
        if (p) cmsCloseProfile(p);
    }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// The signature a profile's header must carry for its channels to match the model's samples.
cmsColorSpaceSignature signatureOf(ColorModel model) {
    switch (model) {
        case ColorModel::grey: return cmsSigGrayData;
        case ColorModel::rgb: return cmsSigRgbData;
        case ColorModel::cmyk: return cmsSigCmykData;
    }
    // Reached only by a value outside the three cases above.
    return cmsSigRgbData;
}

// Null for empty bytes and for bytes lcms cannot parse; callers have to test the result before
// using it.
Profile openIcc(std::span<const std::uint8_t> icc) {
    if (icc.empty()) return nullptr;
    return Profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// sRGB's tone curve, which the default grey shares.
cmsToneCurve* sRGBToneCurve() {
    // Parametric type 4 takes g, a, b, c, d and means (a·x + b)^g from d upwards and c·x below it.
    // A sample of 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214 of full light.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    // The caller owns the curve and frees it with cmsFreeToneCurve.
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

// The profile of a space; the model's default when the space embeds none, or
// null when an embedded profile does not parse or does not fit the model.
Profile profileOf(const ColorSpace& space) {
    if (!space.icc.empty()) {
        Profile p = openIcc(space.icc);
        // The model has to match because floatFormat derives the channel count from it: a CMYK
        // profile on an RGB image would make lcms read four samples per pixel where the row holds
        // three.
        if (p && cmsGetColorSpace(p.get()) == signatureOf(space.model)) return p;
        // Null rather than the default, so that the caller decides whether a fallback is
        // acceptable; RowConverter uses one only between different models.
        return nullptr;
    }
    switch (space.model) {
        case ColorModel::rgb: return Profile(cmsCreate_sRGBProfile());
        case ColorModel::grey: {
            cmsToneCurve* curve = sRGBToneCurve();
            // D50 is the white of the connection space, so grey stays neutral without adaptation.
            Profile p(cmsCreateGrayProfile(cmsD50_xyY(), curve));
            // The profile holds its own copy of the curve.
            cmsFreeToneCurve(curve);
            return p;
        }
        // Null when no default CMYK profile was found, as openIcc gets empty bytes then.
        case ColorModel::cmyk: return openIcc(defaultCmykProfile());
    }
    return nullptr;
}

// Interleaved 32-bit floats without an alpha channel, the layout of RowConverter's colour buffers.
// Grey and RGB run from 0 to 1, CMYK from 0 to 100.
cmsUInt32Number floatFormat(ColorModel model) {
    switch (model) {
        case ColorModel::grey: return TYPE_GRAY_FLT;
        case ColorModel::rgb: return TYPE_RGB_FLT;
        case ColorModel::cmyk: return TYPE_CMYK_FLT;
    }
    return TYPE_RGB_FLT;
}

std::vector<std::uint8_t> loadDefaultCmykProfile() {
    // Installed next to the program; a program run from the build tree
    // (the tests) finds the same file where Debian's package installs it.
    const std::filesystem::path candidates[] = {
        applicationFolder() / "Contents/Resources/ColorProfiles/default_cmyk.icc",
        "/usr/share/color/icc/ghostscript/default_cmyk.icc",
    };
    for (const auto& path : candidates) {
        // An empty file is passed over like a missing one, and the next candidate is tried.
        if (const auto file = MappedFile::open(path); file && !file->bytes().empty()) {
            const auto bytes = file->bytes();
            // Copied, because the mapping goes away with `file`.
            return {bytes.begin(), bytes.end()};
        }
    }
    return {};
}

// A colour's position in the CIE xy plane; its luminance is dropped.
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
    // Without optimisation lcms evaluates the profile itself instead of a precomputed
    // approximation, which matters for distances as small as `tolerance`.
    cmsHTRANSFORM transform = cmsCreateTransform(profile, TYPE_RGB_DBL, xyz.get(), TYPE_XYZ_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    if (!transform) return std::nullopt;
    const double pure[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::array<Chromaticity, 3> result;
    // A flag instead of a return inside the loop, so that the transform is deleted on this path
    // too.
    bool usable = true;
    for (int i = 0; i < 3; ++i) {
        cmsCIEXYZ measured{};
        cmsDoTransform(transform, pure[i], &measured, 1);
        // Dividing by the sum removes the brightness. sRGB's red measures about X 0.436, Y 0.222,
        // Z 0.014, which gives x 0.648 and y 0.331.
        const double sum = measured.X + measured.Y + measured.Z;
        // Written as a negation so that NaN is rejected along with zero and negative sums.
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
    // The cross product of the edge and the vector from a to the point, divided by the edge's
    // length. For the edge (0, 0) to (1, 0), the point (0.5, -0.01) gives -0.01: on the right, a
    // hundredth away.
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Two coinciding corners have no sides; 0 never counts as outside in isWideGamut.
    if (!(length > 0)) return 0;
    return (dx * (point.y - a.y) - dy * (point.x - a.x)) / length;
}

const std::array<Chromaticity, 3>& sRGBColorants() {
    static const std::array<Chromaticity, 3> primaries = [] {
        Profile sRGB(cmsCreate_sRGBProfile());
        // If measuring fails, all corners are zero, each edge has no length, and isWideGamut
        // answers false.
        return colorants(sRGB.get()).value_or(std::array<Chromaticity, 3>{});
    }();
    return primaries;
}

// sRGB's gamma and primaries as a PNG states them, and how far a file's
// values may stray and still mean sRGB: libpng's own tolerances (5 % of the
// gamma, 0.001 of each coordinate).
constexpr double sRGBGamma = 1 / 2.2;
// White, red, green, blue, each as x then y, in the member order of Chromaticities.
constexpr Chromaticities sRGBPrimaries{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

// A relative tolerance: values from about 0.432 to 0.477 pass.
bool isSRGBGamma(double gamma) { return std::abs(gamma / sRGBGamma - 1) <= 0.05; }

bool areSRGBPrimaries(const Chromaticities& c) {
    const double a[] = {c.whiteX, c.whiteY, c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY};
    const Chromaticities& s = sRGBPrimaries;
    const double b[] = {s.whiteX, s.whiteY, s.redX, s.redY, s.greenX, s.greenY, s.blueX, s.blueY};
    for (int i = 0; i < 8; ++i)
        if (std::abs(a[i] - b[i]) > 0.001) return false;
    return true;
}

// With x + y at most 1 the implied z is not negative, and y must be above 0 because converting to
// XYZ divides by it. The negated test also turns away NaN.
bool arePlausible(const Chromaticities& c) {
    const double xy[4][2] = {{c.whiteX, c.whiteY}, {c.redX, c.redY}, {c.greenX, c.greenY}, {c.blueX, c.blueY}};
    for (const auto& [x, y] : xy)
        if (!(x >= 0 && y > 0 && x + y <= 1)) return false;
    return true;
}

// Does not take ownership of the handle. Empty for a null profile or a failed save.
std::vector<std::uint8_t> saveProfile(cmsHPROFILE profile, const char* description) {
    std::vector<std::uint8_t> bytes;
    if (!profile) return bytes;
    // Version 2 profiles are the ones every viewer reads.
    cmsSetProfileVersion(profile, 2.1);
    // The tag keeps its own copy of the text, which is freed right after. If the allocation fails,
    // the profile is still saved.
    if (cmsMLU* text = cmsMLUalloc(nullptr, 1)) {
        cmsMLUsetASCII(text, "en", "US", description);
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
        cmsMLUfree(text);
    }
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size; the second one fills the buffer.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        // Cleared so that a failed save does not pass for a profile.
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> calibratedProfile(ColorModel model, std::optional<double> gamma,
                                            const std::optional<Chromaticities>& primaries) {
    // A missing, non-finite, zero or negative gamma counts as sRGB's. A gamma of 0.5 leads to a
    // curve with exponent 2, which takes a sample of 0.5 back to 0.25 of full light.
    const double encoding = gamma && std::isfinite(*gamma) && *gamma > 0 ? *gamma : sRGBGamma;
    const bool sRGBCurve = isSRGBGamma(encoding);
    // Implausible primaries are treated like absent ones, so a usable gamma beside them still
    // takes effect.
    const bool sRGBColours = !primaries || !arePlausible(*primaries) || areSRGBPrimaries(*primaries);
    // A gamma of 0.45455 without primaries ends here, since untagged samples already mean sRGB; a
    // gamma of 1.0 goes on to get a profile.
    if (model == ColorModel::cmyk || (sRGBCurve && (sRGBColours || model == ColorModel::grey))) return {};
    // Samples are linear light raised to `gamma`; the curve undoes that.
    cmsToneCurve* curve = sRGBCurve ? sRGBToneCurve() : cmsBuildGamma(nullptr, 1 / encoding);
    if (!curve) return {};
    std::vector<std::uint8_t> bytes;
    if (model == ColorModel::grey) {
        Profile p(cmsCreateGrayProfile(cmsD50_xyY(), curve));
        bytes = saveProfile(p.get(), "Calibrated Gray");
    } else {
        // Either half can differ from sRGB alone: a foreign gamma goes with sRGB's primaries, or
        // foreign primaries with sRGB's curve.
        const Chromaticities& c = sRGBColours ? sRGBPrimaries : *primaries;
        const cmsCIExyY white{c.whiteX, c.whiteY, 1.0};
        // lcms works out each primary's luminance from the white point, so only x and y count
        // here.
        const cmsCIExyYTRIPLE colours{{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
        // The three channels share one curve, so it is freed once, below.
        cmsToneCurve* curves[3] = {curve, curve, curve};
        Profile p(cmsCreateRGBProfile(&white, &colours, curves));
        bytes = saveProfile(p.get(), "Calibrated RGB");
    }
    cmsFreeToneCurve(curve);
    return bytes;
}

bool supportsOutput(const ColorSpace& space) {
    if (space.model == ColorModel::cmyk) return false;
    if (space.icc.empty()) return true;
    Profile p = profileOf(space);
    // RowConverter also asks for the perceptual intent. A profile without tables passes when it
    // has a matrix and curves, or a grey curve, which lcms can invert.
    return p && cmsIsIntentSupported(p.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT);
}

bool isSRGBProfile(std::span<const std::uint8_t> icc) {
    if (icc.empty()) return true;
    Profile from = openIcc(icc);
    // The formats below read three channels per pixel, so other models must stop here.
    if (!from || cmsGetColorSpace(from.get()) != cmsSigRgbData) return false;
    Profile to(cmsCreate_sRGBProfile());
    cmsHTRANSFORM transform =
        cmsCreateTransform(from.get(), TYPE_RGB_8, to.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (!transform) return false;
    // Full colours reveal different primaries, the greys between black and white a different
    // curve: with a gamma of 1.8, grey 128 comes out near 146.
    constexpr std::uint8_t samples[][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},    {255, 255, 0},
                                           {0, 255, 255}, {255, 0, 255},   {255, 255, 255}, {128, 128, 128},
                                           {32, 32, 32},  {200, 100, 50},  {0, 0, 0}};
    constexpr std::size_t count = std::size(samples);
    std::uint8_t mapped[count][3];
    cmsDoTransform(transform, samples, mapped, count);
    cmsDeleteTransform(transform);
    // One step of difference is allowed for rounding in the profile's numbers and in the 8-bit
    // result.
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int{mapped[i][c]} - int{samples[i][c]}) > 1) return false;
    return true;
}

std::string profileDescription(std::span<const std::uint8_t> icc) {
    Profile p = openIcc(icc);
    if (!p) return {};
    // Longer descriptions are cut to 255 characters and the terminator.
    char buffer[256] = {};
    const cmsUInt32Number n =
        cmsGetProfileInfoASCII(p.get(), cmsInfoDescription, "en", "US", buffer, sizeof buffer);
    if (n == 0) return {};
    return std::string(buffer);
}

// The files are searched once, even when several threads ask together, and a fruitless search is
// remembered as empty. The vector does not change afterwards, so the returned span stays valid.
std::span<const std::uint8_t> defaultCmykProfile() {
    static std::once_flag once;
    static std::vector<std::uint8_t> profile;
    std::call_once(once, [] { profile = loadDefaultCmykProfile(); });
    return profile;
}

// Keeps a reference to the bitmap, which must outlive the converter. The transform is built here
// once and serves all rows.
RowConverter::RowConverter(const Bitmap& source, const ColorSpace& destination)
    : source_(source),
      sourceColours_(source.colorComponents()),
      destinationColours_(destination.model == ColorModel::grey ? 1 : destination.model == ColorModel::rgb ? 3 : 4) {
    const ColorSpace sourceSpace = ColorSpace::of(source);
    // Compares the model and the ICC bytes, so two different encodings of the same space still go
    // through a transform.
    const bool sameSpace = sourceSpace == destination;
    // Grey without a profile becomes RGB by copying the sample, as sRGB and
    // the default grey share one tone curve.
    const bool plainGreyToRGB = source.colorModel() == ColorModel::grey && source.iccProfile().empty() &&
                                destination.model == ColorModel::rgb && destination.icc.empty();
    if (!sameSpace && !plainGreyToRGB) {
        Profile from = profileOf(sourceSpace);
        Profile to = profileOf(destination);
        if (from && to) {
            transform_ = cmsCreateTransform(from.get(), floatFormat(source.colorModel()), to.get(),
                                            floatFormat(destination.model), INTENT_PERCEPTUAL, 0);
        }
        // Within one model the samples can pass unchanged when a profile is unusable. Between
        // models the channels mean different things, so another conversion is tried.
        if (!transform_ && source.colorModel() != destination.model) {
            // An unreadable profile: fall back to the model's default.
            Profile fallbackFrom = profileOf(ColorSpace{source.colorModel(), {}});
            Profile fallbackTo = profileOf(ColorSpace{destination.model, {}});
            if (fallbackFrom && fallbackTo)
                transform_ = cmsCreateTransform(fallbackFrom.get(), floatFormat(source.colorModel()),
                                                fallbackTo.get(), floatFormat(destination.model),
                                                INTENT_PERCEPTUAL, 0);
        }
    }
    // Buffers for one row, reused by each call of convert. A CMYK source 100 pixels wide drawn
    // into RGB needs 400, 100 and 300 floats.
    colours_.resize(std::size_t{source.width()} * sourceColours_);
    alpha_.resize(source.width());
    converted_.resize(std::size_t{source.width()} * destinationColours_);
}

RowConverter::~RowConverter() {
    if (transform_) cmsDeleteTransform(transform_);
}

// Works in three passes: unpack the row to straight floats, convert the colours, then clamp them
// and interleave the alpha. The passes share the member buffers, so one converter must not run on
// two threads at once.
void RowConverter::convert(std::uint32_t y, float* out) {
    const std::uint32_t width = source_.width();
    const int n = source_.components();
    const bool hasAlpha = source_.alphaMode() == AlphaMode::straight ||
                          source_.alphaMode() == AlphaMode::premultiplied;
    const bool premultiplied = source_.alphaMode() == AlphaMode::premultiplied;
    const std::uint8_t* row = source_.row(y);
    for (std::uint32_t x = 0; x < width; ++x) {
        // Room for the largest pixel, CMYK with alpha.
        float samples[5];
        for (int c = 0; c < n; ++c) {
            // Counts samples, not bytes; the casts below scale it to the sample type.
            const std::size_t i = std::size_t{x} * n + c;
            switch (source_.sampleType()) {
                case SampleType::uint8: samples[c] = row[i] / 255.0f; break;
                case SampleType::uint16: samples[c] = reinterpret_cast<const std::uint16_t*>(row)[i] / 65535.0f; break;
                // Taken as they are, so values outside 0...1 reach the transform and are clamped
                // only on output.
                case SampleType::float32: samples[c] = reinterpret_cast<const float*>(row)[i]; break;
            }
        }
        // The alpha sample follows the colour samples. Clamping it keeps the division below within
        // range.
        const float a = hasAlpha ? std::clamp(samples[sourceColours_], 0.0f, 1.0f) : 1.0f;
        for (int c = 0; c < sourceColours_; ++c) {
            float v = samples[c];
            // Has to happen before the colour conversion, as tone curves are not linear. A stored
            // 0.25 at alpha 0.5 becomes 0.5; a fully transparent pixel becomes 0 instead of a
            // division by zero.
            if (premultiplied) v = a > 0 ? v / a : 0.0f;
            colours_[std::size_t{x} * sourceColours_ + c] = v;
        }
        alpha_[x] = a;
    }
    // Points to the buffer the output pass reads. When none of the branches below applies, the
    // unpacked samples go out unconverted.
    const float* colours = colours_.data();
    if (transform_) {
        // lcms takes CMYK floats as percentages.
        if (source_.colorModel() == ColorModel::cmyk)
            for (float& v : colours_) v *= 100.0f;
        cmsDoTransform(transform_, colours_.data(), converted_.data(), width);
        colours = converted_.data();
    } else if (source_.colorModel() == ColorModel::cmyk) {
        // No profile at all: the plain formula.
        for (std::uint32_t x = 0; x < width; ++x) {
            // For RGB, each channel is the light that its own ink and black both let through: cyan
            // 0.2 and black 0.5 give red 0.8 × 0.5 = 0.4.
            const float* k = &colours_[std::size_t{x} * 4];
            for (int c = 0; c < destinationColours_; ++c)
                converted_[std::size_t{x} * destinationColours_ + c] = (1.0f - k[std::min(c, 2)]) * (1.0f - k[3]);
        }
        colours = converted_.data();
    } else if (sourceColours_ != destinationColours_) {
        // Plain grey to RGB arrives here: with one source sample the index stays 0, so the grey
        // value is repeated in red, green and blue.
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < destinationColours_; ++c)
                converted_[std::size_t{x} * destinationColours_ + c] =
                    colours_[std::size_t{x} * sourceColours_ + std::min(c, sourceColours_ - 1)];
        colours = converted_.data();
    }
    const int m = destinationColours_ + 1;
    for (std::uint32_t x = 0; x < width; ++x) {
        // Float sources and float transforms can leave 0...1, so the range promised to the caller
        // is enforced here.
        for (int c = 0; c < destinationColours_; ++c)
            out[std::size_t{x} * m + c] = std::clamp(colours[std::size_t{x} * destinationColours_ + c], 0.0f, 1.0f);
        out[std::size_t{x} * m + destinationColours_] = alpha_[x];
    }
}

// Compares positions in the xy plane only, not brightness or tone curves. The green of Display P3
// lies about 0.036 outside sRGB's edge from red to green, well beyond `tolerance`.
bool isWideGamut(const ColorSpace& space) {
    if (space.model != ColorModel::rgb || space.icc.empty()) return false;
    Profile profile(cmsOpenProfileFromMem(space.icc.data(), static_cast<cmsUInt32Number>(space.icc.size())));
    // colorants feeds the profile RGB triples, so other models are turned away first.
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

// Built once on first use and returned by reference for the rest of the run. Empty if lcms cannot
// create or save the profile.
const std::vector<std::uint8_t>& displayP3Profile() {
    static const std::vector<std::uint8_t> bytes = [] {
        const cmsCIExyY white{0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
        // The same five parameters as in sRGBToneCurve.
        const cmsFloat64Number sRGBCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, sRGBCurve);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
        // Freed before the check for null, so the curve is released on each path.
        cmsFreeToneCurve(curve);
        std::vector<std::uint8_t> saved;
        if (!profile) return saved;
        // Only the description is added; unlike saveProfile, this leaves the version at the one
        // lcms chose.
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
