/*
 * Holds the arithmetic of the collage preview and panel, apart from any widget. The constructor
 * shrinks the layout's frames to the preview, imageRect() then places a picture inside such a
 * frame, and the static helpers give the check pattern, the list height and the reason why
 * creating is blocked.
 */
#include "app/editor/panels/CollagePreviewGeometry.h"

#include <algorithm>
#include <cmath>

#include "core/CollageLayout.h"
#include "core/ConversionFailure.h"

namespace tamarindle {

CollagePreviewGeometry::CollagePreviewGeometry(double width, double height, std::int64_t count,
                                               const ToolOptions& options) {
    const double cw = double(options.canvasWidth);
    const double ch = double(options.canvasHeight);
    // The smaller ratio lets the whole canvas fit. In 600 × 90, a 1920 × 1080 canvas gets 90 /
    // 1080, so it is 160 × 90 and starts at x = 220.
    if (cw > 0 && ch > 0) scale = std::min(height / ch, width / cw);
    canvas = {(width - scale * cw) * 0.5, (height - scale * ch) * 0.5, scale * cw, scale * ch};
    try {
        for (const Rect& r : CollageLayout::frames(count, options))
            cells.push_back({{scale * r.x, scale * r.y, scale * r.width, scale * r.height},
                             scale * options.cornerRadius});
    } catch (const ConversionFailure&) {
        // The panel's message says why; the preview shows the background.
    }
}

Rect CollagePreviewGeometry::imageRect(double imageWidth, double imageHeight, const Rect& cell,
                                       const std::string& fit) {
    // Written as a negation so that NaN is caught along with zero and negative sizes, before the
    // divisions.
    if (!(imageWidth > 0) || !(imageHeight > 0)) return cell;
    const double sx = cell.width / imageWidth;
    const double sy = cell.height / imageHeight;
    // For a 200 × 100 image in a 100 × 100 cell, "contain" scales by 0.5 to 100 × 50, 25 below the
    // cell's top; otherwise it stays 200 × 100 and sticks out 50 on both sides.
    const double s = fit == "contain" ? std::min(sx, sy) : std::max(sx, sy);
    const double w = imageWidth * s;
    const double h = imageHeight * s;
    return {cell.x + (cell.width - w) * 0.5, cell.y + (cell.height - h) * 0.5, w, h};
}

std::vector<Rect> CollagePreviewGeometry::checkSquares(double width, double height) {
    std::vector<Rect> squares;
    // Rounded up so the pattern reaches the far edges; the last squares may stick out, and the
    // caller clips them.
    const auto rows = std::int64_t(std::ceil(height / checkSize));
    const auto columns = std::int64_t(std::ceil(width / checkSize));
    for (std::int64_t y = 0; y < rows; ++y)
        for (std::int64_t x = 0; x < columns; ++x)
            if ((x + y) % 2 == 0)
                squares.push_back({double(x) * checkSize, double(y) * checkSize, checkSize, checkSize});
    return squares;
}

double CollagePreviewGeometry::orderListHeight(std::size_t images) {
    // One image gives 42, two give 90 and three give 138, where the height stops growing.
    return std::min(double(images) * 48 - 6, 138.0);
}

std::optional<CollagePreviewGeometry::Blocker> CollagePreviewGeometry::createBlocker(const Inputs& inputs) {
    // The first match wins, so the order ranks the reasons: loading hides a difference in counts,
    // which is expected meanwhile.
    if (inputs.loading) return Blocker::loading;
    if (inputs.previews != inputs.images) return Blocker::previewsMissing;
    if (inputs.hasError) return Blocker::error;
    if (inputs.invalid) return Blocker::invalid;
    return std::nullopt;
}

}  // namespace tamarindle
