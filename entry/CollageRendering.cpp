// Drawing the create-collage tool's picture.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "core/CollageLayout.h"
#include "core/ConversionFailure.h"
#include "entry/ToolEngine.h"
#include "engines/image/ImageEngine.h"
#include "platform/image/PreviewResampler.h"
#include "platform/image/ColorConversion.h"

namespace tamarindle {

namespace {

// Builds one collage bitmap and writes it as a PNG. Inputs are decoded for their cells first,
// because the canvas's colour space depends on all of them; drawCell then crops, resamples and
// paints each one. Pixel memory belongs to the bitmaps and the cairo surfaces only borrow it, so a
// bitmap must outlive its surface. Image code uses R, G, B, A bytes and cairo uses ARGB words:
// toCairo runs before a drawn image gets its surface, fromCairo once the canvas's surface is gone.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

constexpr double pngQuality = 0.82;

// A whole-pixel part of a bitmap, at its own depth and model.
image::Bitmap cropped(const image::Bitmap& bitmap, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height) {
    image::Bitmap part(width, height, bitmap.sampleType(), bitmap.colorModel(), bitmap.alphaMode());
    const std::size_t pixel = bitmap.bytesPerPixel();
    // Nothing here checks the bounds: x + width and y + height must lie within the bitmap, which
    // the spans from visibleSpan ensure.
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(part.row(row), bitmap.row(y + row) + std::size_t{x} * pixel, std::size_t{width} * pixel);
    // The sample values only mean the right colours together with their profile, and the crop is
    // colour converted later.
    part.setIccProfile(bitmap.iccProfile());
    return part;
}

// The pixels an image covers along one axis of its cell: the first and the
// end pixel of the image that show, and where the first lands on the canvas.
struct Span {
    std::uint32_t first = 0;
    // Exclusive, and at least first + 1, so a crop is never empty.
    std::uint32_t end = 0;
    long canvasStart = 0;
    long canvasLength = 0;
};

// The image (`pixels` long) scaled by `scale` and centred on the cell
// (`start`, `length`); only what the cell shows.
Span visibleSpan(double start, double length, std::uint32_t pixels, double scale) {
    // Where the image's pixel 0 falls, before the cell when the image overflows it. For a cell at
    // 10 of length 100 and 301 pixels at scale 0.5, origin is -15.25 and pixels 50.5 to 250.5
    // show, so first is 50, end is 251, and they land at 10 with length 100.
    const double origin = start + length / 2 - scale * pixels / 2;
    const double shownFrom = (std::max(start, origin) - origin) / scale;
    const double shownTo = (std::min(start + length, origin + scale * pixels) - origin) / scale;
    Span span;
    // Rounded outwards to keep partly visible pixels. `pixels` must not be 0, as the unsigned
    // pixels - 1 would wrap.
    span.first = static_cast<std::uint32_t>(std::clamp(std::floor(shownFrom), 0.0, double(pixels - 1)));
    span.end = static_cast<std::uint32_t>(std::clamp(std::ceil(shownTo), double(span.first + 1), double(pixels)));
    const double from = origin + scale * span.first;
    const double to = origin + scale * span.end;
    span.canvasStart = std::lround(from);
    // The length is the difference of the two rounded edges, so both ends stay within half a pixel
    // of their exact place; the minimum of 1 keeps a very thin image drawable.
    span.canvasLength = std::max(1L, std::lround(to) - span.canvasStart);
    return span;
}

// The rounded rectangle of a cell; the radius never exceeds half the shorter
// side, so the corners stay inside the cell.
void roundedRectangle(cairo_t* context, const Rect& frame, double radius) {
    // A radius of 80 in a 200 by 100 cell becomes 50, and a negative one becomes 0.
    const double r = std::clamp(radius, 0.0, std::min(frame.width, frame.height) / 2);
    const double left = frame.x, top = frame.y, right = frame.x + frame.width, bottom = frame.y + frame.height;
    cairo_new_path(context);
    if (r <= 0) {
        cairo_rectangle(context, left, top, frame.width, frame.height);
        return;
    }
    // Cairo joins each arc to the end of the one before with a straight line, so four arcs in
    // clockwise order also draw three sides; closing the path adds the top.
    cairo_arc(context, right - r, top + r, r, -M_PI / 2, 0);
    cairo_arc(context, right - r, bottom - r, r, 0, M_PI / 2);
    cairo_arc(context, left + r, bottom - r, r, M_PI / 2, M_PI);
    cairo_arc(context, left + r, top + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(context);
}

// R, G, B, A bytes (premultiplied) to cairo's native-endian ARGB words, or
// back, in place.
void toCairo(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        // The word is complete before its bytes are overwritten. R 10, G 20, B 30, A FF (hex)
        // gives FF102030 whatever the byte order of the machine.
        const std::uint32_t word = std::uint32_t{pixels[3]} << 24 | std::uint32_t{pixels[0]} << 16 |
                                   std::uint32_t{pixels[1]} << 8 | pixels[2];
        std::memcpy(pixels, &word, 4);
    }
}

void fromCairo(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        std::uint32_t word;
        std::memcpy(&word, pixels, 4);
        pixels[0] = static_cast<std::uint8_t>(word >> 16);
        pixels[1] = static_cast<std::uint8_t>(word >> 8);
        pixels[2] = static_cast<std::uint8_t>(word);
        pixels[3] = static_cast<std::uint8_t>(word >> 24);
    }
}

// A cairo surface over the bitmap's own pixels (8-bit RGBA, tightly packed).
Surface surfaceOver(image::Bitmap& bitmap) {
    // On failure cairo returns a surface in an error state rather than null, so the status has to
    // be asked for.
    return Surface(cairo_image_surface_create_for_data(bitmap.data(), CAIRO_FORMAT_ARGB32,
                                                       static_cast<int>(bitmap.width()),
                                                       static_cast<int>(bitmap.height()),
                                                       static_cast<int>(bitmap.rowBytes())));
}

// Draws the image into its cell, scaled to cover or fit it and centred: the
// part that shows is resampled into the canvas's space at its drawn size and
// painted unscaled, inside the rounded clip.
void drawCell(cairo_t* context, const image::Bitmap& image, const Rect& frame, const ToolOptions& options,
              const image::ColorSpace& space) {
    const double sx = frame.width / image.width();
    const double sy = frame.height / image.height();
    // For a 400 by 400 image in a 200 by 100 cell, contain takes 0.25 and shows it all at 100 by
    // 100; any other fit takes 0.5 and shows the middle 200 of its rows.
    const double scale = options.fit == "contain" ? std::min(sx, sy) : std::max(sx, sy);
    const Span across = visibleSpan(frame.x, frame.width, image.width(), scale);
    const Span down = visibleSpan(frame.y, frame.height, image.height(), scale);

    const bool whole =
        across.first == 0 && across.end == image.width() && down.first == 0 && down.end == image.height();
    std::optional<image::Bitmap> part;
    // Cropping first spares resampling pixels that the cell hides; a fully visible image is used
    // without a copy.
    if (!whole) part = cropped(image, across.first, down.first, across.end - across.first, down.end - down.first);
    image::Bitmap drawn = image::resampleToRGBA(part ? *part : image, static_cast<std::uint32_t>(across.canvasLength),
                                                static_cast<std::uint32_t>(down.canvasLength), space, false);
    toCairo(drawn.data(), std::size_t{drawn.width()} * drawn.height());
    const Surface surface = surfaceOver(drawn);

    // Clips only ever shrink by intersection, so without the save and restore the next cell would
    // be cut by this one.
    cairo_save(context);
    roundedRectangle(context, frame, options.cornerRadius);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    cairo_clip(context);
    cairo_set_source_surface(context, surface.get(), double(across.canvasStart), double(down.canvasStart));
    cairo_paint(context);
    cairo_restore(context);
    // Detaches cairo from the pixels while `drawn` still exists.
    cairo_surface_finish(surface.get());
}

}  // namespace

