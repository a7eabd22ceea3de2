// AVIF image sequences through libavif, which libheif cannot decode. Each
// sample of the sequence's track is a frame with its own display time; a
// still AVIF stays with the HEIF codec.
#include "platform/image/ImageCodec.h"
#include "platform/image/IsoBoxes.h"

#include <avif/avif.h>

#include <memory>
#include <mutex>

namespace tamarindle::image {

namespace {

// Lets the early returns and exceptions of openAvifSequence release the decoder through libavif's
// own function.
struct DecoderDeleter {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

// Keeps the parsed decoder together with the frame descriptions gathered when it was opened.
// libavif's memory reader does not copy its input, so the encoded bytes must outlive the
// container.
class AvifSequenceContainer final : public ImageContainer {
public:
    AvifSequenceContainer(Decoder decoder, std::vector<FrameInfo> frames)
        : decoder_(std::move(decoder)), frames_(std::move(frames)) {}
    std::size_t frameCount() const override { return frames_.size(); }
    const FrameInfo& frame(std::size_t index) const override { return frames_[index]; }
    // The format holds no repetition count: the sequence repeats endlessly.
    ImageProperties containerProperties() const override {
        return {{property::heicsDictionary, {{property::loopCount, 0}}}};
    }
    Bitmap decode(std::size_t index, const DecodeLimits& limits) const override;

private:
    Decoder decoder_;
    std::vector<FrameInfo> frames_;
    mutable std::mutex mutex_;  // one decoder, advanced frame by frame
};

Bitmap AvifSequenceContainer::decode(std::size_t index, const DecodeLimits& limits) const {
    const FrameInfo& info = frames_[index];
    // Refuses an oversized frame by its description, before any decoding is paid for.
    limits.check(info.width, info.height);
    // Held until the return, because image points into the decoder and another avifDecoderNthImage
    // call would replace its contents during the conversion.
    std::lock_guard lock(mutex_);
    // The next frame comes straight from the decoder; any other is decoded
    // from its nearest keyframe.
    if (avifDecoderNthImage(decoder_.get(), static_cast<std::uint32_t>(index)) != AVIF_RESULT_OK)
        throw ImageError(ImageError::Reason::undecodable, "undecodable AVIF frame");
    const avifImage* image = decoder_->image;
    // The bitmap takes its size from the decoded image, not from the description, so that size has
    // to pass the limits too.
    limits.check(image->width, image->height);
    const bool deep = image->depth > 8;
    const bool alpha = image->alphaPlane != nullptr;
    Bitmap bitmap(image->width, image->height, deep ? SampleType::uint16 : SampleType::uint8, ColorModel::rgb,
                  alpha ? AlphaMode::straight : AlphaMode::none);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    // libavif rescales while converting, so 10- and 12-bit images fill the 16-bit range instead of
    // keeping their small values.
    rgb.depth = deep ? 16 : 8;
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    // Matches the straight alpha the bitmap declares; libavif divides the alpha out if the image
    // is stored premultiplied.
    rgb.alphaPremultiplied = AVIF_FALSE;
    // The conversion writes directly into the bitmap, so depth, format and rowBytes must agree
    // with the layout it was created with.
    rgb.pixels = bitmap.data();
    rgb.rowBytes = static_cast<std::uint32_t>(bitmap.rowBytes());
    if (avifImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK)
        throw ImageError(ImageError::Reason::undecodable, "undecodable AVIF frame");
    return bitmap;
}

// Parsing reads the container's structure and leaves the frames undecoded. Input that libavif
// cannot parse gives nullptr, while failing to create the decoder counts as lack of memory.
std::unique_ptr<ImageContainer> openAvifSequence(std::span<const std::uint8_t> d, std::string_view) {
    Decoder decoder(avifDecoderCreate());
    if (!decoder) throw std::bad_alloc();
    decoder->maxThreads = 1;
    if (avifDecoderSetIOMemory(decoder.get(), d.data(), d.size()) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder.get()) != AVIF_RESULT_OK || decoder->imageCount < 1)
        return nullptr;
    const avifImage* image = decoder->image;
    FrameInfo first;
    first.width = image->width;
    first.height = image->height;
    // The same threshold as in decode, so the announced depth agrees with the samples delivered.
    first.depth = image->depth > 8 ? 16 : 8;
    first.hasAlpha = decoder->alphaPresent;
    first.orientation = 1;
    first.icc.assign(image->icc.data, image->icc.data + image->icc.size);
    first.metadata.exif.assign(reinterpret_cast<const char*>(image->exif.data), image->exif.size);
    first.metadata.xmp.assign(reinterpret_cast<const char*>(image->xmp.data), image->xmp.size);
    std::vector<FrameInfo> frames;
    frames.reserve(static_cast<std::size_t>(decoder->imageCount));
    for (int i = 0; i < decoder->imageCount; ++i) {
        FrameInfo info = i == 0 ? first : first.laterFrame();
        avifImageTiming timing{};
        // A frame whose timing cannot be read is still listed, just without the two delay entries.
        if (avifDecoderNthImageTiming(decoder.get(), static_cast<std::uint32_t>(i), &timing) == AVIF_RESULT_OK) {
            auto& sequence = info.formatProperties[property::heicsDictionary];
            sequence[property::unclampedDelayTime] = timing.duration;
            // A duration under 0.011 s is reported as 0.1 s: 0.01 becomes 0.1, while 0.04 stays.
            // The unclamped entry keeps the stored value.
            sequence[property::delayTime] = timing.duration < 0.011 ? 0.1 : timing.duration;
        }
        frames.push_back(std::move(info));
    }
    return std::make_unique<AvifSequenceContainer>(std::move(decoder), std::move(frames));
}

std::string_view sniffAvifSequence(std::span<const std::uint8_t> d) {
    const auto brands = brandsOf(d);
    // The test of brands must come first, since the rest dereferences it. An AVIF brand alone is
    // not enough: without a sequence the result is empty.
    if (!brands || !(brands->has("avif") || brands->has("avis")) || !isImageSequence(d, *brands)) return {};
    return imagetype::avis;
}

}  // namespace

const ImageCodec avifSequenceCodec{.sniff = sniffAvifSequence, .open = openAvifSequence};

}  // namespace tamarindle::image
