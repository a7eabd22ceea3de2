#include "platform/image/PreviewResampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tamarindle::image {

namespace {

// For each output position, the first input index and the weights of the
// inputs it covers.
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // count[i] weights for output i, in order
    std::vector<std::size_t> offset;
};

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
            t.weights.resize(t.offset[o]);
            t.weights.push_back(1.0f);
            continue;
        }
        for (std::size_t k = t.offset[o]; k < t.weights.size(); ++k) t.weights[k] = static_cast<float>(t.weights[k] / sum);
    }
    return t;
}

}  // namespace

Bitmap resampleToRGBA(const Bitmap& source, std::uint32_t width, std::uint32_t height, const ColorSpace& space,
                      bool fillWhite) {
    Bitmap out(width, height, SampleType::uint8, ColorModel::rgb, AlphaMode::premultiplied);
    out.setIccProfile(space.icc);
    const std::uint32_t inWidth = source.width();
    const std::uint32_t inHeight = source.height();
    const Taps across = tapsFor(inWidth, width);
    const Taps down = tapsFor(inHeight, height);

    // Horizontal pass, one source row at a time, into premultiplied floats.
    RowConverter converter(source, space);
    std::vector<float> row(std::size_t{inWidth} * 4);
    std::vector<float> narrow(std::size_t{width} * 4 * inHeight);
    for (std::uint32_t y = 0; y < inHeight; ++y) {
        converter.convert(y, row.data());
        for (std::uint32_t x = 0; x < inWidth; ++x) {
            float* p = &row[std::size_t{x} * 4];
            p[0] *= p[3];
            p[1] *= p[3];
            p[2] *= p[3];
        }
        float* target = &narrow[std::size_t{y} * width * 4];
        for (std::uint32_t o = 0; o < width; ++o) {
            float acc[4] = {0, 0, 0, 0};
            const float* w = &across.weights[across.offset[o]];
            for (std::uint32_t k = 0; k < across.count[o]; ++k) {
                const float* p = &row[std::size_t{across.first[o] + k} * 4];
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * w[k];
            }
            std::copy(acc, acc + 4, target + std::size_t{o} * 4);
        }
    }
    // Vertical pass, then over white when asked, then to bytes.
    for (std::uint32_t o = 0; o < height; ++o) {
        std::uint8_t* result = out.row(o);
        const float* w = &down.weights[down.offset[o]];
        for (std::uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < down.count[o]; ++k) {
                const float* p = &narrow[(std::size_t{down.first[o] + k} * width + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * w[k];
            }
            if (fillWhite) {
                for (int c = 0; c < 3; ++c) acc[c] += 1.0f - acc[3];
                acc[3] = 1.0f;
            }
            const float a = std::clamp(acc[3], 0.0f, 1.0f);
            const auto alpha = static_cast<std::uint8_t>(std::lround(a * 255.0f));
            for (int c = 0; c < 3; ++c)
                result[std::size_t{x} * 4 + c] =
                    std::min(alpha, static_cast<std::uint8_t>(std::lround(std::clamp(acc[c], 0.0f, 1.0f) * 255.0f)));
            result[std::size_t{x} * 4 + 3] = alpha;
        }
    }
    return out;
}

}  // namespace tamarindle::image
