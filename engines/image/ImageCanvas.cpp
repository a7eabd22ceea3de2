// Adapting decoded frames to the writers: the 8-bit canvas with ordered
// dithering for deep images, and the per-format preparation.
#include "core/ConversionFailure.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageWriterTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tamarindle {

using image::AlphaMode;
using image::Bitmap;
using image::ColorModel;
using image::ColorSpace;
using image::SampleType;

// Turns a decoded frame into pixels a format's writer accepts. prepareForWriter decides by format
// whether the frame passes through untouched or is redrawn by makeCanvas, which takes its colour
// space from colorSpaceForDrawing. The redraw goes row by row: samples are converted to floats,
// blended over a background or multiplied by alpha, then brought down to 8 bits, with an ordered
// dither when the source is deeper than that. hasTransparency plays no part in the drawing; it
// supplies the flag that lets a JPEG's caller report lost transparency.
image::ColorSpace ImageEngine::colorSpaceForDrawing(const Bitmap& bitmap) {
    ColorSpace own = ColorSpace::of(bitmap);
    if ((own.model == ColorModel::rgb || own.model == ColorModel::grey) && image::supportsOutput(own)) return own;
    return ColorSpace::sRGB();
}

// Stops at the first pixel that would not be fully opaque at 8 bits, so an alpha plane that is
// present but solid counts as no transparency. An opaque image costs a scan of all its pixels.
bool ImageEngine::hasTransparency(const Bitmap& bitmap) {
    if (bitmap.alphaIsOpaque()) return false;
    const int n = bitmap.components();
    // Alpha is read as the last component of each pixel.
    const int a = n - 1;
    for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* row = bitmap.row(y);
        for (std::uint32_t x = 0; x < bitmap.width(); ++x) {
            const std::size_t i = std::size_t{x} * n + a;
            switch (bitmap.sampleType()) {
                case SampleType::uint8:
                    if (row[i] != 255) return true;
                    break;
                case SampleType::uint16: {
                    const std::uint32_t v = reinterpret_cast<const std::uint16_t*>(row)[i];
                    // Rounded to 8 bits before the comparison: 65407 becomes 255 and counts as
                    // opaque, 65406 becomes 254 and does not.
                    if ((v * 255 + 32767) / 65535 != 255) return true;
                    break;
                }
                case SampleType::float32: {
                    const float v = reinterpret_cast<const float*>(row)[i];
                    // The clamp lets values above 1 count as opaque. 0.999 rounds to 255, 0.998 to
                    // 254.
                    if (std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f) != 255) return true;
                    break;
                }
            }
        }
    }
    return false;
}

