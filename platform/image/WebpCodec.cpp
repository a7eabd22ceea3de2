// WebP through libwebp and its demuxer: still images decode straight into
// the bitmap; animation frames are composed like the other animations.
#include "platform/image/FrameCompositor.h"
#include "platform/image/ImageCodec.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tamarindle::image {

namespace {

// Opening a file and decoding it are separate steps: openWebp walks the demuxer once and records
// where each frame's bitstream lies, and pixels are produced when WebpContainer::decode is called.
// The two lists it builds, of WebpFrame and FrameInfo, run in parallel and share an index. A still
// image goes straight to decodeFrame, while an animation goes through the compositor, which calls
// back for the frames it needs. The frame spans point into the caller's bytes, not into copies, so
// those bytes must outlive the container.
struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

struct WebpFrame {
    std::span<const std::uint8_t> data;  // the frame's bitstream (with its ALPH chunk)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool hasAlpha = false;
    FramePlacement placement;
};

// The limits are checked on the container's dimensions before the bitmap is allocated. With
// forceAlpha an opaque frame gets an alpha channel too; without it the bitstream's own features
// decide.
Bitmap decodeFrame(const WebpFrame& f, bool forceAlpha, const DecodeLimits& limits) {
    limits.check(f.width, f.height);
    WebPBitstreamFeatures features{};
    // The bitmap is sized from the container's numbers but filled from the bitstream's, so a frame
    // whose two sizes disagree is rejected before decoding.
    if (WebPGetFeatures(f.data.data(), f.data.size(), &features) != VP8_STATUS_OK ||
        static_cast<std::uint32_t>(features.width) != f.width || static_cast<std::uint32_t>(features.height) != f.height)
        throw ImageError(ImageError::Reason::undecodable, "unreadable WebP frame");
    const bool alpha = forceAlpha || features.has_alpha;
    Bitmap bitmap(f.width, f.height, SampleType::uint8, ColorModel::rgb, alpha ? AlphaMode::straight : AlphaMode::none);
    const std::size_t size = bitmap.rowBytes() * bitmap.height();
    const int stride = static_cast<int>(bitmap.rowBytes());
    // The channel count must match the alpha mode chosen above. Both functions return null on
    // failure, also when the buffer is too small for the stride and height.
    const std::uint8_t* ok = alpha ? WebPDecodeRGBAInto(f.data.data(), f.data.size(), bitmap.data(), size, stride)
                                   : WebPDecodeRGBInto(f.data.data(), f.data.size(), bitmap.data(), size, stride);
    if (!ok) throw ImageError(ImageError::Reason::undecodable, "undecodable WebP data");
    return bitmap;
}

class WebpContainer final : public ImageContainer {
public:
    // The compositor reads the moved-in infos_, which works because infos_ is declared before
    // compositor_. The list must not be empty, and entry 0 must carry the canvas size.
    WebpContainer(std::vector<WebpFrame> frames, std::vector<FrameInfo> infos, bool animated, std::uint32_t loopCount)
        : frames_(std::move(frames)), infos_(std::move(infos)), animated_(animated), loopCount_(loopCount),
          compositor_(infos_[0].width, infos_[0].height, SampleType::uint8) {}
    std::size_t frameCount() const override { return infos_.size(); }
    const FrameInfo& frame(std::size_t index) const override { return infos_[index]; }
    ImageProperties containerProperties() const override {
        ImageProperties p = ImageProperties::object();
        if (animated_) p[property::webpDictionary][property::loopCount] = loopCount_;
        return p;
    }
    // A still image ignores the index and keeps its own alpha mode. For an animation the callback
    // hands over frame k's placement with its pixels, forced to RGBA so that opaque and
    // transparent frames reach the compositor in one layout.
    Bitmap decode(std::size_t index, const DecodeLimits& limits) const override {
        if (!animated_) return decodeFrame(frames_[0], false, limits);
        return compositor_.compose(index, [&](std::size_t k, FramePlacement& placement) {
            placement = frames_[k].placement;
            return decodeFrame(frames_[k], true, limits);
        });
    }

private:
    std::vector<WebpFrame> frames_;
    std::vector<FrameInfo> infos_;
    bool animated_;
    std::uint32_t loopCount_;
    mutable FrameCompositor compositor_;
};

// Copies the first chunk with this identifier, zero bytes included, before the iterator is
// released. A missing chunk gives an empty string, the same as an empty one.
std::string chunk(WebPDemuxer* demux, const char* fourcc) {
    WebPChunkIterator it{};
    std::string out;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it))
        out.assign(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    return out;
}

