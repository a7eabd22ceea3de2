// PNG through libpng, and APNG on top of it: Debian's libpng has no APNG
// support, so the animation chunks (acTL, fcTL, fdAT) are read here and each
// frame is handed to libpng as a small PNG of its own.
#include "platform/image/ByteReader.h"
#include "platform/image/ColorConversion.h"
#include "platform/image/Completeness.h"
#include "platform/image/FrameCompositor.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/Inflate.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tamarindle::image {

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The output limit given to inflateZlib for ICC profiles and XMP text, 16 MiB, since a short
// compressed chunk can expand enormously.
constexpr std::size_t maxMetadataSize = 16u << 20;

struct Chunk {
    std::uint32_t type;
    std::span<const std::uint8_t> data;
};

// One fcTL chunk with the data that follow it. Width and height are those of the frame's own
// region, which may be smaller than the canvas.
struct AnimationFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    FramePlacement placement;
    std::vector<std::span<const std::uint8_t>> data;  // zlib stream pieces
};

// What openPng gathers in its walk over the chunks. The spans point into the file's bytes and own
// nothing, so those bytes must outlive the layout.
struct PngLayout {
    std::span<const std::uint8_t> ihdr;
    std::vector<Chunk> headerChunks;  // what every frame's PNG repeats (PLTE, tRNS, ...)
    // Shows only that image data exist; a still image is decoded from the whole file, not from
    // these pieces.
    std::vector<std::span<const std::uint8_t>> idat;
    std::vector<AnimationFrame> frames;  // empty for a still PNG
    std::uint32_t loopCount = 0;
};

void appendChunk(std::vector<std::uint8_t>& out, std::uint32_t type, std::span<const std::uint8_t> data) {
    const std::uint8_t header[8] = {std::uint8_t(data.size() >> 24), std::uint8_t(data.size() >> 16),
                                    std::uint8_t(data.size() >> 8),  std::uint8_t(data.size()),
                                    std::uint8_t(type >> 24),        std::uint8_t(type >> 16),
                                    std::uint8_t(type >> 8),         std::uint8_t(type)};
    out.insert(out.end(), header, header + 8);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum starts at the type, so the four length bytes stay outside it.
    uLong crc = crc32(0, header + 4, 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    const std::uint8_t trailer[4] = {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                                     std::uint8_t(crc)};
    out.insert(out.end(), trailer, trailer + 4);
}

// libpng over a byte range. Errors longjmp back into the libpng calls
// below; what libpng says, errors and warnings, is kept for the failure's
// details instead of going to standard error.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    std::string messages;

    // Also handles a reader that is only half set up, where info is still null because creating it
    // failed.
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

    // A damaged file can warn once per chunk: the first few say enough.
    void keep(std::string_view kind, png_const_charp message) noexcept {
        constexpr std::size_t maximumLength = 2048;
        if (messages.size() >= maximumLength) return;
        // Appending can throw for lack of memory, and this runs inside libpng's C callbacks, which
        // no exception may cross; the message is lost instead.
        try {
            if (!messages.empty()) messages += '\n';
            messages += kind;
            messages += message && *message ? message : "unknown fault";
            if (messages.size() > maximumLength) messages.resize(maximumLength);
        } catch (...) {
        }
    }
};

void readData(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    // offset never passes the end, so the subtraction cannot wrap. png_error does not return, so
    // the copy below runs only when enough bytes remain.
    if (r->bytes.size() - r->offset < length) png_error(png, "unexpected end of data");
    std::memcpy(out, r->bytes.data() + r->offset, length);
    r->offset += length;
}

void onReadError(png_structp png, png_const_charp message) {
    static_cast<PngReader*>(png_get_error_ptr(png))->keep("libpng error: ", message);
    // libpng requires that an error handler never return; the jump lands in the setjmp of
    // whichever of readHeader or readImage is running.
    png_longjmp(png, 1);
}

void onReadWarning(png_structp png, png_const_charp message) {
    static_cast<PngReader*>(png_get_error_ptr(png))->keep("libpng warning: ", message);
}

// The header as stored in the file, before any of readImage's conversions; bitDepth can therefore
// be 1, 2 or 4.
struct Layout {
    std::uint32_t width, height;
    int bitDepth;
    int colorType;
    bool expandToRGBA;
};

