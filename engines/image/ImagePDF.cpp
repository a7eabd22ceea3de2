// Frames as PDF pages, drawn through cairo onto the shared PDF canvas. cairo
// 1.16 writes DeviceRGB images of 8 bits, so every frame is drawn as an
// 8-bit sRGB image, except a JPEG that PDF shows as it is, whose bytes go in
// unchanged.
#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageToolSupport.h"
#include "platform/pdf/PdfCanvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

const char* const dimensionsMessage = "Image dimensions are invalid or too large.";

// cairo's largest image side.
constexpr std::uint32_t maxTileSide = 32'767;
constexpr double defaultResolution = 72;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A piece of a frame at (x, y) of the stored image.
struct Tile {
    Surface surface;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

Surface newSurface(cairo_format_t format, std::uint32_t width, std::uint32_t height) {
    Surface surface(cairo_image_surface_create(format, static_cast<int>(width), static_cast<int>(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw std::bad_alloc();
    return surface;
}

// The frame in sRGB, 8 bits, premultiplied, in tiles that cairo can hold.
std::vector<Tile> sRGBTiles(const image::Bitmap& frame) {
    const bool alpha = !frame.alphaIsOpaque();
    const cairo_format_t format = alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    image::RowConverter converter(frame, image::ColorSpace::sRGB());
    std::vector<float> row(std::size_t{frame.width()} * 4);
    std::vector<Tile> tiles;
    for (std::uint32_t top = 0; top < frame.height(); top += maxTileSide) {
        const std::uint32_t rows = std::min(maxTileSide, frame.height() - top);
        const std::size_t first = tiles.size();
        for (std::uint32_t left = 0; left < frame.width(); left += maxTileSide)
            tiles.push_back({newSurface(format, std::min(maxTileSide, frame.width() - left), rows), left, top});
        for (std::uint32_t y = 0; y < rows; ++y) {
            converter.convert(top + y, row.data());
            for (std::size_t t = first; t < tiles.size(); ++t) {
                cairo_surface_t* s = tiles[t].surface.get();
                auto* out = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                             std::size_t(y) * cairo_image_surface_get_stride(s));
                const float* in = row.data() + std::size_t{tiles[t].x} * 4;
                for (int x = 0; x < cairo_image_surface_get_width(s); ++x, in += 4) {
                    const float a = in[3];
                    const auto premultiplied = [a](float v) {
                        return static_cast<std::uint32_t>(std::lround(v * a * 255.0f));
                    };
                    out[x] = static_cast<std::uint32_t>(std::lround(a * 255.0f)) << 24 | premultiplied(in[0]) << 16 |
                             premultiplied(in[1]) << 8 | premultiplied(in[2]);
                }
            }
        }
    }
    for (Tile& tile : tiles) cairo_surface_mark_dirty(tile.surface.get());
    return tiles;
}

// A JPEG that PDF shows as it is: grey or RGB, untagged or sRGB, 8 bits,
// within cairo's limits.
bool passesThrough(const ImageEngine::Source& pixels, std::size_t index) {
    const image::FrameInfo* info = pixels->frameInfo(index);
    return pixels->typeIdentifier() == image::imagetype::jpeg && info && info->depth == 8 &&
           info->model != image::ColorModel::cmyk && info->width <= maxTileSide && info->height <= maxTileSide &&
           image::isSRGBProfile(info->icc);
}

// One tile whose pixels cairo never reads: the PDF gets the JPEG's own bytes,
// which stay alive with the source as long as cairo holds them.
std::vector<Tile> jpegTile(const ImageEngine::Source& pixels, std::uint32_t width, std::uint32_t height) {
    std::vector<Tile> tiles;
    tiles.push_back({newSurface(CAIRO_FORMAT_RGB24, width, height), 0, 0});
    auto* kept = new ImageEngine::Source(pixels);
    const std::span<const std::uint8_t> bytes = pixels->bytes();
    const cairo_status_t status = cairo_surface_set_mime_data(
        tiles[0].surface.get(), CAIRO_MIME_TYPE_JPEG, bytes.data(), bytes.size(),
        [](void* source) { delete static_cast<ImageEngine::Source*>(source); }, kept);
    if (status != CAIRO_STATUS_SUCCESS) {
        delete kept;
        throw std::bad_alloc();
    }
    return tiles;
}

// Where a stored pixel (column, row from the top) lands on the page, whose
// origin is its top-left corner: the orientation transform works on the
// upright canvas with its origin at the bottom-left and on the image with
// its top row at y = height.
cairo_matrix_t pageMatrix(int orientation, double width, double height, double pageWidth, double pageHeight) {
    const bool turned = orientation >= 5 && orientation <= 8;
    const double uprightWidth = turned ? height : width;
    const double uprightHeight = turned ? width : height;
    const ImageEngine::AffineTransform t = ImageEngine::orientationTransform(orientation, width, height);
    cairo_matrix_t flipImage, orient, scale, flipPage, step, matrix;
    cairo_matrix_init(&flipImage, 1, 0, 0, -1, 0, height);
    cairo_matrix_init(&orient, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_matrix_init_scale(&scale, pageWidth / uprightWidth, pageHeight / uprightHeight);
    cairo_matrix_init(&flipPage, 1, 0, 0, -1, 0, pageHeight);
    cairo_matrix_multiply(&step, &flipImage, &orient);
    cairo_matrix_multiply(&matrix, &step, &scale);
    cairo_matrix_multiply(&step, &matrix, &flipPage);
    return step;
}

// The page of an upright frame of width × height pixels at its resolution,
// its proportions kept: at most 14,400 points on its longer side, and a
// resolution too fine to be meant (a file claiming 100,000 dpi) never makes
// that side shorter than an inch, or than the frame at 72 dpi when it is
// smaller. A very thin frame is stretched to the 3 points a page needs.
std::pair<double, double> pageSize(double width, double height, double dpiX, double dpiY) {
    double pageWidth = width * 72.0 / dpiX;
    double pageHeight = height * 72.0 / dpiY;
    const double longer = std::max(pageWidth, pageHeight);
    const double shortest = std::min(ImageEngine::minPDFPageLongerSide, std::max(width, height));
    double scale = 1;
    if (longer > ImageEngine::maxPDFPageSide) scale = ImageEngine::maxPDFPageSide / longer;
    else if (longer < shortest) scale = shortest / longer;
    return {std::max(pageWidth * scale, ImageEngine::minPDFPageSide),
            std::max(pageHeight * scale, ImageEngine::minPDFPageSide)};
}

}  // namespace

std::unique_ptr<PdfCanvas> ImageEngine::createPDF(const fs::path& output) {
    try {
        return std::make_unique<PdfCanvas>(output, PdfCanvas::Metadata{});
    } catch (const ConversionFailure& failure) {
        // A file the file system refuses keeps its own cause.
        if (failure.kind() == ConversionFailure::Kind::engine) throw ConversionFailure::engine("Unable to create PDF.");
        throw;
    }
}

RouteOutcome ImageEngine::writePDF(const SourceImage& source, std::size_t count, PdfCanvas& canvas, bool keepMetadata,
                                   const EngineRunner& runner, const ProgressScope& progress) {
    const Source& own = source.source;
    // A single JPEG without its metadata is drawn from a metadata-free copy.
    Source pixels = own;
    if (!keepMetadata && own->typeIdentifier() == image::imagetype::jpeg && count == 1) {
        if (Source copy = image::ImageSource::fromBytes(jpegDataForEmbedding(source.url, false))) pixels = copy;
    }
    RouteOutcome outcome;
    for (std::size_t i = 0; i < count; ++i) {
        checkCancelled(runner);
        const image::FrameInfo* info = own->frameInfo(i);
        if (!info) throw ConversionFailure::invalid(dimensionsMessage);
        if (info->width < 1 || info->height < 1 ||
            static_cast<double>(info->width) * static_cast<double>(info->height) > maxPixels)
            throw dimensionsFailure(info->width, info->height);
        const std::uint32_t w = info->width;
        const std::uint32_t h = info->height;
        std::vector<Tile> tiles;
        try {
            if (passesThrough(pixels, i)) {
                requireWholeJPEGData(pixels);
                tiles = jpegTile(pixels, w, h);
            } else {
                const image::Bitmap frame =
                    pixels->decodeStored(i, image::DecodeLimits{std::numeric_limits<std::uint32_t>::max(), maxPixels});
                if (frame.width() != w || frame.height() != h) throw ConversionFailure::invalid(dimensionsMessage);
                tiles = sRGBTiles(frame);
            }
        } catch (const image::ImageError& error) {
            throw decodingFailure(error);
        } catch (const std::bad_alloc&) {
            throw ConversionFailure::invalid(dimensionsMessage);
        }
        if (hasGainMap(own, i)) outcome.addNotice(hdrNotice);

        const int o = orientation(own, i);
        const auto [dx, dy] = resolution(own, i).value_or(std::pair{defaultResolution, defaultResolution});
        const bool turned = o >= 5;
        auto [pageWidth, pageHeight] = pageSize(turned ? h : w, turned ? w : h, turned ? dy : dx, turned ? dx : dy);

        canvas.beginPage(pageWidth, pageHeight);
        cairo_t* cr = canvas.context();
        const cairo_matrix_t matrix = pageMatrix(o, w, h, pageWidth, pageHeight);
        cairo_transform(cr, &matrix);
        for (const Tile& tile : tiles) {
            cairo_set_source_surface(cr, tile.surface.get(), tile.x, tile.y);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
            cairo_paint(cr);
        }
        try {
            canvas.endPage();
        } catch (const ConversionFailure& failure) {
            if (failure.kind() == ConversionFailure::Kind::engine)
                throw ConversionFailure::engine("Unable to create PDF.");
            throw;
        }
        progress.report(static_cast<double>(i + 1) / static_cast<double>(count));
    }
    return outcome;
}

}  // namespace tamarindle
