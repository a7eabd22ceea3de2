// GIF through giflib. The blocks are walked here to count the frames and read
// their delays and placements without decoding; giflib decodes one frame's
// LZW data at a time, started at that frame's descriptor.
#include "platform/image/ByteReader.h"
#include "platform/image/FrameCompositor.h"
#include "platform/image/ImageCodec.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tamarindle::image {

namespace {

// What the block walk in openGif records of a frame, so that region can decode it later.
// descriptorOffset is the position of the 0x2C byte that introduces the image, and a
// transparentIndex of -1 matches no pixel.
struct GifFrame {
    std::size_t descriptorOffset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    FramePlacement placement;
    int transparentIndex = -1;
};

struct GifReader {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

// giflib's read callback. A request past the end gets only the bytes that are left, possibly none,
// which giflib sees as a failed read. offset must stay within bytes, or the subtraction would
// wrap.
int readGif(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<GifReader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), r->bytes.size() - r->offset);
    std::memcpy(out, r->bytes.data() + r->offset, n);
    r->offset += n;
    return static_cast<int>(n);
}

class GifContainer final : public ImageContainer {
public:
    // infos must not be empty, since the canvas takes its size from the first entry; openGif
    // returns early when it found no frames. compositor_ reads infos_, not the moved-from
    // parameter, and so has to be declared after it.
    GifContainer(std::span<const std::uint8_t> bytes, std::vector<GifFrame> frames, std::vector<FrameInfo> infos,
                 std::optional<int> loopCount)
        : bytes_(bytes), frames_(std::move(frames)), infos_(std::move(infos)), loopCount_(loopCount),
          compositor_(infos_[0].width, infos_[0].height, SampleType::uint8) {}
    std::size_t frameCount() const override { return frames_.size(); }
    const FrameInfo& frame(std::size_t index) const override { return infos_[index]; }
    // A GIF without a looping extension plays once.
    ImageProperties containerProperties() const override {
        return {{property::gifDictionary, {{property::loopCount, loopCount_.value_or(1)}}}};
    }
    // The compositor asks for the region of each frame it has to replay, which may be several for
    // one call. Its own mutex guards the state that this const method changes.
    Bitmap decode(std::size_t index, const DecodeLimits& limits) const override {
        return compositor_.compose(index, [&](std::size_t k, FramePlacement& placement) {
            placement = frames_[k].placement;
            return region(frames_[k], limits);
        });
    }

private:
    Bitmap region(const GifFrame& frame, const DecodeLimits& limits) const;

    // Not owned: the file's bytes must outlive the container, as every decode reads them again.
    std::span<const std::uint8_t> bytes_;
    std::vector<GifFrame> frames_;
    std::vector<FrameInfo> infos_;
    std::optional<int> loopCount_;
    mutable FrameCompositor compositor_;
};

Bitmap GifContainer::region(const GifFrame& frame, const DecodeLimits& limits) const {
    limits.check(frame.width, frame.height);
    GifReader reader{bytes_, 0};
    int error = 0;
    // Opening reads the header and the global colour table from offset 0, so the jump to the
    // frame's descriptor has to come afterwards. Each call uses its own giflib handle and reader,
    // and shares no decoding state with others.
    GifFileType* gif = DGifOpen(&reader, readGif, &error);
    if (!gif) throw ImageError(ImageError::Reason::undecodable, "unreadable GIF");
    // Closes the handle on every way out, including the throws below.
    struct Close {
        GifFileType* gif;
        ~Close() {
            int e = 0;
            DGifCloseFile(gif, &e);
        }
    } close{gif};
    reader.offset = frame.descriptorOffset;
    GifRecordType record{};
    if (DGifGetRecordType(gif, &record) != GIF_OK || record != IMAGE_DESC_RECORD_TYPE ||
        DGifGetImageDesc(gif) != GIF_OK)
        throw ImageError(ImageError::Reason::undecodable, "unreadable GIF frame");
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    Bitmap bitmap(frame.width, frame.height, SampleType::uint8, ColorModel::rgb, AlphaMode::straight);
    // Alpha 0 is the starting state, so transparent pixels and rows that are not decoded let the
    // canvas show through when the region is blended.
    for (std::uint32_t y = 0; y < bitmap.height(); ++y) std::memset(bitmap.row(y), 0, bitmap.rowBytes());
    std::vector<GifPixelType> line(frame.width);
    std::vector<std::uint32_t> order;
    if (gif->Image.Interlace) {
        // Interlaced rows are stored in four passes. For a height of 8 the order is 0, 4, 2, 6, 1,
        // 3, 5, 7.
        for (const auto& [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}})
            for (std::uint32_t y = start; y < frame.height; y += step) order.push_back(y);
    } else {
        for (std::uint32_t y = 0; y < frame.height; ++y) order.push_back(y);
    }
    for (const std::uint32_t y : order) {
        // A frame whose data ends early keeps what was decoded, as viewers do.
        if (DGifGetLine(gif, line.data(), static_cast<int>(frame.width)) != GIF_OK) break;
        std::uint8_t* out = bitmap.row(y);
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            const int index = line[x];
            std::uint8_t* px = out + std::size_t{x} * 4;
            if (index == frame.transparentIndex) continue;
            if (map && index < map->ColorCount) {
                px[0] = map->Colors[index].Red;
                px[1] = map->Colors[index].Green;
                px[2] = map->Colors[index].Blue;
            } else {
                // Without a palette, or with an index beyond its end, the index itself serves as a
                // grey level.
                px[0] = px[1] = px[2] = static_cast<std::uint8_t>(index);
            }
            px[3] = 255;
        }
    }
    return bitmap;
}

