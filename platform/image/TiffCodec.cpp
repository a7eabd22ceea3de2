// TIFF through libtiff, read from memory. Every directory is a frame. The
// common layouts (grey either way round, RGB or CMYK, samples of 1 to 16
// bits or float, with one alpha sample, in one plane or one plane per
// sample) are read at their own depth, and 32-bit whole numbers at 16 bits;
// anything else goes through libtiff's RGBA reader at 8 bits.
#include "platform/image/ImageCodec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tamarindle::image {

namespace {

constexpr std::size_t maxProfileBytes = 64u << 20;

struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    toff_t offset = 0;
};

tmsize_t readProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* m = static_cast<MemoryFile*>(h);
    if (size < 0 || m->offset >= m->bytes.size()) return 0;
    const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), m->bytes.size() - m->offset);
    std::memcpy(buffer, m->bytes.data() + m->offset, n);
    m->offset += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<MemoryFile*>(h);
    std::uint64_t base = whence == SEEK_CUR ? m->offset : whence == SEEK_END ? m->bytes.size() : 0;
    m->offset = base + offset;
    return m->offset;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int mapProc(thandle_t h, void** base, toff_t* size) {
    auto* m = static_cast<MemoryFile*>(h);
    *base = const_cast<std::uint8_t*>(m->bytes.data());
    *size = m->bytes.size();
    return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// An open TIFF over the bytes; libtiff's messages go nowhere.
struct TiffReader {
    MemoryFile file;
    TiffHandle tiff;

    explicit TiffReader(std::span<const std::uint8_t> bytes) : file{bytes, 0} {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; },
                                           nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options,
                                             [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
        tiff.reset(TIFFClientOpenExt("memory", "rm", &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                                     mapProc, unmapProc, options));
        TIFFOpenOptionsFree(options);
    }
};

struct Layout {
    bool native = false;  // read at its own depth; else through the RGBA reader
    SampleType type = SampleType::uint8;
    ColorModel model = ColorModel::rgb;
    AlphaMode alpha = AlphaMode::none;
    int samples = 3;
    int bits = 8;           // per stored sample
    bool inverted = false;  // grey with 0 as white
    bool storedAlpha = false;
    bool separatePlanes = false;  // one plane per sample
};

// Samples of other sizes than 8 and 16 bits are packed: read into 8 bits
// up to 7, into 16 from 9 to 15.
bool isPacked(int bits) { return bits >= 1 && bits <= 15 && bits != 8; }

bool isDefinedPhotometric(std::uint16_t photometric) {
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_PALETTE:
        case PHOTOMETRIC_MASK:
        case PHOTOMETRIC_SEPARATED:
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB:
        case PHOTOMETRIC_CFA:
        case PHOTOMETRIC_LOGL:
        case PHOTOMETRIC_LOGLUV: return true;
        default: return false;
    }
}

// A transparency mask is a bilevel picture like any other, 0 black; a pixel
// mode TIFF does not define is read by its sample count, grey or RGB with an
// optional alpha, as other readers do.
std::uint16_t readablePhotometric(std::uint16_t photometric, std::uint16_t samples) {
    if (photometric == PHOTOMETRIC_MASK) return PHOTOMETRIC_MINISBLACK;
    if (isDefinedPhotometric(photometric) || samples < 1 || samples > 4) return photometric;
    return samples <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
}

