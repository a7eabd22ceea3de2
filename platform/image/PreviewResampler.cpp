/*
 * Stretches a bitmap over a rectangle of an 8-bit RGB target in two passes, first across each
 * source row, then down the narrowed rows. tapsFor works out beforehand which input pixels feed
 * each output position and with what weight, once per axis. Source rows are converted to floats,
 * premultiplied and narrowed on demand into a ring of rows, from which each output row is summed
 * and blended over the target. The ring works only because rows are made in rising order and the
 * output is drawn from top to bottom.
 */
#include "platform/image/PreviewResampler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace tamarindle::image {

namespace {

// For each output position, the first input index and the weights of the
// inputs it covers.
struct Taps {
    // The four arrays run in parallel or feed one another: output i takes count[i] inputs from
    // first[i] on, and its weights start at weights[offset[i]].
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // count[i] weights for output i, in order
    std::vector<std::size_t> offset;
};

// Builds the tent filter for one axis, with weights that sum to 1 for each output. Reducing 4
// pixels to 2 gives scale 0.5 and support 2; output 0 has its centre at 1, covers inputs 0 to 3
// with raw weights 0.75, 0.75, 0.25 and 0, and dividing by 1.75 gives about 0.43, 0.43, 0.14 and
// 0.
Taps tapsFor(std::uint32_t in, std::uint32_t out) {
    Taps t;
    t.first.resize(out);
    t.count.resize(out);
    t.offset.resize(out);
    const double scale = static_cast<double>(out) / in;
    const double support = scale < 1.0 ? 1.0 / scale : 1.0;  // the tent's half width, in input pixels
    for (std::uint32_t o = 0; o < out; ++o) {
        const double centre = (o + 0.5) / scale;
        const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
        const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
        // Taps beyond the edge are cut off rather than repeated, and the division by the sum below
        // makes up for their missing weight.
        const std::uint32_t first = static_cast<std::uint32_t>(std::clamp<std::int64_t>(lo, 0, in - 1));
        const std::uint32_t last = static_cast<std::uint32_t>(std::clamp<std::int64_t>(hi, 0, in - 1));
        t.first[o] = first;
        t.offset[o] = t.weights.size();
        double sum = 0;
        for (std::uint32_t i = first; i <= last; ++i) {
            const double w = std::max(0.0, 1.0 - std::abs(i + 0.5 - centre) / support);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        t.count[o] = last - first + 1;
        // The nearest pixel when no tap got any weight (a tiny source).
        if (sum <= 0) {
            const auto nearest = static_cast<std::uint32_t>(std::clamp<double>(std::floor(centre), 0, in - 1));
            t.first[o] = nearest;
            t.count[o] = 1;
            // Drops the zero weights already pushed, so that offset and count still describe the
            // array.
            t.weights.resize(t.offset[o]);
            t.weights.push_back(1.0f);
            continue;
        }
        for (std::size_t k = t.offset[o]; k < t.weights.size(); ++k) t.weights[k] = static_cast<float>(t.weights[k] / sum);
    }
    return t;
}

}  // namespace

void resampleInto(const Bitmap& source, Bitmap& target, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                  std::uint32_t height) {
    if (target.sampleType() != SampleType::uint8 || target.colorModel() != ColorModel::rgb ||
        target.alphaMode() == AlphaMode::straight)
        throw std::invalid_argument("resampleInto draws into 8-bit RGB without straight alpha");
    if (width == 0 || height == 0) return;
    // Each offset is tested before it is subtracted, so the unsigned differences cannot wrap.
    if (left > target.width() || width > target.width() - left || top > target.height() ||
        height > target.height() - top)
        throw std::invalid_argument("resampleInto: the rectangle lies outside the target");
    const std::uint32_t inWidth = source.width();
    const std::uint32_t inHeight = source.height();
    const Taps across = tapsFor(inWidth, width);
    const Taps down = tapsFor(inHeight, height);

    // The rows of the horizontal pass live in a ring that holds the rows one
    // output row needs; they are made in order, as the window moves down.
    std::uint32_t window = 1;
    std::uint32_t lastNeeded = 0;
    for (std::uint32_t o = 0; o < height; ++o) {
        // The running maximum matters because rows made for an earlier output stay in the ring:
        // the window must span from the first row needed now to the last row made so far, or a
        // newer row would overwrite one still in use.
        lastNeeded = std::max(lastNeeded, down.first[o] + down.count[o] - 1);
        window = std::max(window, lastNeeded - down.first[o] + 1);
    }
    const std::size_t rowFloats = std::size_t{width} * 4;
    std::vector<float> ring(rowFloats * window);
    // Source row y shares its slot with row y + window. With a window of 4, row 5 replaces row 1.
    const auto ringRow = [&](std::uint32_t y) { return &ring[(y % window) * rowFloats]; };

    RowConverter converter(source, ColorSpace::of(target));
    std::vector<float> row(std::size_t{inWidth} * 4);
    std::uint32_t nextRow = 0;
    // Horizontal pass of one source row, into premultiplied floats.
    const auto narrowRow = [&](std::uint32_t y) {
        converter.convert(y, row.data());
        for (std::uint32_t x = 0; x < inWidth; ++x) {
            float* p = &row[std::size_t{x} * 4];
            // Colour is multiplied by alpha before any averaging, so that a pixel weighs in the
            // sum by its coverage.
            p[0] *= p[3];
            p[1] *= p[3];
            p[2] *= p[3];
        }
        float* narrowed = ringRow(y);
        for (std::uint32_t o = 0; o < width; ++o) {
            float acc[4] = {0, 0, 0, 0};
            const float* w = &across.weights[across.offset[o]];
            for (std::uint32_t k = 0; k < across.count[o]; ++k) {
                const float* p = &row[std::size_t{across.first[o] + k} * 4];
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * w[k];
            }
            std::copy(acc, acc + 4, narrowed + std::size_t{o} * 4);
        }
    };

    // Vertical pass, then over what the target holds, then to bytes.
    const std::size_t components = target.bytesPerPixel();
    const bool targetAlpha = target.alphaMode() == AlphaMode::premultiplied;
    for (std::uint32_t o = 0; o < height; ++o) {
        // nextRow only moves forward, so a source row is converted at most once, however many
        // output rows use it.
        for (; nextRow < down.first[o] + down.count[o]; ++nextRow) narrowRow(nextRow);
        std::uint8_t* result = target.row(top + o) + std::size_t{left} * components;
        const float* w = &down.weights[down.offset[o]];
        for (std::uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < down.count[o]; ++k) {
                const float* p = ringRow(down.first[o] + k) + std::size_t{x} * 4;
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * w[k];
            }
            std::uint8_t* pixel = result + std::size_t{x} * components;
            // The source-over blend: the new premultiplied colour plus what the target holds,
            // scaled by 1 - a. For an opaque target value of 200, a source alpha of 0.5 and a
            // premultiplied colour of 0.25, the result is 0.25 + 0.392 = 0.642, stored as 164.
            const float a = std::clamp(acc[3], 0.0f, 1.0f);
            const float keep = 1.0f - a;
            // A target without premultiplied alpha counts as fully opaque, so its filler sample,
            // if there is one, is not read as alpha.
            const float below = targetAlpha ? pixel[3] / 255.0f : 1.0f;
            const float coverage = std::clamp(a + below * keep, 0.0f, 1.0f);
            const auto alpha = static_cast<std::uint8_t>(std::lround(coverage * 255.0f));
            for (int c = 0; c < 3; ++c) {
                const float value = std::clamp(acc[c] + pixel[c] / 255.0f * keep, 0.0f, 1.0f);
                // Colour and alpha are rounded separately; the minimum keeps colour from exceeding
                // alpha, as premultiplied pixels require.
                pixel[c] = std::min(alpha, static_cast<std::uint8_t>(std::lround(value * 255.0f)));
            }
            if (components == 4) pixel[3] = targetAlpha ? alpha : 255;
        }
    }
}

Bitmap resampleToRGBA(const Bitmap& source, std::uint32_t width, std::uint32_t height, const ColorSpace& space,
                      bool fillWhite) {
    Bitmap out(width, height, SampleType::uint8, ColorModel::rgb, AlphaMode::premultiplied);
    // The profile is set before drawing because resampleInto takes the destination colour space
    // from the target.
    out.setIccProfile(space.icc);
    // One value fills all four samples: 255 is opaque white and 0 is transparent black, both valid
    // premultiplied pixels.
    std::fill_n(out.data(), out.rowBytes() * height, fillWhite ? 255 : 0);
    resampleInto(source, out, 0, 0, width, height);
    return out;
}

}  // namespace tamarindle::image
