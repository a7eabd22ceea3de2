// Opens arbitrary bytes as an image and reads everything a conversion would:
// properties, metadata, every frame (up to a few), a thumbnail and a canvas.
#include "core/ConversionFailure.h"
#include "engines/image/ImageEngine.h"
#include "platform/image/ImageSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Far below the engine's own limits, so that a legal but large image is not
// mistaken for a memory blow-up under the fuzzer's memory cap.
constexpr tamarindle::image::DecodeLimits fuzzLimits{4096, 4'000'000.0};

// Metadata text is kept as the file holds it, in whatever encoding; written
// out, what is not UTF-8 is replaced (as the program's own stores do).
void serialize(const tamarindle::image::ImageProperties& properties) {
    (void)properties.dump(-1, ' ', false, tamarindle::image::ImageProperties::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamarindle;
    const auto source = image::ImageSource::fromBytes({data, size});
    if (!source) return 0;
    serialize(source->containerProperties());
    const std::size_t frames = std::min<std::size_t>(source->count(), 4);
    for (std::size_t i = 0; i < frames; ++i) {
        serialize(source->properties(i));
        (void)source->orientation(i);
        (void)source->hasGainMap(i);
        if (auto metadata = source->metadata(i)) {
            metadata->setUpright();
            metadata->removePixelDimensions();
        }
        try {
            image::Bitmap bitmap = source->decode(i, fuzzLimits);
            (void)ImageEngine::makeCanvas(bitmap, ImageEngine::CanvasColor::white(), false);
            (void)ImageEngine::prepareForWriter(std::move(bitmap), FileFormat::webp);
            (void)source->thumbnail(i, 32, fuzzLimits);
        } catch (const image::ImageError&) {
        } catch (const ConversionFailure&) {
        }
    }
    return 0;
}
