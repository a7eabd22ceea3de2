// BMP, our own decoder (Debian has no BMP library): the OS/2 1.x and 2.x
// headers and the Windows headers up to version 5, 1 to 32 bits per pixel, palettes,
// bit fields with alpha, RLE4 and RLE8, bottom-up and top-down rows, and an
// embedded ICC profile.
#include "platform/image/ByteReader.h"
#include "platform/image/ImageCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tamarindle::image {

namespace {

// Unscoped and 32 bits wide, so the values compare directly with the field read from the file.
enum Compression : std::uint32_t { rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3, alphaBitfields = 6 };

// What openBmp has checked and decode relies on: width is positive, height is not zero, and the
// palette has at least one entry when a pixel has 8 bits or fewer. Width and height are 64-bit so
// that negating the height cannot overflow.
struct BmpHeader {
    std::uint32_t pixelOffset = 0;
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows from the top
    int bitsPerPixel = 0;
    std::uint32_t compression = rgb;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue
};

// __builtin_ctz is undefined for 0, so an empty mask is handled apart.
int lowestBit(std::uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; }

// Scales a field of any width to 0...255, rounding to nearest. With mask 0x7C00, pixel 0x4000
// gives v = 16 and max = 31, hence (4080 + 15) / 31 = 132. The product is 64-bit because a wide
// mask times 255 would overflow 32 bits.
std::uint8_t extract(std::uint32_t pixel, std::uint32_t mask) {
    if (!mask) return 0;
    const std::uint32_t v = (pixel & mask) >> lowestBit(mask);
    const std::uint32_t max = mask >> lowestBit(mask);
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max / 2) / max);
}

// Holds a view of the file, not a copy, so the bytes must outlive the container. Pixels are read
// only in decode.
class BmpContainer final : public ImageContainer {
public:
    BmpContainer(std::span<const std::uint8_t> bytes, BmpHeader header, FrameInfo info)
        : bytes_(bytes), header_(std::move(header)), info_(std::move(info)) {}
    std::size_t frameCount() const override { return 1; }
    const FrameInfo& frame(std::size_t) const override { return info_; }
    Bitmap decode(std::size_t, const DecodeLimits& limits) const override;

private:
    void decodeRle(Bitmap& bitmap) const;

    std::span<const std::uint8_t> bytes_;
    BmpHeader header_;
    FrameInfo info_;
};