// Skips data sub-blocks from p; the offset after the terminator, or 0 when
// the data ends first.
std::size_t skipSubBlocks(std::span<const std::uint8_t> d, std::size_t p) {
    while (p < d.size()) {
        const std::uint8_t size = d[p];
        p += 1 + std::size_t{size};
        if (size == 0) return p;
    }
    return 0;
}

std::unique_ptr<ImageContainer> openGif(std::span<const std::uint8_t> d, std::string_view) {
    // The 6-byte signature and the 7-byte screen descriptor must be there before any field is
    // read.
    if (d.size() < 13) return nullptr;
    std::uint32_t screenWidth = readLE16(d.data() + 6);
    std::uint32_t screenHeight = readLE16(d.data() + 8);
    const std::uint8_t flags = d[10];
    std::size_t p = 13;
    // The low three bits give the global palette's size: 7 means 256 entries, or 768 bytes to
    // skip.
    if (flags & 0x80) p += 3 * (std::size_t{1} << ((flags & 7) + 1));
    std::vector<GifFrame> frames;
    std::vector<double> delays;
    std::optional<int> loopCount;
    // A graphic control extension comes before the image it describes, so its values wait here
    // until that image's descriptor is reached.
    GifFrame pending;
    double pendingDelay = 0;
    while (p < d.size()) {
        const std::uint8_t block = d[p];
        // The trailer ends the walk.
        if (block == 0x3B) break;
        if (block == 0x21) {
            if (p + 2 >= d.size()) break;
            const std::uint8_t label = d[p + 1];
            const std::size_t body = p + 2;
            // The block's data are a packed byte, a two-byte delay in hundredths of a second and
            // the transparent index, which counts only when the packed byte's lowest bit is set.
            // Disposal codes other than 2 and 3 leave the canvas alone.
            if (label == 0xF9 && body + 5 < d.size() && d[body] >= 4) {
                const std::uint8_t packed = d[body + 1];
                pendingDelay = readLE16(d.data() + body + 2) / 100.0;
                pending.transparentIndex = packed & 1 ? d[body + 4] : -1;
                const int disposal = (packed >> 2) & 7;
                pending.placement.dispose = disposal == 2   ? FramePlacement::Dispose::background
                                            : disposal == 3 ? FramePlacement::Dispose::previous
                                                            : FramePlacement::Dispose::none;
            } else if (label == 0xFF && body + 16 < d.size() && d[body] == 11 &&
                       (std::memcmp(d.data() + body + 1, "NETSCAPE2.0", 11) == 0 ||
                        std::memcmp(d.data() + body + 1, "ANIMEXTS1.0", 11) == 0) &&
                       d[body + 12] >= 3 && d[body + 13] == 1) {
                loopCount = readLE16(d.data() + body + 14);
            }
            // Every extension, whether used or not, is skipped from its first size byte. A result
            // of 0 cannot be a real position, since a terminator that was found puts the offset
            // past at least one byte.
            p = skipSubBlocks(d, body);
            if (p == 0) break;
            continue;
        }
        // An unknown block or a descriptor cut short ends the walk, but the frames found so far
        // are kept.
        if (block != 0x2C || p + 10 > d.size()) break;
        GifFrame frame = pending;
        frame.descriptorOffset = p;
        frame.placement.x = readLE16(d.data() + p + 1);
        frame.placement.y = readLE16(d.data() + p + 3);
        frame.width = readLE16(d.data() + p + 5);
        frame.height = readLE16(d.data() + p + 7);
        // Transparent pixels must leave the canvas visible, so GIF frames are not copied over it
        // as a plain source.
        frame.placement.blend = FramePlacement::Blend::over;
        const std::uint8_t imageFlags = d[p + 9];
        p += 10;
        if (imageFlags & 0x80) p += 3 * (std::size_t{1} << ((imageFlags & 7) + 1));
        p += 1;  // LZW minimum code size
        if (p > d.size()) break;
        // The frame is stored before next is tested, so one whose data are cut short still counts
        // and region decodes the rows it has.
        const std::size_t next = skipSubBlocks(d, p);
        if (frame.width > 0 && frame.height > 0) {
            frames.push_back(frame);
            delays.push_back(pendingDelay);
        }
        // The control values apply to one image only, even when that image was dropped for having
        // no area.
        pending = GifFrame();
        pendingDelay = 0;
        if (next == 0) break;
        p = next;
    }
    if (frames.empty()) return nullptr;
    // A screen without area cannot serve as a canvas, so the first frame's size stands in for it.
    if (screenWidth == 0 || screenHeight == 0) {
        screenWidth = frames[0].width;
        screenHeight = frames[0].height;
    }
    std::vector<FrameInfo> infos;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        FrameInfo info;
        info.width = screenWidth;
        info.height = screenHeight;
        info.hasAlpha = true;
        info.isIndexed = true;
        auto& gif = info.formatProperties[property::gifDictionary];
        gif[property::unclampedDelayTime] = delays[i];
        // Delays of 0 and 0.01 s are reported as 0.1 s, while 0.02 s stays as it is. The limit
        // lies between two hundredths, so rounding in the division cannot affect the choice. The
        // file's own value remains available as the unclamped delay.
        gif[property::delayTime] = delays[i] < 0.011 ? 0.1 : delays[i];
        infos.push_back(std::move(info));
    }
    return std::make_unique<GifContainer>(d, std::move(frames), std::move(infos), loopCount);
}

std::string_view sniffGif(std::span<const std::uint8_t> d) {
    return d.size() >= 6 && (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0)
               ? imagetype::gif
               : std::string_view{};
}

}  // namespace

const ImageCodec gifCodec{.sniff = sniffGif, .open = openGif};

}  // namespace tamarindle::image