Layout layoutOf(TIFF* t) {
    std::uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_RGB, planar = PLANARCONFIG_CONTIG,
                  format = SAMPLEFORMAT_UINT, inkset = INKSET_CMYK, extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkset);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    photometric = readablePhotometric(photometric, samples);
    Layout l;
    l.samples = samples;
    int colours = 0;
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) {
        l.model = ColorModel::grey;
        l.inverted = photometric == PHOTOMETRIC_MINISWHITE;
        colours = 1;
    } else if (photometric == PHOTOMETRIC_RGB) {
        l.model = ColorModel::rgb;
        colours = 3;
    } else if (photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK) {
        l.model = ColorModel::cmyk;
        colours = 4;
    }
    const bool wholeNumbers = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT;
    const bool typeOk = (format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16 || isPacked(bits))) ||
                        (wholeNumbers && bits == 32) ||
                        (format == SAMPLEFORMAT_IEEEFP && bits == 32 && !l.inverted);
    const bool planesOk = planar == PLANARCONFIG_CONTIG || planar == PLANARCONFIG_SEPARATE;
    if (colours == 0 || !typeOk || !planesOk || samples < colours || samples > colours + 1) {
        l.native = false;
        l.model = ColorModel::rgb;
        l.alpha = AlphaMode::premultiplied;
        l.storedAlpha = extraCount > 0;
        l.samples = 4;
        l.inverted = false;
        return l;
    }
    l.native = true;
    l.bits = bits;
    l.type = bits <= 8 ? SampleType::uint8 : format == SAMPLEFORMAT_IEEEFP ? SampleType::float32 : SampleType::uint16;
    l.separatePlanes = planar == PLANARCONFIG_SEPARATE && samples > 1;
    l.storedAlpha = samples == colours + 1;
    if (l.storedAlpha)
        l.alpha = extraCount >= 1 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA ? AlphaMode::premultiplied
                                                                                 : AlphaMode::straight;
    return l;
}

// The layout of one plane of a file stored one plane per sample; the
// layout itself otherwise.
Layout planeLayout(const Layout& l) {
    if (!l.separatePlanes) return l;
    Layout plane = l;
    plane.samples = 1;
    plane.inverted = false;
    return plane;
}

// Bytes a row of `pixels` pixels of one plane takes as stored: each row
// starts on a byte.
std::uint64_t storedRowBytes(const Layout& l, std::uint32_t pixels) {
    const Layout plane = planeLayout(l);
    return (std::uint64_t{pixels} * static_cast<std::uint64_t>(plane.samples) * static_cast<std::uint64_t>(plane.bits) +
            7) / 8;
}

// Reading a packed sample takes up to three bytes from where it starts.
constexpr std::size_t packedSlack = 3;

// Grey with 0 as white, the first sample of each pixel, turned round.
void turnGreyRound(const Layout& l, std::uint8_t* row, std::uint32_t pixels) {
    const std::size_t count = std::size_t{pixels} * static_cast<std::size_t>(l.samples);
    for (std::size_t i = 0; i < count; i += static_cast<std::size_t>(l.samples)) {
        if (l.type == SampleType::uint8) row[i] = static_cast<std::uint8_t>(255 - row[i]);
        else reinterpret_cast<std::uint16_t*>(row)[i] = static_cast<std::uint16_t>(65535 - reinterpret_cast<std::uint16_t*>(row)[i]);
    }
}

// One stored row (or a tile's part of one) as the bitmap holds it: packed
// samples stretched to 8 or 16 bits, 32-bit whole numbers scaled to 16 bits,
// grey with 0 as white turned round. The samples of a signed 32-bit file are
// read as their bits stand, as ImageMagick, which writes most of these,
// reads them back: its "signed" files hold its unsigned samples unchanged.
void convertRow(const Layout& l, const std::uint8_t* in, std::uint32_t pixels, std::uint8_t* out) {
    const std::size_t count = std::size_t{pixels} * static_cast<std::size_t>(l.samples);
    if (l.bits == 32 && l.type == SampleType::uint16) {
        auto* o = reinterpret_cast<std::uint16_t*>(out);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t v = 0;
            std::memcpy(&v, in + i * 4, 4);
            o[i] = static_cast<std::uint16_t>((std::uint64_t{v} + 32'768) / 65'537);
        }
    } else if (isPacked(l.bits)) {
        const std::uint32_t max = (1u << l.bits) - 1;
        const std::uint32_t full = l.type == SampleType::uint8 ? 255 : 65535;
        std::uint64_t bit = 0;
        for (std::size_t i = 0; i < count; ++i, bit += static_cast<std::uint64_t>(l.bits)) {
            const std::uint8_t* p = in + bit / 8;
            const std::uint32_t window = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
            const std::uint32_t v = (window >> (24 - l.bits - static_cast<int>(bit % 8))) & max;
            const std::uint32_t stretched = (v * full + max / 2) / max;
            if (l.type == SampleType::uint8) out[i] = static_cast<std::uint8_t>(stretched);
            else reinterpret_cast<std::uint16_t*>(out)[i] = static_cast<std::uint16_t>(stretched);
        }
    } else {
        std::memcpy(out, in, count * static_cast<std::size_t>(l.bits / 8));
    }
    if (l.inverted) turnGreyRound(l, out, pixels);
}