// Reads one of three header layouts into BmpHeader, then checks compression and depth together,
// and last loads the palette, whose place and entry size depend on the header. Anything it does
// not support gives nullptr. Missing pixel data is no reason to refuse; decode copes with that.
std::unique_ptr<ImageContainer> openBmp(std::span<const std::uint8_t> d, std::string_view) {
    // The 14-byte file header plus the smallest information header, 12 bytes.
    if (d.size() < 26) return nullptr;
    BmpHeader h;
    FrameInfo info;
    h.pixelOffset = readLE32(d.data() + 10);
    h.headerSize = readLE32(d.data() + 14);
    const std::uint8_t* hd = d.data() + 14;
    std::size_t paletteEntrySize = 4;
    std::uint32_t colorsUsed = 0;
    // OS/2 2.x headers hold 16 to 64 bytes; Windows' are 40, 52, 56 or more.
    const bool os2v2 = h.headerSize >= 16 && h.headerSize <= 64 && h.headerSize != 40 && h.headerSize != 52 &&
                       h.headerSize != 56;
    if (h.headerSize == 12) {
        // These sizes are unsigned 16-bit values, so the height cannot be negative and the rows
        // run from the bottom.
        h.width = readLE16(hd + 4);
        h.height = readLE16(hd + 6);
        h.bitsPerPixel = readLE16(hd + 10);
        paletteEntrySize = 3;
    } else if (os2v2) {
        if (d.size() < 14 + std::size_t{h.headerSize}) return nullptr;
        // Its first 40 bytes are laid out as Windows' header, and a field the
        // header is too short to hold is 0. Compression 3 is Huffman coding
        // and 4 is RLE24 here, neither of which is read.
        std::array<std::uint8_t, 40> f{};
        std::memcpy(f.data(), hd, std::min<std::size_t>(h.headerSize, f.size()));
        h.width = static_cast<std::int32_t>(readLE32(f.data() + 4));
        h.height = static_cast<std::int32_t>(readLE32(f.data() + 8));
        h.bitsPerPixel = readLE16(f.data() + 14);
        h.compression = readLE32(f.data() + 16);
        if (h.compression != rgb && h.compression != rle8 && h.compression != rle4) return nullptr;
        const std::uint32_t ppmX = readLE32(f.data() + 24);
        const std::uint32_t ppmY = readLE32(f.data() + 28);
        if (ppmX > 0 && ppmY > 0) {
            // Pixels per metre times 0.0254 metres per inch: 2835 gives about 72 dpi. If either
            // value is missing, both keep their defaults.
            info.dpiX = ppmX * 0.0254;
            info.dpiY = ppmY * 0.0254;
        }
        colorsUsed = readLE32(f.data() + 32);
    } else if (h.headerSize >= 40 && d.size() >= 14 + std::size_t{h.headerSize} && h.headerSize <= 0x10000) {
        h.width = static_cast<std::int32_t>(readLE32(hd + 4));
        // The signed cast preserves a top-down height: 0xFFFFFF9C becomes -100.
        h.height = static_cast<std::int32_t>(readLE32(hd + 8));
        h.bitsPerPixel = readLE16(hd + 14);
        h.compression = readLE32(hd + 16);
        const std::uint32_t ppmX = readLE32(hd + 24);
        const std::uint32_t ppmY = readLE32(hd + 28);
        if (ppmX > 0 && ppmY > 0) {
            info.dpiX = ppmX * 0.0254;
            info.dpiY = ppmY * 0.0254;
        }
        colorsUsed = readLE32(hd + 32);
        if (h.compression == bitfields || h.compression == alphaBitfields) {
            // Masks follow a 40-byte header, or sit inside a longer one.
            const std::size_t at = 14 + 40;
            // A header of 56 bytes or more has room for the alpha mask after the three colour
            // masks, and alphaBitfields stores it in any case. Otherwise the alpha mask stays 0
            // and the image is opaque.
            const int count = h.compression == alphaBitfields || h.headerSize >= 56 ? 4 : 3;
            if (d.size() < at + 4 * count) return nullptr;
            for (int i = 0; i < count; ++i) h.masks[i] = readLE32(d.data() + at + 4 * i);
        }
        if (h.headerSize >= 124) {
            const std::uint32_t csType = readLE32(hd + 56);
            // The profile's offset counts from the information header, 14 bytes into the file. The
            // 64-bit sum keeps a huge offset or size from wrapping past the bounds check below.
            const std::uint64_t profileAt = std::uint64_t{14} + readLE32(hd + 112);
            const std::uint32_t profileSize = readLE32(hd + 116);
            if (csType == 0x4D424544 /* MBED */ && profileSize > 0 && profileAt + profileSize <= d.size())
                info.icc.assign(d.begin() + profileAt, d.begin() + profileAt + profileSize);
        }
    } else {
        return nullptr;
    }
    switch (h.compression) {
        case rgb:
            // Uncompressed pixels get fixed masks, so decode can treat them like bit fields.
            // 16-bit pixels have 5 bits per colour, and the top byte of 32-bit ones is ignored
            // because the alpha mask is 0.
            if (h.bitsPerPixel == 16) h.masks = {0x7C00, 0x03E0, 0x001F, 0};
            if (h.bitsPerPixel == 24 || h.bitsPerPixel == 32) h.masks = {0xFF0000, 0xFF00, 0xFF, 0};
            break;
        case rle8: if (h.bitsPerPixel != 8) return nullptr; break;
        case rle4: if (h.bitsPerPixel != 4) return nullptr; break;
        case bitfields:
        case alphaBitfields:
            if (h.bitsPerPixel != 16 && h.bitsPerPixel != 32) return nullptr;
            break;
        default: return nullptr;
    }
    const int bpp = h.bitsPerPixel;
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
    // Excluding INT32_MIN keeps the magnitude of the height within a signed 32-bit value.
    if (h.width < 1 || h.height == 0 || h.height == INT32_MIN) return nullptr;
    if (bpp <= 8) {
        // A count of 0 or one beyond what the depth can index means a full palette: at 8 bits per
        // pixel, both 0 and 300 give 256.
        const std::size_t count = colorsUsed && colorsUsed <= (1u << bpp) ? colorsUsed : (1u << bpp);
        const std::size_t at = 14 + std::size_t{h.headerSize} +
                               (h.compression == bitfields || h.compression == alphaBitfields
                                    ? (h.headerSize == 40 ? 12 : 0)
                                    : 0);
        // A palette cut off by the end of the file keeps the entries that are complete; decoding
        // maps indexes beyond them to the last one.
        for (std::size_t i = 0; i < count && at + (i + 1) * paletteEntrySize <= d.size(); ++i) {
            const std::uint8_t* e = d.data() + at + i * paletteEntrySize;
            // The file stores blue, green, red; the palette holds red, green, blue.
            h.palette.push_back({e[2], e[1], e[0]});
        }
        if (h.palette.empty()) return nullptr;
        info.isIndexed = true;
    }
    info.width = static_cast<std::uint32_t>(h.width);
    info.height = static_cast<std::uint32_t>(h.height < 0 ? -h.height : h.height);
    info.depth = 8;
    info.model = ColorModel::rgb;
    info.hasAlpha = h.masks[3] != 0;
    return std::make_unique<BmpContainer>(d, std::move(h), std::move(info));
}