// The libpng calls, in functions that own no C++ objects so that a longjmp
// out of them skips no destructor. Sets libpng up and reads the header;
// false on any libpng error.
bool readHeader(PngReader& r, bool expandToRGBA, Layout& out) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r, readData);
    // libpng by default refuses more than a million pixels a side. This raises it to the largest
    // size PNG can state, leaving the decision to limits.check in decodePng.
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    png_read_info(r.png, r.info);
    out.width = png_get_image_width(r.png, r.info);
    out.height = png_get_image_height(r.png, r.info);
    out.bitDepth = png_get_bit_depth(r.png, r.info);
    out.colorType = png_get_color_type(r.png, r.info);
    out.expandToRGBA = expandToRGBA;
    return true;
}

// Sets the conversions that make libpng's rows match the bitmap decodePng allocated. It needs a
// setjmp of its own, because the jump target set in readHeader died when that function returned.
bool readImage(PngReader& r, const Layout& layout, Bitmap& bitmap, png_bytep* rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    // Turns transparency given by a tRNS chunk into a real alpha channel; decodePng counts the
    // same chunk as alpha when it sizes the bitmap.
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    if (layout.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    // PNG stores 16-bit samples high byte first; the swap gives the order a little-endian
    // processor reads.
    if (layout.bitDepth == 16) png_set_swap(r.png);
    if (layout.expandToRGBA) {
        png_set_gray_to_rgb(r.png);
        // Adds an opaque alpha only to rows that have none; alpha from the file or from tRNS is
        // kept.
        png_set_add_alpha(r.png, layout.bitDepth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(r.png);
    // Applies the conversions above, so the row size asked for next is the converted one.
    png_read_update_info(r.png, r.info);
    // The row pointers lead straight into the bitmap, so a longer row would overrun it: 100 pixels
    // at 8 bits take 300 bytes as RGB but 400 as RGBA.
    if (png_get_rowbytes(r.png, r.info) != bitmap.rowBytes()) png_error(r.png, "unexpected row layout");
    png_read_image(r.png, rows);
    return true;
}

// Decodes one complete PNG: header, limit check, bitmap, then pixels. expandToRGBA is set for
// animation frames, so that every region reaches the compositor in the same layout. libpng holds
// the address of r, which must not move while decoding.
Bitmap decodePng(std::span<const std::uint8_t> bytes, bool expandToRGBA, const DecodeLimits& limits) {
    PngReader r;
    r.bytes = bytes;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, onReadError, onReadWarning);
    if (!r.png) throw std::bad_alloc();
    r.info = png_create_info_struct(r.png);
    if (!r.info) throw std::bad_alloc();
    Layout layout{};
    if (!readHeader(r, expandToRGBA, layout))
        throw ImageError(ImageError::Reason::undecodable, "unreadable PNG", std::move(r.messages));
    // Checked before the bitmap is allocated, because a tiny file can declare enormous dimensions.
    limits.check(layout.width, layout.height);
    const bool hasAlpha = (layout.colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png, r.info, PNG_INFO_tRNS);
    // The palette colour type includes the colour bit, so indexed images count as RGB, which is
    // what readImage expands them to.
    const bool grey = !(layout.colorType & PNG_COLOR_MASK_COLOR);
    Bitmap bitmap(layout.width, layout.height, layout.bitDepth == 16 ? SampleType::uint16 : SampleType::uint8,
                  grey && !expandToRGBA ? ColorModel::grey : ColorModel::rgb,
                  hasAlpha || expandToRGBA ? AlphaMode::straight : AlphaMode::none);
    // Made here: a longjmp out of the libpng calls must skip no destructor.
    std::vector<png_bytep> rows(bitmap.height());
    for (std::uint32_t y = 0; y < bitmap.height(); ++y) rows[y] = bitmap.row(y);
    if (!readImage(r, layout, bitmap, rows.data())) {
        // The file was cut short and an end chunk put after it; damaged
        // data count as damaged, not as short.
        if (pngImageData(bytes) == PngImageData::endsEarly)
            throw ImageError(ImageError::Reason::incomplete, "PNG data end early", std::move(r.messages));
        throw ImageError(ImageError::Reason::undecodable, "undecodable PNG data", std::move(r.messages));
    }
    return bitmap;
}

// Decodes on demand from the file's bytes. A still image goes to libpng as it is; for an animation
// each region is rebuilt as a small PNG and the compositor assembles the full frame. An empty
// layout_.frames is what marks a still image throughout.
class PngContainer final : public ImageContainer {
public:
    PngContainer(std::span<const std::uint8_t> bytes, PngLayout layout, std::vector<FrameInfo> frames)
        : bytes_(bytes), layout_(std::move(layout)), frames_(std::move(frames)) {
        if (!layout_.frames.empty())
            compositor_ = std::make_unique<FrameCompositor>(
                frames_[0].width, frames_[0].height, frames_[0].depth == 16 ? SampleType::uint16 : SampleType::uint8);
    }
    std::size_t frameCount() const override { return frames_.size(); }
    const FrameInfo& frame(std::size_t index) const override { return frames_[index]; }
    ImageProperties containerProperties() const override {
        ImageProperties p = ImageProperties::object();
        if (!layout_.frames.empty()) p[property::pngDictionary][property::loopCount] = layout_.loopCount;
        return p;
    }
    Bitmap decode(std::size_t index, const DecodeLimits& limits) const override {
        if (layout_.frames.empty()) return decodePng(bytes_, false, limits);
        // Handed to the compositor, which gets a region's pixels and placement by index. The
        // limits here apply to the region's size, not the canvas.
        const auto regionAt = [&](std::size_t k, FramePlacement& placement) {
            const AnimationFrame& f = layout_.frames[k];
            placement = f.placement;
            return decodePng(framePng(f), true, limits);
        };
        return compositor_->compose(index, regionAt);
    }

private:
    // Wraps one region's data as a standalone PNG. Depth, colour type and the rest of IHDR stay
    // those of the file; only the size differs.
    std::vector<std::uint8_t> framePng(const AnimationFrame& f) const {
        std::vector<std::uint8_t> out(signature, signature + 8);
        std::vector<std::uint8_t> ihdr(layout_.ihdr.begin(), layout_.ihdr.end());
        // Width fills bytes 0 to 3 and height bytes 4 to 7, high byte first: a width of 300
        // becomes 0, 0, 1, 44.
        for (int i = 0; i < 4; ++i) {
            ihdr[i] = std::uint8_t(f.width >> (24 - 8 * i));
            ihdr[4 + i] = std::uint8_t(f.height >> (24 - 8 * i));
        }
        appendChunk(out, fourcc("IHDR"), ihdr);
        // These must come before the image data, since libpng needs the palette and transparency
        // before it reads pixels.
        for (const Chunk& c : layout_.headerChunks) appendChunk(out, c.type, c.data);
        // A zlib stream may be split over several IDAT chunks at any point, so the pieces need no
        // joining.
        for (const auto& piece : f.data) appendChunk(out, fourcc("IDAT"), piece);
        appendChunk(out, fourcc("IEND"), {});
        return out;
    }

    // A view, not a copy: the file's bytes must outlive the container.
    std::span<const std::uint8_t> bytes_;
    PngLayout layout_;
    std::vector<FrameInfo> frames_;
    std::unique_ptr<FrameCompositor> compositor_;
};

// Reads an iTXt chunk's text when its keyword is the given one.
std::optional<std::string> internationalText(std::span<const std::uint8_t> d, std::string_view keyword) {
    // The extra three bytes are the keyword's terminator, the compression flag and the compression
    // method. For a 17-character keyword the chunk needs at least 20 bytes, with the flag at index
    // 18.
    if (d.size() < keyword.size() + 3 || std::memcmp(d.data(), keyword.data(), keyword.size()) != 0 ||
        d[keyword.size()] != 0)
        return std::nullopt;
    std::size_t p = keyword.size() + 1;
    const bool compressed = d[p] != 0;
    p += 2;
    // Steps over the language tag and the translated keyword, each ended by a zero byte and often
    // empty. A missing terminator means the chunk is malformed.
    for (int skip = 0; skip < 2; ++skip) {
        const void* end = std::memchr(d.data() + p, 0, d.size() - p);
        if (!end) return std::nullopt;
        p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - d.data()) + 1;
    }
    const auto text = d.subspan(p);
    if (compressed) return inflateZlib(text, maxMetadataSize);
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// The chunks that describe the samples' colour, each read at its first
// appearance as libpng would.
struct ColourChunks {
    bool sRGB = false;
    std::optional<double> gamma;
    std::optional<Chromaticities> primaries;

    void read(std::uint32_t type, std::span<const std::uint8_t> d) {
        if (type == fourcc("sRGB")) {
            sRGB = true;
        } else if (type == fourcc("gAMA") && d.size() == 4 && !gamma) {
            // libpng's range; anything outside it is ignored.
            const std::uint32_t value = readBE32(d.data());
            // The chunk stores gamma times 100000, so 45455 reads as 0.45455.
            if (value >= 16 && value <= 625'000'000) gamma = value / 100'000.0;
        } else if (type == fourcc("cHRM") && d.size() == 32 && !primaries) {
            double v[8];
            // Eight big-endian values scaled by 100000, x before y, for the white point, red,
            // green and blue: 31270 reads as 0.3127.
            for (int i = 0; i < 8; ++i) v[i] = readBE32(d.data() + 4 * i) / 100'000.0;
            primaries = Chromaticities{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
        }
    }
};

double delaySeconds(std::uint16_t numerator, std::uint16_t denominator) {
    // A zero denominator means hundredths of a second: 5 over 0 is 0.05 s, while 1 over 20 is also
    // 0.05 s.
    return static_cast<double>(numerator) / (denominator == 0 ? 100.0 : denominator);
}

// Walks the chunks once, gathering layout, colour and metadata without decoding pixels or checking
// checksums. It then decides whether the file is shown as an animation or a still. Returns null
// when there is no usable header or no image data.
std::unique_ptr<ImageContainer> openPng(std::span<const std::uint8_t> d, std::string_view) {
    PngLayout layout;
    FrameInfo info;
    bool sawIDAT = false;
    bool sawActl = false;
    bool defaultImageIsFrame = false;
    std::uint32_t declaredFrames = 0;
    ColourChunks colour;
    AnimationFrame* current = nullptr;
    std::vector<double> delays;
    std::size_t offset = 8;
    // Twelve bytes are the least a chunk takes: length, type and checksum around empty data. The
    // subtraction relies on the input having at least the 8 signature bytes.
    while (d.size() - offset >= 12) {
        const std::uint32_t length = readBE32(d.data() + offset);
        const std::uint32_t type = readBE32(d.data() + offset + 4);
        // A chunk that runs past the end stops the walk, but what came before it is kept, so a
        // truncated file can still open.
        if (d.size() - offset - 12 < length) break;
        const auto data = d.subspan(offset + 8, length);
        offset += std::size_t{length} + 12;
        if (type == fourcc("IEND")) break;
        if (type == fourcc("IHDR")) {
            // Exactly 13 bytes, which also covers the fixed indexes read below and the eight bytes
            // framePng overwrites.
            if (length != 13) return nullptr;
            layout.ihdr = data;
            info.width = readBE32(data.data());
            info.height = readBE32(data.data() + 4);
            info.depth = data[8];
            const int colorType = data[9];
            info.model = colorType & PNG_COLOR_MASK_COLOR ? ColorModel::rgb : ColorModel::grey;
            info.hasAlpha = colorType & PNG_COLOR_MASK_ALPHA;
            info.isIndexed = colorType == PNG_COLOR_TYPE_PALETTE;
            // Reports the depth after decoding: readImage expands 1, 2 and 4-bit samples to 8.
            if (info.depth < 8) info.depth = 8;
            info.formatProperties[property::pngDictionary]["InterlaceType"] = data[12];
        } else if (type == fourcc("IDAT")) {
            // A frame control before the image data makes the default image
            // the first frame.
            if (!sawIDAT) defaultImageIsFrame = layout.frames.size() == 1;
            sawIDAT = true;
            layout.idat.push_back(data);
            // Once a second frame control has appeared, further IDAT data no longer belong to the
            // first frame.
            if (defaultImageIsFrame && layout.frames.size() == 1) layout.frames[0].data.push_back(data);
        } else if (type == fourcc("acTL") && length == 8 && !sawIDAT) {
            sawActl = true;
            declaredFrames = readBE32(data.data());
            layout.loopCount = readBE32(data.data() + 4);
        } else if (type == fourcc("fcTL") && length == 26 && sawActl) {
            // The first four bytes are a sequence number, which is not checked; frames are taken
            // in file order.
            AnimationFrame f;
            f.width = readBE32(data.data() + 4);
            f.height = readBE32(data.data() + 8);
            f.placement.x = readBE32(data.data() + 12);
            f.placement.y = readBE32(data.data() + 16);
            // Kept in step with layout.frames, so delays[i] belongs to frame i.
            delays.push_back(delaySeconds(readBE16(data.data() + 20), readBE16(data.data() + 22)));
            f.placement.dispose = data[24] == 1   ? FramePlacement::Dispose::background
                                  : data[24] == 2 ? FramePlacement::Dispose::previous
                                                  : FramePlacement::Dispose::none;
            f.placement.blend = data[25] == 1 ? FramePlacement::Blend::over : FramePlacement::Blend::source;
            layout.frames.push_back(std::move(f));
            // Taken anew after each push_back, which may move the vector's elements and leave the
            // old pointer dangling.
            current = &layout.frames.back();
        } else if (type == fourcc("fdAT") && length > 4 && current && sawIDAT) {
            // Drops the four-byte sequence number; the rest is zlib data just as in IDAT.
            current->data.push_back(data.subspan(4));
        } else if (!sawIDAT && (type == fourcc("PLTE") || type == fourcc("tRNS") || type == fourcc("sBIT") ||
                                type == fourcc("gAMA") || type == fourcc("cHRM") || type == fourcc("sRGB") ||
                                type == fourcc("iCCP"))) {
            layout.headerChunks.push_back({type, data});
            colour.read(type, data);
            if (type == fourcc("iCCP")) {
                // A profile name has at most 79 bytes, so its terminator must lie within the first
                // 80.
                const void* end = std::memchr(data.data(), 0, std::min<std::size_t>(data.size(), 80));
                if (end) {
                    // Skips the terminator and the compression method byte: a name of 3 characters
                    // ends at index 3 and the stream starts at 5.
                    const auto start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data.data()) + 2;
                    if (start <= data.size()) {
                        if (auto icc = inflateZlib(data.subspan(start), maxMetadataSize))
                            info.icc.assign(icc->begin(), icc->end());
                    }
                }
            }
        } else if (type == fourcc("pHYs") && length == 9 && data[8] == 1) {
            // The unit byte 1 means pixels per metre, and an inch is 0.0254 m: 2835 gives about 72
            // dpi.
            info.dpiX = readBE32(data.data()) * 0.0254;
            info.dpiY = readBE32(data.data() + 4) * 0.0254;
        } else if (type == fourcc("eXIf")) {
            info.metadata.exif.assign(reinterpret_cast<const char*>(data.data()), data.size());
        } else if (type == fourcc("iTXt") && info.metadata.xmp.empty()) {
            if (auto xmp = internationalText(data, "XML:com.adobe.xmp")) info.metadata.xmp = std::move(*xmp);
        }
    }
    if (layout.ihdr.empty() || layout.idat.empty() || info.width == 0 || info.height == 0) return nullptr;
    // A profile, or the sRGB chunk, says all; only without either do the
    // gamma and the chromaticities describe the samples.
    if (!colour.sRGB && info.icc.empty()) info.icc = calibratedProfile(info.model, colour.gamma, colour.primaries);

    // An animation whose frames do not all fit is shown as its still image.
    bool animated = sawActl && declaredFrames >= 1 && layout.frames.size() == declaredFrames;
    for (const AnimationFrame& f : layout.frames) {
        // Testing the offset first keeps the subtractions from wrapping, where adding offset and
        // size could overflow 32 bits. On a canvas 100 wide, a region at x 60 with width 50 fails
        // because 50 exceeds 40.
        if (f.data.empty() || f.width == 0 || f.height == 0 || f.placement.x > info.width ||
            f.placement.y > info.height || f.width > info.width - f.placement.x ||
            f.height > info.height - f.placement.y)
            animated = false;
    }
    std::vector<FrameInfo> frames;
    if (!animated) {
        // Emptying the list is what makes PngContainer treat the file as a still image.
        layout.frames.clear();
        frames.push_back(std::move(info));
    } else {
        for (std::size_t i = 0; i < layout.frames.size(); ++i) {
            FrameInfo f = i == 0 ? info : info.laterFrame();
            // Composited frames are built from RGBA regions, so a grey or indexed colour type in
            // IHDR no longer describes them.
            f.hasAlpha = true;
            f.model = ColorModel::rgb;
            f.isIndexed = false;
            auto& png = f.formatProperties[property::pngDictionary];
            png[property::unclampedDelayTime] = delays[i];
            // Very short delays become a tenth of a second: 0.01 s is reported as 0.1, while 0.02
            // stays. The unclamped value keeps what the file says.
            png[property::delayTime] = delays[i] < 0.011 ? 0.1 : delays[i];
            frames.push_back(std::move(f));
        }
    }
    return std::make_unique<PngContainer>(d, std::move(layout), std::move(frames));
}

std::string_view sniffPng(std::span<const std::uint8_t> d) {
    // The length is tested first so that memcmp never reads past a shorter input; an empty view
    // means no match.
    return d.size() >= 8 && std::memcmp(d.data(), signature, 8) == 0 ? imagetype::png : std::string_view{};
}

}  // namespace

// openPng steps over the first 8 bytes without looking at them, so sniffPng is the one place here
// that compares the signature.
const ImageCodec pngCodec{.sniff = sniffPng,
                          .open = openPng,
                          .writerType = imagetype::png,
                          .write = writePng,
                          .encode = encodePng,
                          .writeAnimation = writeApng};

}  // namespace tamarindle::image
