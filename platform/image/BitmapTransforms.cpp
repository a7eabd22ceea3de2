/*
 * Turns bitmaps upright and shrinks them to a maximum side. Both operations build a new bitmap
 * with the source's sample type, colour model and ICC profile when there is work to do. Turning
 * moves whole pixels unchanged, while shrinking premultiplies straight alpha first and then
 * averages blocks of samples in their own type.
 */
#include "platform/image/BitmapTransforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tamarindle::image {

Bitmap orientBitmap(const Bitmap& src, int orientation) {
    if (orientation < 2 || orientation > 8) return src.clone();
    const std::uint32_t w = src.width();
    const std::uint32_t h = src.height();
    const bool swap = orientation >= 5;
    Bitmap dst(swap ? h : w, swap ? w : h, src.sampleType(), src.colorModel(), src.alphaMode());
    dst.setIccProfile(src.iccProfile());
    const std::size_t bpp = src.bytesPerPixel();
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = src.row(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t X = x;
            std::uint32_t Y = y;
            // Maps a source pixel (x, y) to its target (X, Y). For orientation 6, a 4 × 3 source
            // becomes 3 × 4 and its top left pixel goes to X = 3 - 1 - 0 = 2, Y = 0, the top
            // right: a quarter turn clockwise.
            switch (orientation) {
                case 2: X = w - 1 - x; Y = y; break;
                case 3: X = w - 1 - x; Y = h - 1 - y; break;
                case 4: X = x; Y = h - 1 - y; break;
                case 5: X = y; Y = x; break;
                case 6: X = h - 1 - y; Y = x; break;
                case 7: X = h - 1 - y; Y = w - 1 - x; break;
                case 8: X = y; Y = w - 1 - x; break;
            }
            // Copying bpp bytes moves a pixel of any sample type without interpreting it.
            std::memcpy(dst.row(Y) + std::size_t{X} * bpp, in + std::size_t{x} * bpp, bpp);
        }
    }
    return dst;
}

namespace {

// Unlike AreaReducer, this counts a partly covered source pixel in full. Going from 5 columns to
// 2, target 0 averages columns 0 to 2 and target 1 averages 2 to 4, so column 2 counts in both.
template <typename T>
void averageInto(const Bitmap& src, Bitmap& dst) {
    const int n = src.components();
    const double sx = static_cast<double>(src.width()) / dst.width();
    const double sy = static_cast<double>(src.height()) / dst.height();
    std::vector<double> sums(static_cast<std::size_t>(n));
    for (std::uint32_t Y = 0; Y < dst.height(); ++Y) {
        const auto y0 = static_cast<std::uint32_t>(std::floor(Y * sy));
        // At least one row is taken, which keeps the divisor count above zero.
        const auto y1 = std::max(y0 + 1, std::min(src.height(), static_cast<std::uint32_t>(std::ceil((Y + 1) * sy))));
        T* out = reinterpret_cast<T*>(dst.row(Y));
        for (std::uint32_t X = 0; X < dst.width(); ++X) {
            const auto x0 = static_cast<std::uint32_t>(std::floor(X * sx));
            const auto x1 = std::max(x0 + 1, std::min(src.width(), static_cast<std::uint32_t>(std::ceil((X + 1) * sx))));
            std::fill(sums.begin(), sums.end(), 0.0);
            for (std::uint32_t y = y0; y < y1; ++y) {
                const T* in = reinterpret_cast<const T*>(src.row(y));
                for (std::uint32_t x = x0; x < x1; ++x)
                    for (int c = 0; c < n; ++c) sums[c] += in[std::size_t{x} * n + c];
            }
            const double count = static_cast<double>(y1 - y0) * (x1 - x0);
            for (int c = 0; c < n; ++c) {
                const double v = sums[c] / count;
                if constexpr (std::is_floating_point_v<T>) {
                    out[std::size_t{X} * n + c] = static_cast<T>(v);
                } else {
                    // The cast truncates, so adding 0.5 rounds the non-negative average to
                    // nearest.
                    out[std::size_t{X} * n + c] = static_cast<T>(v + 0.5);
                }
            }
        }
    }
}

}  // namespace

Bitmap downscaleToFit(Bitmap bitmap, std::uint32_t maxSide) {
    const std::uint32_t longer = std::max(bitmap.width(), bitmap.height());
    // A maxSide of 0 means no limit.
    if (maxSide == 0 || longer <= maxSide) return bitmap;
    const double scale = static_cast<double>(maxSide) / longer;
    // 4000 × 3000 with maxSide 1000 has a scale of 0.25 and becomes 1000 × 750. For a very thin
    // image the shorter side may round to 0, hence the minimum of 1.
    const auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(bitmap.width() * scale)));
    const auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(bitmap.height() * scale)));
    // Averaging straight colour would bleed the colour of transparent pixels.
    bitmap.premultiply();
    // Created after premultiplying so that it takes over the new alpha mode: a reduced bitmap with
    // straight alpha comes back premultiplied, whereas one that already fits keeps its mode.
    Bitmap out(w, h, bitmap.sampleType(), bitmap.colorModel(), bitmap.alphaMode());
    out.setIccProfile(bitmap.iccProfile());
    switch (bitmap.sampleType()) {
        case SampleType::uint8: averageInto<std::uint8_t>(bitmap, out); break;
        case SampleType::uint16: averageInto<std::uint16_t>(bitmap, out); break;
        case SampleType::float32: averageInto<float>(bitmap, out); break;
    }
    return out;
}

}  // namespace tamarindle::image