Bitmap BmpContainer::decode(std::size_t, const DecodeLimits& limits) const {
    limits.check(info_.width, info_.height);
    const bool alpha = info_.hasAlpha;
    Bitmap bitmap(info_.width, info_.height, SampleType::uint8, ColorModel::rgb,
                  alpha ? AlphaMode::straight : AlphaMode::none);
    // A new bitmap's memory is uninitialised. Clearing it makes pixels that a short file lacks, or
    // that RLE data skips, black, and transparent where there is alpha.
    for (std::uint32_t y = 0; y < bitmap.height(); ++y) std::memset(bitmap.row(y), 0, bitmap.rowBytes());
    if (header_.compression == rle4 || header_.compression == rle8) {
        decodeRle(bitmap);
        return bitmap;
    }
    const int bpp = header_.bitsPerPixel;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits make (120 + 31) / 32 * 4 = 16
    // bytes.
    const std::uint64_t rowSize = (std::uint64_t{info_.width} * bpp + 31) / 32 * 4;
    const int n = bitmap.components();
    const bool topDown = header_.height < 0;
    for (std::uint32_t r = 0; r < info_.height; ++r) {
        const std::uint64_t start = header_.pixelOffset + rowSize * r;
        // A truncated file ends the loop here, and the rows read so far are kept.
        if (start >= bytes_.size()) break;
        const std::uint8_t* in = bytes_.data() + start;
        const std::uint64_t available = std::min<std::uint64_t>(rowSize, bytes_.size() - start);
        std::uint8_t* out = bitmap.row(topDown ? r : info_.height - 1 - r);
        for (std::uint32_t x = 0; x < info_.width; ++x) {
            const std::uint64_t bit = std::uint64_t{x} * bpp;
            // Stops before a pixel whose last byte lies beyond the data, which keeps the reads
            // below in bounds.
            if ((bit + bpp + 7) / 8 > available) break;
            std::uint8_t* px = out + std::size_t{x} * n;
            if (bpp <= 8) {
                // The leftmost pixel is in the high bits: at 4 bits per pixel, x = 0 shifts by 4
                // and x = 1 by 0.
                const unsigned shift = 8 - bpp - static_cast<unsigned>(bit % 8);
                const unsigned index = (in[bit / 8] >> shift) & ((1u << bpp) - 1);
                const auto& c = header_.palette[std::min<std::size_t>(index, header_.palette.size() - 1)];
                std::memcpy(px, c.data(), 3);
                continue;
            }
            const std::uint8_t* p = in + bit / 8;
            // All depths are assembled as little-endian, so the first byte of a 24-bit pixel lands
            // in the low bits, where the default masks expect blue.
            const std::uint32_t pixel = bpp == 16   ? readLE16(p)
                                        : bpp == 24 ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                                          std::uint32_t{p[2]} << 16
                                                    : readLE32(p);
            px[0] = extract(pixel, header_.masks[0]);
            px[1] = extract(pixel, header_.masks[1]);
            px[2] = extract(pixel, header_.masks[2]);
            if (alpha) px[3] = extract(pixel, header_.masks[3]);
        }
    }
    return bitmap;
}