// Bytes a sample takes in the bitmap.
std::size_t sampleBytes(const Layout& l) {
    return l.type == SampleType::uint8 ? 1 : l.type == SampleType::uint16 ? 2 : 4;
}

// One plane's row, converted, put in its place among the samples of `out`.
void scatterPlane(const Layout& l, const std::uint8_t* plane, std::uint32_t pixels, int sample, std::uint8_t* out) {
    const std::size_t size = sampleBytes(l);
    const std::size_t stride = size * static_cast<std::size_t>(l.samples);
    out += size * static_cast<std::size_t>(sample);
    for (std::uint32_t x = 0; x < pixels; ++x) std::memcpy(out + x * stride, plane + x * size, size);
}

// Whether a strip or tile of the current directory lies past the end of
// the file: the file ends before its pixel data do.
bool dataEndEarly(TIFF* t, std::uint64_t fileSize) {
    const std::uint32_t count = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    for (std::uint32_t i = 0; i < count && i < (1u << 20); ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(t, i);
        const std::uint64_t length = TIFFGetStrileByteCount(t, i);
        if (offset > fileSize || length > fileSize - offset) return true;
    }
    return false;
}

class TiffContainer final : public ImageContainer {
public:
    TiffContainer(std::span<const std::uint8_t> bytes, std::vector<FrameInfo> frames)
        : bytes_(bytes), frames_(std::move(frames)) {}
    std::size_t frameCount() const override { return frames_.size(); }
    const FrameInfo& frame(std::size_t index) const override { return frames_[index]; }
    Bitmap decode(std::size_t index, const DecodeLimits& limits) const override;

private:
    std::span<const std::uint8_t> bytes_;
    std::vector<FrameInfo> frames_;
};

Bitmap TiffContainer::decode(std::size_t index, const DecodeLimits& limits) const {
    TiffReader reader(bytes_);
    TIFF* t = reader.tiff.get();
    if (!t || !TIFFSetDirectory(t, static_cast<tdir_t>(index)))
        throw ImageError(ImageError::Reason::undecodable, "unreadable TIFF directory");
    std::uint32_t width = 0, height = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    limits.check(width, height);
    // A tile is decoded whole, whatever the image's size: one larger than any
    // frame we accept would take that memory for a file of a few bytes.
    std::uint32_t tileWidth = 0, tileHeight = 0;
    if (TIFFIsTiled(t)) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight);
        if (tileWidth > 0 && tileHeight > 0) limits.check(tileWidth, tileHeight);
    }
    const Layout l = layoutOf(t);
    Bitmap bitmap(width, height, l.type, l.model, l.alpha);
    const auto fail = [&] {
        if (dataEndEarly(t, bytes_.size())) return ImageError(ImageError::Reason::incomplete, "TIFF data end early");
        return ImageError(ImageError::Reason::undecodable, "undecodable TIFF data");
    };
    if (!l.native) {
        // libtiff's RGBA reader, asked for the stored orientation so that the
        // source applies it once like for every other format; rows then come
        // top first, R, G, B, A in memory, alpha premultiplied.
        std::uint16_t photometric = 0, samples = 1;
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) &&
            readablePhotometric(photometric, samples) != photometric)
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, readablePhotometric(photometric, samples));
        TIFFRGBAImage image{};
        char message[1024] = {};
        if (!TIFFRGBAImageOK(t, message) || !TIFFRGBAImageBegin(&image, t, 0, message)) throw fail();
        image.req_orientation = image.orientation;
        const bool ok = TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(bitmap.data()), width, height);
        TIFFRGBAImageEnd(&image);
        if (!ok) throw fail();
        return bitmap;
    }
    // One plane per sample is read a plane at a time, each sample then put
    // in its place; grey with 0 as white is turned round once all are in.
    const Layout plane = planeLayout(l);
    const int planes = l.separatePlanes ? l.samples : 1;
    const std::size_t bpp = bitmap.bytesPerPixel();
    std::vector<std::uint8_t> converted(l.separatePlanes ? std::size_t{std::max(width, tileWidth)} * sampleBytes(l) : 0);
    const auto place = [&](const std::uint8_t* stored, std::uint32_t pixels, int sample, std::uint8_t* out) {
        if (!l.separatePlanes) return convertRow(l, stored, pixels, out);
        convertRow(plane, stored, pixels, converted.data());
        scatterPlane(l, converted.data(), pixels, sample, out);
    };
    if (TIFFIsTiled(t)) {
        const tmsize_t tileSize = TIFFTileSize(t);
        const std::uint64_t tileRowBytes = storedRowBytes(l, tileWidth);
        if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0 ||
            static_cast<std::uint64_t>(tileSize) < tileRowBytes * tileHeight)
            throw fail();
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSize) + packedSlack);
        for (std::uint32_t ty = 0; ty < height; ty += tileHeight) {
            for (std::uint32_t tx = 0; tx < width; tx += tileWidth) {
                for (int s = 0; s < planes; ++s) {
                    if (TIFFReadTile(t, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(s)) < 0) throw fail();
                    const std::uint32_t w = std::min(tileWidth, width - tx);
                    const std::uint32_t h = std::min(tileHeight, height - ty);
                    for (std::uint32_t r = 0; r < h; ++r)
                        place(tile.data() + r * tileRowBytes, w, s, bitmap.row(ty + r) + std::size_t{tx} * bpp);
                }
            }
        }
    } else {
        const std::uint64_t rowBytes = storedRowBytes(l, width);
        if (static_cast<std::uint64_t>(TIFFScanlineSize64(t)) != rowBytes) throw fail();
        std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes) + packedSlack);
        for (int s = 0; s < planes; ++s) {
            for (std::uint32_t y = 0; y < height; ++y) {
                if (TIFFReadScanline(t, row.data(), y, static_cast<std::uint16_t>(s)) < 0) throw fail();
                place(row.data(), width, s, bitmap.row(y));
            }
        }
    }
    if (l.separatePlanes && l.inverted)
        for (std::uint32_t y = 0; y < height; ++y) turnGreyRound(l, bitmap.row(y), width);
    return bitmap;
}

