/*
 * Draws a cover picture onto a black video frame and makes sure that its file stayed the same
 * meanwhile. renderUnchanged stamps the file, calls the renderer (render by default) and compares
 * a second stamp. render checks the size, loads the picture and resamples it into the rectangle
 * that placement works out.
 */
#include "engines/media/CoverVideoRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/ConversionFailure.h"
#include "core/SourceStamp.h"
#include "engines/image/ImageEngine.h"
#include "platform/image/PreviewResampler.h"

namespace tamarindle::CoverVideoRenderer {

namespace {

// The message in render spells this limit out and has to change with it.
constexpr std::int64_t largestSide = 8192;

// The lower bound keeps a very thin picture visible: 10000x1 in a 1920x1080 frame scales to a
// height of 0.19, which becomes 1. The upper bound keeps the unsigned subtractions in placement
// from wrapping.
std::uint32_t scaledSide(std::uint32_t side, double scale, std::uint32_t frame) {
    return std::uint32_t(std::clamp<double>(std::round(side * scale), 1, frame));
}

}  // namespace

Placement placement(std::uint32_t imageWidth, std::uint32_t imageHeight, std::uint32_t frameWidth,
                    std::uint32_t frameHeight) {
    // The smaller ratio lets both sides fit: 1000x1000 in 1920x1080 scales by 1.08 to 1080x1080,
    // at x 420 and y 0. Both picture sides must be at least 1.
    const double scale = std::min(double(frameWidth) / imageWidth, double(frameHeight) / imageHeight);
    Placement placed;
    placed.width = scaledSide(imageWidth, scale, frameWidth);
    placed.height = scaledSide(imageHeight, scale, frameHeight);
    placed.x = (frameWidth - placed.width) / 2;
    placed.y = (frameHeight - placed.height) / 2;
    return placed;
}

image::Bitmap render(const std::filesystem::path& cover, std::int64_t width, std::int64_t height) {
    const auto usable = [](std::int64_t side) { return side >= 2 && side <= largestSide && side % 2 == 0; };
    if (!usable(width) || !usable(height))
        throw ConversionFailure::invalid("Choose even video dimensions between 2 and 8192 pixels.");
    const image::Bitmap picture = ImageEngine::loadImage(cover);

    // An 8192² frame is 192 MiB: the cover is resampled straight into it.
    image::Bitmap frame;
    // Loading stays outside this block, so only running out of memory for the frame or the
    // resampling gets the message below.
    try {
        frame = image::Bitmap(std::uint32_t(width), std::uint32_t(height), image::SampleType::uint8,
                              image::ColorModel::rgb, image::AlphaMode::none);
        // Zero bytes are black in RGB, and the bars beside the picture keep them.
        std::memset(frame.data(), 0, frame.rowBytes() * frame.height());
        const Placement placed = placement(picture.width(), picture.height(), frame.width(), frame.height());
        image::resampleInto(picture, frame, placed.x, placed.y, placed.width, placed.height);
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::engine("Unable to render the cover image.");
    }
    return frame;
}

image::Bitmap renderUnchanged(const std::filesystem::path& cover, std::int64_t width, std::int64_t height,
                              const Renderer& renderer) {
    const SourceStamp before = SourceStamp::of(cover);
    image::Bitmap frame = renderer(cover, width, height);
    // When the renderer itself throws, its failure is the one reported and this comparison is not
    // reached.
    if (SourceStamp::of(cover) != before) throw ConversionFailure::changedSource();
    return frame;
}

}  // namespace tamarindle::CoverVideoRenderer