// With a background the alpha is blended away; without one an alpha plane is kept and the colours
// are premultiplied. The result is 8 bits per sample, either one grey component or four with the
// colours first.
Bitmap ImageEngine::makeCanvas(const Bitmap& source, std::optional<CanvasColor> background, bool requireRGB) {
    const bool hasAlpha = !source.alphaIsOpaque();
    const bool keepAlpha = hasAlpha && !background;
    ColorSpace space = colorSpaceForDrawing(source);
    // A grey canvas has a single component and no room for alpha, so grey moves to sRGB when alpha
    // must stay or the caller needs RGB.
    if (space.model == ColorModel::grey && (keepAlpha || requireRGB)) space = ColorSpace::sRGB();
    const bool grey = space.model == ColorModel::grey;
    const int components = grey ? 1 : 4;
    const int colours = grey ? 1 : 3;
    const std::uint32_t width = source.width();
    const std::uint32_t height = source.height();
    // Multiplied as doubles because 32-bit arithmetic would wrap: 100000 by 100000 is 10^10. The
    // check comes before the allocation.
    if (static_cast<double>(width) * static_cast<double>(height) > maxPixels)
        throw ConversionFailure::invalid("The image is too large.");

    const AlphaMode layout = grey ? AlphaMode::none : keepAlpha ? AlphaMode::premultiplied : AlphaMode::skipLast;
    Bitmap canvas;
    try {
        canvas = Bitmap(width, height, SampleType::uint8, space.model, layout);
    } catch (const std::bad_alloc&) {
        throw ImageEngine::tooLargeFailure();
    }
    // The pixels are converted into this space below, so the canvas has to carry its profile and
    // not the source's.
    canvas.setIccProfile(space.icc);

    float back[3] = {1.0f, 1.0f, 1.0f};
    if (background) {
        if (grey) {
            // The weights add up to 1, so a white background stays exactly as bright on a grey
            // canvas.
            back[0] = 0.2126f * background->red + 0.7152f * background->green + 0.0722f * background->blue;
        } else {
            back[0] = background->red;
            back[1] = background->green;
            back[2] = background->blue;
        }
    }
    const bool deep = source.bitsPerComponent() > 8;
    const std::array<float, 64>& thresholds = ditherThresholds();
    constexpr float scale = 255.0f / 65535.0f;  // 0.0038910506 in single precision

    try {
        image::RowConverter converter(source, space);
        const int m = converter.destinationComponents();
        std::vector<float> row(std::size_t{width} * m);
        for (std::uint32_t y = 0; y < height; ++y) {
            converter.convert(y, row.data());
            std::uint8_t* out = canvas.row(y);
            for (std::uint32_t x = 0; x < width; ++x) {
                const float* px = &row[std::size_t{x} * m];
                // The converter's rows hold alpha right after the colours: index 1 for grey, 3 for
                // RGB.
                const float a = px[colours];
                float values[3];
                for (int c = 0; c < colours; ++c) {
                    // A colour of 0.8 at alpha 0.5 is stored as 0.4; over a white background it
                    // becomes 0.4 + 0.5 = 0.9.
                    if (keepAlpha) values[c] = px[c] * a;
                    else if (background && hasAlpha) values[c] = px[c] * a + back[c] * (1.0f - a);
                    else values[c] = px[c];
                }
                std::uint8_t* o = out + std::size_t{x} * components;
                if (!deep) {
                    for (int c = 0; c < colours; ++c) o[c] = static_cast<std::uint8_t>(std::lround(values[c] * 255.0f));
                    // The fourth byte is either alpha or a filler of 0 that the skipLast layout
                    // ignores.
                    if (!grey) o[3] = keepAlpha ? static_cast<std::uint8_t>(std::lround(a * 255.0f)) : 0;
                    continue;
                }
                // The deep path: 16-bit samples, then the ordered dither.
                const float t = thresholds[(x & 7) + 8 * (y & 7)];
                if (keepAlpha) {
                    // Alpha is rounded, not dithered, so even transparency gets no pattern. 0.5
                    // becomes 32768 and then 128.
                    const auto a16 = static_cast<std::uint32_t>(std::lround(a * 65535.0f));
                    const std::uint32_t a8 = (a16 * 255 + 32767) / 65535;
                    for (int c = 0; c < 3; ++c) {
                        const float v = static_cast<float>(std::lround(values[c] * 65535.0f));
                        // The cast truncates, so the threshold decides which way a value goes:
                        // 32768 scales to about 127.5, which gives 128 with a threshold of 0.6 and
                        // 127 with 0.2.
                        const auto d = static_cast<std::uint32_t>(std::min(v * scale + t, 255.0f));
                        // Dithering can lift a colour above its alpha, which premultiplied pixels
                        // must not have. With colour and alpha both at 32700, alpha becomes 127
                        // while a threshold of 0.8 would give the colour 128.
                        o[c] = static_cast<std::uint8_t>(std::min(d, a8));
                    }
                    o[3] = static_cast<std::uint8_t>(a8);
                } else {
                    for (int c = 0; c < colours; ++c) {
                        const float v = static_cast<float>(std::lround(values[c] * 65535.0f));
                        o[c] = static_cast<std::uint8_t>(std::min(v * scale + t, 255.0f));
                    }
                    if (!grey) o[3] = 0;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        throw ImageEngine::tooLargeFailure();
    }
    return canvas;
}

ImageEngine::PreparedImage ImageEngine::prepareForWriter(Bitmap image, FileFormat format) {
    const auto isRGBOrGrey = [](const Bitmap& b) {
        return b.colorModel() == ColorModel::rgb || b.colorModel() == ColorModel::grey;
    };
    if (format == FileFormat::jpg) {
        // Asked of the original frame, since the canvas made below has no alpha left to examine.
        const bool flattened = hasTransparency(image);
        if (image.alphaIsOpaque() && image.bitsPerComponent() == 8 && isRGBOrGrey(image))
            return {std::move(image), false};
        // Also reached by deep images, other colour models and solid alpha planes; those are
        // redrawn too, but flattened stays false for them.
        return {makeCanvas(image, CanvasColor::white(), false), flattened};
    }
    if (format == FileFormat::webp) {
        // RGB of up to 8 bits passes with its alpha as it is. Anything else, grey included, is
        // redrawn as four-component RGB.
        if (image.colorModel() == ColorModel::rgb && image.bitsPerComponent() <= 8) return {std::move(image), false};
        return {makeCanvas(image, std::nullopt, true), false};
    }
    if (format == FileFormat::heic) {
        // Only grey with alpha is redrawn, which also brings it to 8 bits; other frames keep their
        // depth.
        if (image.colorModel() == ColorModel::grey && !image.alphaIsOpaque())
            return {makeCanvas(image, std::nullopt, true), false};
        return {std::move(image), false};
    }
    return {std::move(image), false};
}

}  // namespace tamarindle