std::unique_ptr<ImageContainer> openTiff(std::span<const std::uint8_t> d, std::string_view) {
    TiffReader reader(d);
    TIFF* t = reader.tiff.get();
    if (!t) return nullptr;
    std::vector<FrameInfo> frames;
    // Directories may all point at one large profile; copy a bounded amount.
    std::size_t profileBytes = 0;
    do {
        FrameInfo info;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &info.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &info.height);
        const Layout l = layoutOf(t);
        std::uint16_t bits = 8, photometric = 0, orientation = 0, unit = RESUNIT_INCH, compression = 1;
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
        info.depth = l.native ? bits : 8;
        info.model = l.native ? l.model : photometric == PHOTOMETRIC_SEPARATED ? ColorModel::cmyk : ColorModel::rgb;
        info.hasAlpha = l.storedAlpha;
        info.isFloat = l.type == SampleType::float32;
        info.isIndexed = photometric == PHOTOMETRIC_PALETTE;
        info.orientation = TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation) ? orientation : 1;
        float x = 0, y = 0;
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) &&
            unit != RESUNIT_NONE) {
            const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
            info.dpiX = x * scale;
            info.dpiY = y * scale;
        }
        std::uint32_t iccSize = 0;
        void* icc = nullptr;
        if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && (profileBytes += iccSize) <= maxProfileBytes)
            info.icc.assign(static_cast<std::uint8_t*>(icc), static_cast<std::uint8_t*>(icc) + iccSize);
        if (frames.empty()) info.metadata.tiffFile = d;
        info.formatProperties[property::tiffDictionary][property::tiffCompression] = compression;
        frames.push_back(std::move(info));
    } while (frames.size() < 10'000 && TIFFReadDirectory(t));
    if (frames.empty() || frames[0].width == 0 || frames[0].height == 0) return nullptr;
    return std::make_unique<TiffContainer>(d, std::move(frames));
}

std::string_view sniffTiff(std::span<const std::uint8_t> d) {
    if (d.size() < 4) return {};
    const bool little = d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0;
    const bool big = d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43);
    return little || big ? imagetype::tiff : std::string_view{};
}

}  // namespace

const ImageCodec tiffCodec{.sniff = sniffTiff,
                           .open = openTiff,
                           .writerType = imagetype::tiff,
                           .write = writeTiff,
                           .writeMany = writeTiffPages};

}  // namespace tamarindle::image