// Reads byte pairs: a nonzero count repeats a value, while a zero count makes the second byte an
// end of line (0), end of bitmap (1), move (2) or the length of a literal run (3 and up). Pixels
// are written 3 bytes wide, which holds because openBmp leaves the alpha mask at 0 for RLE files.
void BmpContainer::decodeRle(Bitmap& bitmap) const {
    const bool four = header_.compression == rle4;
    const std::uint32_t w = info_.width;
    const std::uint32_t h = info_.height;
    std::uint32_t x = 0;
    std::uint32_t row = 0;  // counted from the bottom
    std::size_t p = header_.pixelOffset;
    // Pixels outside the image are dropped but still advance x, so a literal run that is too long
    // does not spill into the next row.
    const auto put = [&](unsigned index) {
        if (x < w && row < h) {
            const auto& c = header_.palette[std::min<std::size_t>(index, header_.palette.size() - 1)];
            std::memcpy(bitmap.row(h - 1 - row) + std::size_t{x} * 3, c.data(), 3);
        }
        ++x;
    };
    while (p + 1 < bytes_.size() && row < h) {
        const std::uint8_t count = bytes_[p];
        const std::uint8_t value = bytes_[p + 1];
        p += 2;
        if (count > 0) {
            // In RLE4 the two halves of the value alternate, high half first: count 5 with value
            // 0x12 gives 1, 2, 1, 2, 1.
            for (unsigned i = 0; i < count && x < w; ++i) put(four ? (i % 2 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (p + 1 >= bytes_.size()) break;
            // Moves right and up without drawing, so the skipped pixels keep the cleared black.
            x += bytes_[p];
            row += bytes_[p + 1];
            p += 2;
        } else {
            // RLE4 packs two pixels into a byte, so 5 literal pixels use 3 bytes.
            const std::size_t bytesUsed = four ? (value + 1u) / 2 : value;
            if (p + bytesUsed > bytes_.size()) break;
            for (unsigned i = 0; i < value; ++i)
                put(four ? (i % 2 ? bytes_[p + i / 2] & 0x0F : bytes_[p + i / 2] >> 4) : bytes_[p + i]);
            // Literal runs are padded to an even length: after 3 bytes used, p advances by 4 to
            // the next pair.
            p += (bytesUsed + 1) & ~std::size_t{1};
        }
    }
}

// Checks just the two letters and the length of the file header; openBmp judges the rest.
std::string_view sniffBmp(std::span<const std::uint8_t> d) {
    return d.size() >= 14 && d[0] == 'B' && d[1] == 'M' ? imagetype::bmp : std::string_view{};
}

}  // namespace

const ImageCodec bmpCodec{.sniff = sniffBmp, .open = openBmp};

}  // namespace tamarindle::image
