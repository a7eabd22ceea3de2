#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/image/Bitmap.h"

// The still frame of the audio-to-video tool: the cover image drawn
// aspect-fit and centred on an opaque black frame of the chosen size.
namespace tamarindle::CoverVideoRenderer {

// Where the cover lands in the frame, in whole pixels.
struct Placement {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const Placement&, const Placement&) = default;
};

// The cover of imageWidth × imageHeight scaled (up or down) to fit a frame of
// frameWidth × frameHeight, centred.
Placement placement(std::uint32_t imageWidth, std::uint32_t imageHeight, std::uint32_t frameWidth,
                    std::uint32_t frameHeight);

// The frame as an 8-bit sRGB bitmap without alpha. Fails with invalid
// ("Choose even video dimensions between 2 and 8192 pixels.") for an odd
// size or one outside 2...8192, with the image engine's failure when the
// cover cannot be read, and with engine ("Unable to render the cover
// image.") when the frame cannot be made.
image::Bitmap render(const std::filesystem::path& cover, std::int64_t width, std::int64_t height);

using Renderer = std::function<image::Bitmap(const std::filesystem::path&, std::int64_t, std::int64_t)>;

// Renders the frame with `renderer` between two stamps of the cover file, and
// fails with changedSource when the file changed meanwhile, so that a cover
// being replaced is never half read. The stamp's own failures pass through.
image::Bitmap renderUnchanged(const std::filesystem::path& cover, std::int64_t width, std::int64_t height,
                              const Renderer& renderer = render);

}  // namespace tamarindle::CoverVideoRenderer
