// Images loaded for display or for drawing into something else.
#include "core/ConversionFailure.h"
#include "core/FileFormat.h"
#include "engines/image/ImageEngine.h"
#include "platform/image/PreviewResampler.h"

#include <cmath>
#include <limits>

namespace tamarindle {

// The file name alone decides whether this is an SVG; the contents are not looked at. For other
// files only the first image is decoded.
image::Bitmap ImageEngine::loadImage(const std::filesystem::path& url) {
    const std::optional<FileFormat> format = FileFormat::fromFileName(url.filename().string());
    if (format && *format == FileFormat::svg) return renderSVG(url);
    return decode(openSource(url), 0);
}

image::Bitmap ImageEngine::previewBitmap(const image::Bitmap& image, std::int64_t width, std::int64_t height,
                                         bool fillWhite) {
    // The product is taken in double because two large 64-bit sides could overflow an integer
    // multiplication. The check must come before the sides are narrowed to 32 bits.
    if (width < 1 || height < 1 || static_cast<double>(width) * static_cast<double>(height) > maxPixels)
        throw ConversionFailure::invalid("The requested image is too large.");
    image::ColorSpace space = colorSpaceForDrawing(image);
    // The result is RGBA, so a drawing space of another model, such as CMYK, gives way to sRGB.
    if (space.model != image::ColorModel::rgb) space = image::ColorSpace::sRGB();
    try {
        return image::resampleToRGBA(image, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), space,
                                     fillWhite);
    } catch (const std::bad_alloc&) {
        throw ImageEngine::tooLargeFailure();
    }
}

// Width and height describe a box: with cover the image fills it and may overhang, otherwise it
// fits inside. The size is worked out from the properties alone, before any pixels are decoded.
image::Bitmap ImageEngine::decodeThumbnail(const std::filesystem::path& url, bool cover, double width, double height) {
    const Source source = openSource(url);
    const image::ImageProperties p = source->properties(0);
    // A property that is missing or not an integer becomes 0, which the size check below refuses.
    const auto integer = [&](std::string_view key) -> std::int64_t {
        const auto it = p.find(key);
        return it != p.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    };
    const std::int64_t w = integer(image::property::pixelWidth);
    const std::int64_t h = integer(image::property::pixelHeight);
    if (!(w > 0 && h >= 1 && static_cast<double>(w) * static_cast<double>(h) <= maxPixels))
        throw ConversionFailure::invalid("Image dimensions are invalid or too large.");
    // Orientations from 5 up swap the sides, so the box is compared with the image as it is shown,
    // not as it is stored.
    const bool turned = orientation(source, 0) >= 5;
    const double shownWidth = static_cast<double>(turned ? h : w);
    const double shownHeight = static_cast<double>(turned ? w : h);
    const double sx = width / shownWidth;
    const double sy = height / shownHeight;
    // The cap of 1 prevents enlargement. A 4000×3000 image in a 400×400 box has ratios 0.1 and
    // 0.133: fitting takes 0.1, covering takes 0.133.
    const double scale = std::min(cover ? std::max(sx, sy) : std::min(sx, sy), 1.0);
    const double longest = std::max(shownWidth, shownHeight);
    // Rounded up with one pixel to spare, so the thumbnail is not asked for too small, but never
    // beyond the image's own longer side. The covering example gives 533.3, then 534, then 535.
    const auto maximum = static_cast<std::uint32_t>(std::min(std::ceil(longest * scale) + 1, longest));
    try {
        return source->thumbnail(0, maximum,
                                 image::DecodeLimits{std::numeric_limits<std::uint32_t>::max(), maxPixels});
    } catch (const image::ImageError& error) {
        // Undecodable and incomplete images keep their own failures; every other reason gets the
        // general message.
        if (error.reason() == image::ImageError::Reason::undecodable) throw undecodable(error);
        if (error.reason() == image::ImageError::Reason::incomplete ||
            error.reason() == image::ImageError::Reason::missingData)
            throw lostDataFailure(error);
        throw ConversionFailure::invalid("This image cannot be decoded.");
    } catch (const std::bad_alloc&) {
        throw tooLargeFailure();
    }
}

}  // namespace tamarindle
