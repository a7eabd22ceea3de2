#pragma once

#include "platform/image/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tamarindle::image {

// How one frame of an animation (APNG, GIF) lands on the canvas.
struct FramePlacement {
    enum class Blend { source, over };
    enum class Dispose { none, background, previous };
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    Blend blend = Blend::source;
    Dispose dispose = Dispose::none;
};

// Builds the full frames of an animation from the frames' regions, as a
// viewer shows them. It keeps the canvas after the last frame it composed,
// so that decoding frames in order costs one region each.
class FrameCompositor {
public:
    // The region of frame k (straight alpha, the canvas's sample type) and
    // where it goes. May throw.
    using RegionSource = std::function<Bitmap(std::size_t index, FramePlacement& placement)>;

    FrameCompositor(std::uint32_t width, std::uint32_t height, SampleType type);
    Bitmap compose(std::size_t index, const RegionSource& regionAt);

private:
    void reset();
    void blend(const Bitmap& region, const FramePlacement& placement);
    void clear(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);

    std::mutex mutex_;
    std::uint32_t width_;
    std::uint32_t height_;
    SampleType type_;
    Bitmap canvas_;
    std::size_t next_ = 0;
};

}  // namespace tamarindle::image
