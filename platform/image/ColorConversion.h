#pragma once

#include "platform/image/Bitmap.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamarindle::image {

// A colour space: a model and the ICC profile that describes it (empty: the
// default of the model, see Bitmap).
struct ColorSpace {
    ColorModel model = ColorModel::rgb;
    std::vector<std::uint8_t> icc;

    static ColorSpace sRGB() { return {ColorModel::rgb, {}}; }
    static ColorSpace of(const Bitmap& bitmap) { return {bitmap.colorModel(), bitmap.iccProfile()}; }
    friend bool operator==(const ColorSpace&, const ColorSpace&) = default;
};

// Whether images can be drawn into this space: an RGB or grey space whose
// profile, if any, parses, matches the model and can be used as an output.
bool supportsOutput(const ColorSpace& space);

// Whether the profile describes sRGB: an RGB profile that maps primaries,
// secondaries and greys onto sRGB's own within one step of 8 bits. An empty
// profile (an untagged image) counts as sRGB.
bool isSRGBProfile(std::span<const std::uint8_t> icc);

// The profile's description, empty when there is none or it does not parse.
std::string profileDescription(std::span<const std::uint8_t> icc);

// The chromaticities of an image's primaries and white point, as CIE x, y
// pairs (a PNG cHRM chunk).
struct Chromaticities {
    double whiteX, whiteY, redX, redY, greenX, greenY, blueX, blueY;
};

// A profile for samples encoded with `gamma` (the exponent that turned
// linear light into samples, as a PNG gAMA chunk gives it: 1/2.2 for common
// images) and the primaries: none of either stands for sRGB's, and a grey
// model reads only the gamma. Empty when the result is sRGB (or the default
// grey) anyway, or when the values describe no colour space.
std::vector<std::uint8_t> calibratedProfile(ColorModel model, std::optional<double> gamma,
                                            const std::optional<Chromaticities>& primaries);

// The CMYK profile used for CMYK images that embed none, from the
// application folder's resources. Empty when it cannot be found.
std::span<const std::uint8_t> defaultCmykProfile();

// Reads rows of a bitmap as straight floating-point samples in another
// colour space: per pixel the colour samples of the destination model
// (0...1) followed by alpha (1 for an opaque source).
class RowConverter {
public:
    RowConverter(const Bitmap& source, const ColorSpace& destination);
    ~RowConverter();
    RowConverter(const RowConverter&) = delete;
    RowConverter& operator=(const RowConverter&) = delete;

    int destinationComponents() const { return destinationColours_ + 1; }
    // Writes width × destinationComponents() floats.
    void convert(std::uint32_t y, float* out);

private:
    const Bitmap& source_;
    int sourceColours_;
    int destinationColours_;
    void* transform_ = nullptr;  // an lcms transform, or null when no colour matching is needed
    std::vector<float> colours_;
    std::vector<float> alpha_;
    std::vector<float> converted_;
};

// Whether an RGB space reaches beyond sRGB: one of its red, green and blue
// colorants lies outside the triangle of sRGB's, both measured in the same
// D50 connection space. A space without a profile (sRGB), a profile that does
// not parse and a grey or CMYK space are not wide.
bool isWideGamut(const ColorSpace& space);

// A Display P3 profile: the P3 primaries, the D65 white point and the sRGB
// tone curve.
const std::vector<std::uint8_t>& displayP3Profile();

}  // namespace tamarindle::image
