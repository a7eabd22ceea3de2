/*
 * Replays frame regions in order onto one canvas to produce full frames. compose resumes at next_,
 * or from a cleared canvas when an earlier frame is wanted, and fetches, blends and disposes of
 * each frame up to the requested one. The canvas must hold the state just before frame next_, so
 * both change under the mutex that compose holds throughout, including while it calls regionAt.
 */
#include "platform/image/FrameCompositor.h"

#include <algorithm>
#include <cstring>

namespace tamarindle::image {

FrameCompositor::FrameCompositor(std::uint32_t width, std::uint32_t height, SampleType type)
    : width_(width), height_(height), type_(type) {}

void FrameCompositor::reset() {
    if (canvas_.empty()) canvas_ = Bitmap(width_, height_, type_, ColorModel::rgb, AlphaMode::straight);
    for (std::uint32_t y = 0; y < height_; ++y) std::memset(canvas_.row(y), 0, canvas_.rowBytes());
    next_ = 0;
}

void FrameCompositor::clear(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    if (x >= width_ || y >= height_) return;
    const std::size_t bpp = canvas_.bytesPerPixel();
    // The sum is taken in 64 bits so that x + w cannot wrap before it is clipped to the canvas.
    const auto x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(width_, std::uint64_t{x} + w));
    const auto y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(height_, std::uint64_t{y} + h));
    for (std::uint32_t r = y; r < y1; ++r) std::memset(canvas_.row(r) + x * bpp, 0, (x1 - x) * bpp);
}

namespace {

template <typename T>
void blendPixels(T* dst, const T* src, std::uint32_t count, bool over) {
    constexpr float max = sizeof(T) == 1 ? 255.0f : 65535.0f;
    for (std::uint32_t i = 0; i < count; ++i, dst += 4, src += 4) {
        if (!over || src[3] == static_cast<T>(max)) {
            std::memcpy(dst, src, 4 * sizeof(T));
            continue;
        }
        // Besides leaving the canvas as it is, this keeps oa above zero for the division below.
        if (src[3] == 0) continue;
        const float sa = src[3] / max;
        const float da = dst[3] / max;
        // Colours are straight, so they are weighted by alpha and divided by the result's alpha.
        // In 8 bits, white at alpha 128 over opaque black gives oa = 1 and a colour of 128.
        const float oa = sa + da * (1.0f - sa);
        for (int c = 0; c < 3; ++c)
            dst[c] = static_cast<T>((src[c] * sa + dst[c] * da * (1.0f - sa)) / oa + 0.5f);
        dst[3] = static_cast<T>(oa * max + 0.5f);
    }
}

}  // namespace

void FrameCompositor::blend(const Bitmap& region, const FramePlacement& p) {
    if (p.x >= width_ || p.y >= height_) return;
    const std::uint32_t w = std::min(region.width(), width_ - p.x);
    const std::uint32_t h = std::min(region.height(), height_ - p.y);
    const bool over = p.blend == FramePlacement::Blend::over;
    for (std::uint32_t r = 0; r < h; ++r) {
        if (type_ == SampleType::uint16) {
            blendPixels(reinterpret_cast<std::uint16_t*>(canvas_.row(p.y + r)) + std::size_t{p.x} * 4,
                        reinterpret_cast<const std::uint16_t*>(region.row(r)), w, over);
        } else {
            blendPixels(canvas_.row(p.y + r) + std::size_t{p.x} * 4, region.row(r), w, over);
        }
    }
}

Bitmap FrameCompositor::compose(std::size_t index, const RegionSource& regionAt) {
    std::lock_guard lock(mutex_);
    // With next_ at 5, a request for 7 composes 5 to 7, but one for 4 starts again at 0.
    if (canvas_.empty() || index < next_) reset();
    while (true) {
        const std::size_t k = next_;
        FramePlacement placement;
        // If this throws, canvas_ and next_ are untouched, and a later call can resume at k.
        Bitmap region = regionAt(k, placement);
        // The canvas before frame 0 is all zero, so clearing the region restores it without a
        // saved copy.
        if (k == 0 && placement.dispose == FramePlacement::Dispose::previous)
            placement.dispose = FramePlacement::Dispose::background;
        Bitmap saved;
        if (placement.dispose == FramePlacement::Dispose::previous) saved = canvas_.clone();
        blend(region, placement);
        // Copied before disposal, which affects only what the next frame is drawn on.
        Bitmap result = k == index ? canvas_.clone() : Bitmap();
        switch (placement.dispose) {
            case FramePlacement::Dispose::none: break;
            case FramePlacement::Dispose::background:
                clear(placement.x, placement.y, region.width(), region.height());
                break;
            case FramePlacement::Dispose::previous: canvas_ = std::move(saved); break;
        }
        next_ = k + 1;
        if (k == index) return result;
    }
}

}  // namespace tamarindle::image