void ToolEngine::renderCollage(const std::vector<FileUrl>& inputs, const ToolOptions& options,
                               const std::filesystem::path& output) const {
    const std::vector<Rect> frames = CollageLayout::frames(static_cast<std::int64_t>(inputs.size()), options);
    const bool cover = options.fit != "contain";
    std::vector<image::Bitmap> images;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Cancellation is looked at here, before each decode, and not again in the drawing loop
        // below.
        checkCancellation();
        images.push_back(ImageEngine::decodeThumbnail(inputs[i].path(), cover, frames[i].width, frames[i].height));
    }

    // One wide-gamut image is enough to move the whole canvas to Display P3, so its colours need
    // not be squeezed into sRGB.
    const bool wide = std::any_of(images.begin(), images.end(), [](const image::Bitmap& image) {
        return image::isWideGamut(image::ColorSpace::of(image));
    });
    const image::ColorSpace space = wide ? image::ColorSpace{image::ColorModel::rgb, image::displayP3Profile()}
                                         : image::ColorSpace::sRGB();
    // Without a profile to embed, the P3 values would be written with nothing to say what they
    // are.
    if (wide && space.icc.empty())
        throw ConversionFailure::engine("Unable to create collage canvas.");

    image::Bitmap canvas;
    try {
        canvas = image::Bitmap(static_cast<std::uint32_t>(options.canvasWidth),
                               static_cast<std::uint32_t>(options.canvasHeight), image::SampleType::uint8,
                               image::ColorModel::rgb, image::AlphaMode::premultiplied);
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::engine("Unable to create collage canvas.");
    }
    // All zero is transparent black, which stays visible around the images when the background is
    // transparent.
    std::memset(canvas.data(), 0, canvas.rowBytes() * canvas.height());
    Surface surface = surfaceOver(canvas);
    Context context(cairo_create(surface.get()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        throw ConversionFailure::engine("Unable to create collage canvas.");

    if (options.background != "transparent") {
        // Any background other than transparent and black is painted white.
        const double grey = options.background == "black" ? 0 : 1;
        cairo_set_source_rgb(context.get(), grey, grey, grey);
        cairo_paint(context.get());
    }
    try {
        // Cropping and resampling allocate for each cell, so memory can run out here as well.
        for (std::size_t i = 0; i < images.size(); ++i) drawCell(context.get(), images[i], frames[i], options, space);
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::engine("Unable to render collage.");
    }
    // Pending drawing has to reach the canvas memory before it is read directly. A context keeps
    // its first error, so this one check covers the drawing calls of all cells.
    cairo_surface_flush(surface.get());
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        throw ConversionFailure::engine("Unable to render collage.");
    // Cairo lets go of the canvas before fromCairo rewrites its bytes in place.
    context.reset();
    surface.reset();

    fromCairo(canvas.data(), std::size_t{canvas.width()} * canvas.height());
    canvas.setIccProfile(space.icc);
    image::WriteSettings settings;
    settings.quality = pngQuality;
    ImageEngine::writeImage(canvas, FileFormat::png, output, settings);
}

}  // namespace tamarindle
