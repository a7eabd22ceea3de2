#include "engines/media/VideoCropPlan.h"

#include <algorithm>
#include <cmath>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

// Twice the whole number of pixel pairs in `pixels`; the small allowance
// keeps a product like 1000 × 0.3333 × 0.5 = 166.65 from rounding down a
// pair it holds exactly.
double evenPixels(double pixels) { return 2 * std::floor(pixels * 0.5 + 1e-9); }

}  // namespace

Rect VideoCropPlan::pixelRect(std::int64_t width, std::int64_t height, const Rect& crop, std::int64_t minimumSide) {
    const auto outside = [] { return ConversionFailure::invalid("Keep the crop inside the video frame."); };
    if (width < 1 || height < 1) throw outside();
    if (!std::isfinite(crop.x) || !std::isfinite(crop.y) || !std::isfinite(crop.width) || !std::isfinite(crop.height))
        throw outside();
    // A rectangle with a negative side covers the area measured from its
    // other edge, as the editor draws it.
    const Rect r = crop.standardized();
    if (r.x < 0 || r.y < 0 || r.maxX() > 1 || r.maxY() > 1 || r.width <= 0 || r.height <= 0) throw outside();

    const double frameWidth = double(width);
    const double frameHeight = double(height);
    if (r == Rect{0, 0, 1, 1}) return {0, 0, frameWidth, frameHeight};
    const double pixelWidth = evenPixels(frameWidth * r.width);
    const double pixelHeight = evenPixels(frameHeight * r.height);
    const double smallest = double(std::max<std::int64_t>(minimumSide, 2));
    if (pixelWidth < smallest || pixelHeight < smallest) {
        const std::string side = formatInteger(std::int64_t(smallest));
        throw ConversionFailure::invalid("Video crops must be at least " + side + " \u00d7 " + side + " pixels.");
    }
    return {evenPixels(frameWidth * r.x), evenPixels(frameHeight * r.y), pixelWidth, pixelHeight};
}

}  // namespace tamarindle