// Data that cannot be parsed, has no frame or has an empty canvas gives null here, whereas a
// damaged frame bitstream throws later, in decode.
std::unique_ptr<ImageContainer> openWebp(std::span<const std::uint8_t> d, std::string_view) {
    WebPData data{d.data(), d.size()};
    Demuxer demux(WebPDemux(&data));
    if (!demux) return nullptr;
    const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    const bool animated = flags & ANIMATION_FLAG;
    FrameInfo base;
    base.width = width;
    base.height = height;
    base.hasAlpha = flags & ALPHA_FLAG;
    const std::string icc = chunk(demux.get(), "ICCP");
    base.icc.assign(icc.begin(), icc.end());
    base.metadata.exif = chunk(demux.get(), "EXIF");
    // Some writers keep the "Exif\0\0" prefix of JPEG's APP1 segment.
    if (base.metadata.exif.compare(0, 6, std::string("Exif\0\0", 6)) == 0) base.metadata.exif.erase(0, 6);
    base.metadata.xmp = chunk(demux.get(), "XMP ");

    std::vector<WebpFrame> frames;
    std::vector<FrameInfo> infos;
    WebPIterator it{};
    // libwebp numbers frames from 1; asking for 0 would mean the last frame.
    if (WebPDemuxGetFrame(demux.get(), 1, &it)) {
        do {
            WebpFrame f;
            f.data = {it.fragment.bytes, it.fragment.size};
            f.width = static_cast<std::uint32_t>(it.width);
            f.height = static_cast<std::uint32_t>(it.height);
            f.hasAlpha = it.has_alpha;
            f.placement.x = static_cast<std::uint32_t>(it.x_offset);
            f.placement.y = static_cast<std::uint32_t>(it.y_offset);
            f.placement.blend = it.blend_method == WEBP_MUX_BLEND ? FramePlacement::Blend::over
                                                                  : FramePlacement::Blend::source;
            f.placement.dispose = it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? FramePlacement::Dispose::background
                                                                                   : FramePlacement::Dispose::none;
            // The first frame takes base with the file's metadata; the others take what laterFrame
            // derives from it.
            FrameInfo info = infos.empty() ? base : base.laterFrame();
            if (animated) {
                // Matches decode, which forces alpha on animation frames.
                info.hasAlpha = true;
                const double delay = it.duration / 1000.0;
                auto& webp = info.formatProperties[property::webpDictionary];
                webp[property::unclampedDelayTime] = delay;
                // Very short delays are slowed to a tenth of a second: 10 ms gives 0.01 and
                // becomes 0.1, while 11 ms stays 0.011. The unclamped value is kept beside it.
                webp[property::delayTime] = delay < 0.011 ? 0.1 : delay;
            } else {
                info.hasAlpha = f.hasAlpha;
            }
            frames.push_back(f);
            // A still image leaves the loop after one pass.
            infos.push_back(std::move(info));
        } while (animated && WebPDemuxNextFrame(&it));
    }
    WebPDemuxReleaseIterator(&it);
    if (frames.empty() || width == 0 || height == 0) return nullptr;
    const std::uint32_t loopCount = WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT);
    return std::make_unique<WebpContainer>(std::move(frames), std::move(infos), animated, loopCount);
}

// Bytes 4 to 7 hold the RIFF size and are not compared. The length test comes first because the
// second comparison reads up to byte 11.
std::string_view sniffWebp(std::span<const std::uint8_t> d) {
    return d.size() >= 12 && std::memcmp(d.data(), "RIFF", 4) == 0 && std::memcmp(d.data() + 8, "WEBP", 4) == 0
               ? imagetype::webp
               : std::string_view{};
}

}  // namespace

const ImageCodec webpCodec{.sniff = sniffWebp, .open = openWebp};

}  // namespace tamarindle::image
