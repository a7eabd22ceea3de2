/*
 * Opens image files, decodes single frames to upright bitmaps and reads the properties that
 * writers need. A source comes from openSource(), which rejects unreadable and cut-short files;
 * decode() then checks the stated size before it lets the decoder allocate pixels. Decoder errors
 * leave decode() as ConversionFailure values, chosen in decodingFailure() so that the same cause
 * gives the same message. No state is kept between calls: each method reads the properties of the
 * source and frame index it is given.
 */
#include "engines/image/ImageEngine.h"

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "platform/image/BitmapTransforms.h"
#include "platform/image/Completeness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamarindle {

using image::Bitmap;
using image::ImageError;
using image::ImageProperties;

namespace {

const char* const damagedMessage = "This image is damaged or isn’t in a format Tamarindle can read.";
const char* const incompleteMessage =
    "This image is incomplete or damaged (the file ends too early), so it can’t be converted correctly.";
const char* const missingDataMessage =
    "This image is incomplete or damaged (part of its data is missing), so it can’t be converted correctly.";
const char* const dimensionsMessage = "Image dimensions are invalid or too large.";
// Repeats the values of maxPixels and maxSide in words, so a change to either constant needs a
// change here.
const char* const dimensionsLimitSuggestion =
    "Tamarindle reads images of up to 150 megapixels and 100,000 pixels on a side. Make the image smaller in "
    "another app, then try again.";
const char* const undecodableMessage = "This image cannot be decoded.";
const char* const sequenceMessage = "Reading HEIC image sequences isn’t available on this computer.";

// A property read as an integer: a missing key or a value that is not an
// integer counts as 0.
std::int64_t integerProperty(const ImageProperties& p, std::string_view key) {
    const auto it = p.find(key);
    if (it == p.end() || !it->is_number_integer()) return 0;
    return it->get<std::int64_t>();
}

// Unlike integerProperty(), keeps a missing value apart from a stated 0, which lets resolution()
// fall back from one axis to the other.
std::optional<double> numberProperty(const ImageProperties& p, std::string_view key) {
    const auto it = p.find(key);
    if (it == p.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// CMYK as the rest of the engine expects it: in sRGB, keeping alpha and a
// depth above 8 bits.
Bitmap cmykToRGB(const Bitmap& cmyk) {
    const bool alpha = !cmyk.alphaIsOpaque();
    const bool deep = cmyk.bitsPerComponent() > 8;
    Bitmap out(cmyk.width(), cmyk.height(), deep ? image::SampleType::uint16 : image::SampleType::uint8,
               image::ColorModel::rgb, alpha ? image::AlphaMode::straight : image::AlphaMode::none);
    image::RowConverter converter(cmyk, image::ColorSpace::sRGB());
    const int n = out.components();
    const float max = deep ? 65535.0f : 255.0f;
    // The converter's row is read at four floats per pixel whatever the output holds, so the input
    // is indexed by 4 and the output by n.
    std::vector<float> row(std::size_t{cmyk.width()} * 4);
    for (std::uint32_t y = 0; y < cmyk.height(); ++y) {
        converter.convert(y, row.data());
        std::uint8_t* o = out.row(y);
        for (std::uint32_t x = 0; x < cmyk.width(); ++x) {
            for (int c = 0; c < n; ++c) {
                // Adding 0.5 before the cast, which truncates, rounds to nearest: at 8 bits 0.5
                // gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, stored as 255. This relies on
                // converted values lying in 0...1.
                const float v = row[std::size_t{x} * 4 + c] * max + 0.5f;
                // The row pointer counts bytes, so it is cast before indexing; otherwise the
                // offset would be in bytes rather than 16-bit samples.
                if (deep) reinterpret_cast<std::uint16_t*>(o)[std::size_t{x} * n + c] = static_cast<std::uint16_t>(v);
                else o[std::size_t{x} * n + c] = static_cast<std::uint8_t>(v);
            }
        }
    }
    return out;
}

}  // namespace

ConversionFailure ImageEngine::tooLargeFailure() { return ConversionFailure::invalid(dimensionsMessage); }

ConversionFailure ImageEngine::undecodable(const ImageError& error) {
    if (error.details().empty()) return ConversionFailure::invalid(undecodableMessage);
    // Only a failed value carries details; the message stays the same.
    return ConversionFailure::failed(undecodableMessage, std::nullopt, error.details());
}

ConversionFailure ImageEngine::dimensionsFailure(std::int64_t width, std::int64_t height) {
    // A side that is missing from the properties arrives here as 0, so there is no real size to
    // show.
    if (width < 1 || height < 1) return ConversionFailure::invalid(dimensionsMessage);
    return ConversionFailure::failed(dimensionsMessage, dimensionsLimitSuggestion,
                                     "This image is " + formatInteger(width) + " × " + formatInteger(height) +
                                         " pixels.");
}

ConversionFailure ImageEngine::decodingFailure(const ImageError& error) {
    switch (error.reason()) {
        case ImageError::Reason::tooLarge: return ConversionFailure::invalid(dimensionsMessage);
        case ImageError::Reason::unsupported: return ConversionFailure::unavailable(sequenceMessage);
        case ImageError::Reason::incomplete:
        case ImageError::Reason::missingData: return lostDataFailure(error);
        // Leaves the switch instead of returning, so a reason without a case of its own also ends
        // as undecodable().
        case ImageError::Reason::undecodable: break;
    }
    return undecodable(error);
}

ConversionFailure ImageEngine::incompleteFailure() { return ConversionFailure::invalid(incompleteMessage); }

ConversionFailure ImageEngine::missingDataFailure() { return ConversionFailure::invalid(missingDataMessage); }

ConversionFailure ImageEngine::lostDataFailure(const ImageError& error) {
    return error.reason() == ImageError::Reason::missingData ? missingDataFailure() : incompleteFailure();
}

ImageEngine::Source ImageEngine::openSource(const std::filesystem::path& url) {
    Source source = image::ImageSource::open(url);
    // The null test must stay first, since the other two dereference the source.
    if (!source || source->typeIdentifier().empty() || source->count() < 1)
        throw ConversionFailure::invalid(damagedMessage);
    if (!isComplete(source->bytes(), source->typeIdentifier())) throw incompleteFailure();
    return source;
}

void ImageEngine::requireWholeJPEGData(const Source& source) {
    if (source->typeIdentifier() == image::imagetype::jpeg && !image::isWholeJPEGData(source->bytes()))
        throw missingDataFailure();
}

bool ImageEngine::isComplete(std::span<const std::uint8_t> bytes, std::string_view type) {
    if (type == image::imagetype::jpeg) return image::isCompleteJPEG(bytes);
    if (type == image::imagetype::png) return image::isCompletePNG(bytes);
    if (type == image::imagetype::bmp) return image::isCompleteBMP(bytes);
    return true;
}

void ImageEngine::requireDecodableSize(const Source& source, std::size_t index) {
    const ImageProperties p = source->properties(index);
    const std::int64_t w = integerProperty(p, image::property::pixelWidth);
    const std::int64_t h = integerProperty(p, image::property::pixelHeight);
    // Both limits are inclusive: 100,000 × 1,500 is exactly 150 million pixels and passes, while
    // 100,000 × 1,501 is refused. A missing side reads as 0 and is refused too.
    if (w < 1 || h < 1 || std::max(w, h) > maxSide || static_cast<double>(w) * static_cast<double>(h) > maxPixels)
        throw dimensionsFailure(w, h);
}

Bitmap ImageEngine::decode(const Source& source, std::size_t index) {
    requireDecodableSize(source, index);
    try {
        // The decoder gets the same limits again. A frame it finds too large fails with the plain
        // dimensions message, without the size and suggestion that requireDecodableSize() gives.
        Bitmap bitmap = source->decode(index, image::DecodeLimits{maxSide, maxPixels});
        // Converted inside the try, so running out of memory for the second bitmap is also
        // reported as too large.
        if (bitmap.colorModel() == image::ColorModel::cmyk) return cmykToRGB(bitmap);
        return bitmap;
    } catch (const ImageError& error) {
        throw decodingFailure(error);
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::invalid(dimensionsMessage);
    }
}

// Tests the stated colour model, then the depth, then the decoded bitmap; a frame that fails one
// of these goes to decode() and comes back as sRGB if it was CMYK.
Bitmap ImageEngine::decodePreservingCMYK(const Source& source, std::size_t index) {
    const ImageProperties p = source->properties(index);
    if (p.value(std::string(image::property::colorModel), std::string()) != image::property::colorModelCMYK)
        return decode(source, index);
    const image::FrameInfo* info = source->frameInfo(index);
    if (!info || info->depth != 8) return decode(source, index);
    // Only the area is limited on this path, as the side limit passed below is the largest 32-bit
    // value: 120,000 × 1,000 pixels gets through here, though decode() would refuse it.
    if (static_cast<double>(info->width) * static_cast<double>(info->height) > maxPixels)
        throw dimensionsFailure(info->width, info->height);
    Bitmap stored;
    try {
        stored = source->decodeStored(index, image::DecodeLimits{std::numeric_limits<std::uint32_t>::max(), maxPixels});
    } catch (const ImageError&) {
        // The error is dropped because decode() tries the frame again and, if that fails too,
        // throws the matching failure.
        return decode(source, index);
    }
    if (stored.colorModel() != image::ColorModel::cmyk || stored.sampleType() != image::SampleType::uint8)
        return decode(source, index);
    // decodeStored() leaves the pixels as the file holds them, so the turn that decode() includes
    // has to be made here.
    const int o = orientation(source, index);
    if (o == 1) return stored;
    try {
        return image::orientBitmap(stored, o);
    } catch (const std::bad_alloc&) {
        throw ImageEngine::tooLargeFailure();
    }
}

// Takes the stored width and height; for 5 to 8 the upright canvas is h wide and w high. The
// offsets bring the turned picture back into the canvas's positive quadrant. With orientation 6
// and 400 × 300, (0, 0) lands at (0, 400) and (400, 300) at (300, 0), a quarter turn clockwise on
// a 300 × 400 canvas.
ImageEngine::AffineTransform ImageEngine::orientationTransform(int o, double w, double h) {
    switch (o) {
        case 2: return {-1, 0, 0, 1, w, 0};
        case 3: return {-1, 0, 0, -1, w, h};
        case 4: return {1, 0, 0, -1, 0, h};
        case 5: return {0, -1, -1, 0, h, w};
        case 6: return {0, -1, 1, 0, 0, w};
        case 7: return {0, 1, 1, 0, 0, 0};
        case 8: return {0, 1, -1, 0, h, 0};
        default: return {1, 0, 0, 1, 0, 0};
    }
}

std::int64_t ImageEngine::pixelSize(const std::filesystem::path& url) {
    const Source source = image::ImageSource::open(url);
    if (!source) return 0;
    const ImageProperties p = source->properties(0);
    // A missing side counts as 0, so one stated side is enough for a result.
    return std::max(integerProperty(p, image::property::pixelWidth), integerProperty(p, image::property::pixelHeight));
}

int ImageEngine::orientation(const Source& source, std::size_t index) {
    const ImageProperties p = source->properties(index);
    const std::int64_t o = integerProperty(p, image::property::orientation);
    // Missing, non-integer and out-of-range values become 1, so callers can use the result without
    // checking it.
    return o >= 1 && o <= 8 ? static_cast<int>(o) : 1;
}

std::optional<std::pair<double, double>> ImageEngine::resolution(const Source& source, std::size_t index) {
    const ImageProperties p = source->properties(index);
    const std::optional<double> x = numberProperty(p, image::property::dpiWidth);
    if (!x) return std::nullopt;
    // A lone horizontal value serves both axes: 300 alone gives 300 × 300. A lone vertical value
    // gives none.
    const double y = numberProperty(p, image::property::dpiHeight).value_or(*x);
    const auto valid = [](double v) { return std::isfinite(v) && v >= 1.0 && v <= 100'000.0; };
    // One bad axis discards both, so 300 × 0 gives none rather than a guessed pair.
    if (!valid(*x) || !valid(y)) return std::nullopt;
    return std::pair{*x, y};
}

std::optional<image::ImageMetadata> ImageEngine::keptMetadata(const Source& source, std::size_t index,
                                                              bool preserveMetadata) {
    if (!preserveMetadata) return std::nullopt;
    std::optional<image::ImageMetadata> metadata = source->metadata(index);
    if (!metadata) return std::nullopt;
    try {
        // The pixels from decode() are already upright; keeping an orientation of 6, say, would
        // make viewers turn the picture a second time.
        metadata->setUpright();
        metadata->removePixelDimensions();
    } catch (...) {
        // Metadata that cannot be corrected is left out, so the image is still written, only
        // without it.
        return std::nullopt;
    }
    return metadata;
}

ImageProperties ImageEngine::structuralPropertyKeys(ImageProperties properties) {
    namespace k = image::property;
    // Erasing by key throws on JSON that is not an object, null included, so such a value goes
    // back unchanged.
    if (!properties.is_object()) return properties;
    // These entries describe the source's own pixels and container, and could contradict the file
    // they are written into.
    for (const std::string_view key : {k::pixelWidth, k::pixelHeight, k::depth, k::colorModel, k::profileName,
                                       k::hasAlpha, k::isFloat, k::isIndexed, k::pngDictionary, k::gifDictionary,
                                       k::jfifDictionary, k::heicsDictionary, k::webpDictionary, k::primaryImage,
                                       k::fileSize})
        properties.erase(std::string(key));
    const auto tiff = properties.find(k::tiffDictionary);
    // The orientation is set only in a TIFF dictionary that already exists; none is created for
    // it.
    if (tiff != properties.end() && tiff->is_object()) {
        (*tiff)[k::tiffOrientation] = 1;
        tiff->erase(std::string(k::tiffCompression));
    }
    return properties;
}

bool ImageEngine::hasGainMap(const Source& source, std::size_t index) { return source->hasGainMap(index); }

}  // namespace tamarindle
