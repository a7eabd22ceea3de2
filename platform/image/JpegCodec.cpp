// JPEG through libjpeg-turbo. The container is read by walking the marker
// segments ourselves (dimensions, EXIF, XMP, ICC, IPTC, the Adobe and MPF
// markers), so opening a file decodes nothing.
#include "platform/image/ByteReader.h"
#include "platform/image/Completeness.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/JpegMarkers.h"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <map>
#include <string_view>

#include <exiv2/jpgimage.hpp>

namespace tamarindle::image {

namespace {

// The most scans a file may have; libjpeg decodes the whole picture again
// for every scan of a progressive file.
constexpr int maxScans = 500;

constexpr std::string_view exifPrefix{"Exif\0\0", 6};
constexpr std::string_view xmpPrefix{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view iccPrefix{"ICC_PROFILE\0", 12};
constexpr std::string_view photoshopPrefix{"Photoshop 3.0\0", 14};
constexpr std::string_view mpfPrefix{"MPF\0", 4};
constexpr std::string_view appleGainMapType = "urn:com:apple:photo:2020:aux:hdrgainmap";
constexpr std::string_view isoGainMapNamespace = "http://ns.adobe.com/hdr-gain-map/1.0/";

bool startsWith(std::span<const std::uint8_t> payload, std::string_view prefix) {
    return payload.size() >= prefix.size() && std::memcmp(payload.data(), prefix.data(), prefix.size()) == 0;
}

bool contains(std::span<const std::uint8_t> bytes, std::string_view needle) {
    return memmem(bytes.data(), bytes.size(), needle.data(), needle.size()) != nullptr;
}

bool isStartOfFrame(std::uint8_t m) {
    return (m >= 0xC0 && m <= 0xCF) && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

class JpegContainer final : public ImageContainer {
public:
    JpegContainer(std::span<const std::uint8_t> bytes, FrameInfo info)
        : renumbered_(jpegWithRestartsInSequence(bytes)), bytes_(renumbered_ ? *renumbered_ : bytes),
          info_(std::move(info)) {}
    std::size_t frameCount() const override { return 1; }
    const FrameInfo& frame(std::size_t) const override { return info_; }
    Bitmap decode(std::size_t index, const DecodeLimits& limits) const override { return decodeReduced(index, 0, limits); }
    Bitmap decodeReduced(std::size_t index, std::uint32_t minimumLongerSide, const DecodeLimits& limits) const override;
    void decodeInBands(std::size_t index, const DecodeLimits& limits, const BandSink& sink) const override;

private:
    // A copy with its restart markers in sequence, decoded in place of the
    // file, when they are not.
    std::optional<std::vector<std::uint8_t>> renumbered_;
    std::span<const std::uint8_t> bytes_;
    FrameInfo info_;
};

std::unique_ptr<ImageContainer> openJpeg(std::span<const std::uint8_t> d, std::string_view) {
    FrameInfo info;
    info.formatProperties[property::jfifDictionary] = ImageProperties::object();
    std::map<int, std::string> iccChunks;
    bool sawFrame = false;
    bool sawMPF = false;
    std::size_t mpfEnd = 0;
    std::size_t p = 2;
    const std::size_t n = d.size();
    while (p + 4 <= n) {
        const std::optional<std::size_t> next = nextJpegMarker(d, p);
        if (!next || *next + 4 > n) break;
        p = *next;
        const std::uint8_t marker = d[p + 1];
        p += 2;
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xDA) break;
        const std::size_t length = readBE16(d.data() + p);
        if (length < 2 || p + length > n) break;
        const std::span<const std::uint8_t> payload = d.subspan(p + 2, length - 2);
        p += length;
        if (isStartOfFrame(marker)) {
            if (payload.size() < 6) return nullptr;
            info.depth = payload[0];
            info.height = readBE16(payload.data() + 1);
            info.width = readBE16(payload.data() + 3);
            const int components = payload[5];
            if (components == 1) info.model = ColorModel::grey;
            else if (components == 3) info.model = ColorModel::rgb;
            else if (components == 4) info.model = ColorModel::cmyk;
            else return nullptr;
            const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            info.formatProperties[property::jfifDictionary]["IsProgressive"] = progressive;
            sawFrame = true;
        } else if (marker == 0xE0 && startsWith(payload, {"JFIF\0", 5}) && payload.size() >= 12) {
            const int units = payload[7];
            const double x = readBE16(payload.data() + 8);
            const double y = readBE16(payload.data() + 10);
            auto& jfif = info.formatProperties[property::jfifDictionary];
            jfif["DensityUnit"] = units;
            jfif["XDensity"] = x;
            jfif["YDensity"] = y;
            if ((units == 1 || units == 2) && x > 0 && y > 0) {
                const double scale = units == 2 ? 2.54 : 1.0;
                info.dpiX = x * scale;
                info.dpiY = y * scale;
            }
        } else if (marker == 0xE1 && startsWith(payload, exifPrefix) && info.metadata.exif.empty()) {
            info.metadata.exif.assign(reinterpret_cast<const char*>(payload.data()) + exifPrefix.size(),
                                      payload.size() - exifPrefix.size());
        } else if (marker == 0xE1 && startsWith(payload, xmpPrefix) && info.metadata.xmp.empty()) {
            info.metadata.xmp.assign(reinterpret_cast<const char*>(payload.data()) + xmpPrefix.size(),
                                     payload.size() - xmpPrefix.size());
        } else if (marker == 0xE2 && startsWith(payload, iccPrefix) && payload.size() > iccPrefix.size() + 2) {
            const int sequence = payload[iccPrefix.size()];
            iccChunks.emplace(sequence, std::string(reinterpret_cast<const char*>(payload.data()) + iccPrefix.size() + 2,
                                                    payload.size() - iccPrefix.size() - 2));
        } else if (marker == 0xE2 && startsWith(payload, mpfPrefix)) {
            sawMPF = true;
            mpfEnd = p;
        } else if (marker == 0xED && startsWith(payload, photoshopPrefix) && info.metadata.iptc.empty()) {
            const Exiv2::byte* record = nullptr;
            uint32_t headerSize = 0;
            uint32_t dataSize = 0;
            const auto* irb = reinterpret_cast<const Exiv2::byte*>(payload.data()) + photoshopPrefix.size();
            const long irbSize = static_cast<long>(payload.size() - photoshopPrefix.size());
            try {
                if (Exiv2::Photoshop::locateIptcIrb(irb, irbSize, &record, &headerSize, &dataSize) == 0 && record &&
                    record + headerSize + dataSize <= irb + irbSize)
                    info.metadata.iptc.assign(reinterpret_cast<const char*>(record + headerSize), dataSize);
            } catch (...) {
            }
        }
    }
    if (!sawFrame || info.width == 0 || info.height == 0) return nullptr;
    int scans = 0;
    walkJpegMarkers(d, [&](const JpegPiece& piece) { scans += piece.marker == 0xDA; });
    if (scans > maxScans) return nullptr;
    for (const auto& [sequence, chunk] : iccChunks) info.icc.insert(info.icc.end(), chunk.begin(), chunk.end());
    // A gain map travels as a second image listed in the MPF index, marked
    // either as Apple's HDR gain map or with the ISO (Adobe) gain-map
    // namespace in the XMP of the primary or of that image.
    if (sawMPF) {
        const auto rest = d.subspan(mpfEnd);
        info.hasGainMap = info.metadata.xmp.find(isoGainMapNamespace) != std::string::npos ||
                          contains(rest, appleGainMapType) || contains(rest, isoGainMapNamespace);
    }
    return std::make_unique<JpegContainer>(d, std::move(info));
}

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // The first warning that means coded data are missing or could not be
    // decoded, in libjpeg's words; libjpeg fills what it lost with grey.
    char lostData[JMSG_LENGTH_MAX];
    // libjpeg's words when the data ended before the end marker. That loses
    // nothing when the decoder had all it needed by then (a file missing
    // only its end marker), which is judged once decoding is done.
    char endedEarly[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings that coded data are missing or cannot be decoded are kept: a
// segment or scan that ends before its blocks do or goes on after them,
// codes that decode to nothing, restart markers that are not where they
// should be (those out of sequence have been renumbered before decoding, so
// one still missing means a segment is). The rest leave the data whole: stray
// bytes before any other marker, an unknown JFIF revision or Adobe transform
// code, a bad ICC marker, scan parameters the decoder copes with.
void onMessage(j_common_ptr cinfo, int level) {
    if (level != -1) return;
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    switch (error->pub.msg_code) {
        case JWRN_JPEG_EOF:
            if (error->endedEarly[0] == '\0') error->pub.format_message(cinfo, error->endedEarly);
            break;
        case JWRN_EXTRANEOUS_DATA:
            // Bytes left over before a restart marker: the segment held data
            // that are not its own, the rest of one that lost its start.
            if (const int marker = error->pub.msg_parm.i[1]; marker < 0xD0 || marker > 0xD7) break;
            [[fallthrough]];
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
            if (error->lostData[0] == '\0') error->pub.format_message(cinfo, error->lostData);
            break;
        default: break;
    }
}

// Progressive files with thousands of tiny scans decode for minutes; no real
// encoder writes more than a few dozen. Such a file is refused before it is
// decoded (see openJpeg); this stops one whose scans the walk did not see.
void onProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > maxScans) std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager error{};
    jpeg_progress_mgr progress{};
    // Whether the scans read coded every coefficient in full; taken before
    // libjpeg lets go of what it knows of them, when decoding finishes.
    bool everyCoefficientCoded = true;
};

// Whether the scans read set every coefficient of every component to its
// last bit; always so for a file that is not progressive, whose blocks each
// come whole in one scan.
bool everyCoefficientCoded(const Decompressor& j) {
    if (!j.cinfo.progressive_mode || !j.cinfo.coef_bits) return true;
    for (int c = 0; c < j.cinfo.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (j.cinfo.coef_bits[c][k] != 0) return false;
    return true;
}


// The libjpeg calls, kept in functions that own no C++ objects so that a
// longjmp out of them skips no destructor.
bool readHeader(Decompressor& j, const std::uint8_t* data, std::size_t size) {
    if (setjmp(j.error.jump)) return false;
    jpeg_mem_src(&j.cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&j.cinfo, TRUE) != JPEG_HEADER_OK) return false;
    switch (j.cinfo.num_components) {
        case 1: j.cinfo.out_color_space = JCS_GRAYSCALE; break;
        case 3: j.cinfo.out_color_space = JCS_RGB; break;
        case 4: j.cinfo.out_color_space = JCS_CMYK; break;
        default: return false;
    }
    return true;
}

// The output size at the chosen scale, before any pixel is decoded.
bool scaledSize(Decompressor& j, unsigned denominator) {
    if (setjmp(j.error.jump)) return false;
    j.cinfo.scale_num = 1;
    j.cinfo.scale_denom = denominator;
    jpeg_calc_output_dimensions(&j.cinfo);
    return true;
}

bool readPixels(Decompressor& j, std::uint8_t* pixels, std::size_t rowBytes, std::uint32_t height) {
    if (setjmp(j.error.jump)) return false;
    jpeg_start_decompress(&j.cinfo);
    if (j.cinfo.output_height != height ||
        static_cast<std::size_t>(j.cinfo.output_width) * j.cinfo.output_components != rowBytes)
        return false;
    JSAMPROW rows[16];
    while (j.cinfo.output_scanline < j.cinfo.output_height) {
        const JDIMENSION first = j.cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, j.cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + std::size_t{first + i} * rowBytes;
        jpeg_read_scanlines(&j.cinfo, rows, count);
    }
    j.everyCoefficientCoded = everyCoefficientCoded(j);
    jpeg_finish_decompress(&j.cinfo);
    return true;
}

bool startDecoding(Decompressor& j) {
    if (setjmp(j.error.jump)) return false;
    jpeg_start_decompress(&j.cinfo);
    return true;
}

// Decodes the next rows into the first rows of `band` and says how many.
bool readBand(Decompressor& j, Bitmap& band, std::uint32_t& rows) {
    if (setjmp(j.error.jump)) return false;
    JSAMPROW pointers[16];
    rows = 0;
    while (rows < band.height() && j.cinfo.output_scanline < j.cinfo.output_height) {
        const JDIMENSION count = std::min<JDIMENSION>(16, band.height() - rows);
        for (JDIMENSION i = 0; i < count; ++i) pointers[i] = band.row(rows + i);
        const JDIMENSION read = jpeg_read_scanlines(&j.cinfo, pointers, count);
        if (read == 0) break;
        rows += read;
    }
    return true;
}

bool finishDecoding(Decompressor& j) {
    if (setjmp(j.error.jump)) return false;
    j.everyCoefficientCoded = everyCoefficientCoded(j);
    jpeg_finish_decompress(&j.cinfo);
    return true;
}

// The libjpeg handle's error, warning and progress handlers, and the file's
// header read and checked against the limits. Destroy the handle when done.
void startDecompressor(Decompressor& j, std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    j.cinfo.err = jpeg_std_error(&j.error.pub);
    j.error.pub.error_exit = onError;
    j.error.pub.emit_message = onMessage;
    j.progress.progress_monitor = onProgress;
    jpeg_create_decompress(&j.cinfo);
    j.cinfo.progress = &j.progress;
    if (!readHeader(j, bytes.data(), bytes.size()))
        throw ImageError(ImageError::Reason::undecodable, "unreadable JPEG header");
    limits.check(j.cinfo.image_width, j.cinfo.image_height);
}

// Once decoding is done: throws when libjpeg had to fill data, with its
// words for it: the data ran into the file's end (which loses nothing when
// the decoder had all it needed by then), or data are lost where the file
// goes on.
void requireNoDataFilled(const Decompressor& j) {
    const bool ended = j.error.endedEarly[0] != '\0';
    const bool lost = j.error.lostData[0] != '\0';
    if (ended && (lost || !j.everyCoefficientCoded))
        throw ImageError(ImageError::Reason::incomplete, "incomplete JPEG data",
                         lost ? j.error.lostData : j.error.endedEarly);
    if (lost) throw ImageError(ImageError::Reason::missingData, "JPEG data missing", j.error.lostData);
}

struct Destroy {
    Decompressor& j;
    ~Destroy() { jpeg_destroy_decompress(&j.cinfo); }
};

ColorModel modelOf(const Decompressor& j) {
    return j.cinfo.num_components == 1   ? ColorModel::grey
           : j.cinfo.num_components == 3 ? ColorModel::rgb
                                         : ColorModel::cmyk;
}

void JpegContainer::decodeInBands(std::size_t, const DecodeLimits& limits, const BandSink& sink) const {
    Decompressor j;
    const Destroy destroy{j};
    startDecompressor(j, bytes_, limits);
    if (!scaledSize(j, 1)) throw ImageError(ImageError::Reason::undecodable, "unreadable JPEG header");
    const ColorModel model = modelOf(j);
    // Sixteen rows: the most that one row of 4:2:0 blocks decodes to.
    Bitmap band(j.cinfo.output_width, std::min<std::uint32_t>(16, j.cinfo.output_height), SampleType::uint8, model,
                AlphaMode::none);
    if (!startDecoding(j) ||
        static_cast<std::size_t>(j.cinfo.output_width) * j.cinfo.output_components != band.rowBytes())
        throw ImageError(ImageError::Reason::undecodable, "undecodable JPEG data");
    while (j.cinfo.output_scanline < j.cinfo.output_height) {
        std::uint32_t rows = 0;
        if (!readBand(j, band, rows) || rows == 0)
            throw ImageError(ImageError::Reason::undecodable, "undecodable JPEG data");
        // Adobe's CMYK JPEGs store inverted samples (0 is full ink).
        if (model == ColorModel::cmyk && j.cinfo.saw_Adobe_marker) {
            for (std::uint32_t y = 0; y < rows; ++y) {
                std::uint8_t* r = band.row(y);
                for (std::size_t i = 0; i < band.rowBytes(); ++i) r[i] = static_cast<std::uint8_t>(255 - r[i]);
            }
        }
        sink(band, rows);
    }
    if (!finishDecoding(j)) throw ImageError(ImageError::Reason::undecodable, "undecodable JPEG data");
    requireNoDataFilled(j);
}

Bitmap JpegContainer::decodeReduced(std::size_t, std::uint32_t minimumLongerSide, const DecodeLimits& limits) const {
    Decompressor j;
    const Destroy destroy{j};
    startDecompressor(j, bytes_, limits);
    // DCT scaling: the largest reduction (1/2, 1/4, 1/8) whose longer side
    // still reaches the minimum.
    unsigned denominator = 1;
    if (minimumLongerSide > 0) {
        const std::uint32_t longer = std::max(j.cinfo.image_width, j.cinfo.image_height);
        for (const unsigned d : {8u, 4u, 2u}) {
            if ((longer + d - 1) / d >= minimumLongerSide) {
                denominator = d;
                break;
            }
        }
    }
    if (!scaledSize(j, denominator)) throw ImageError(ImageError::Reason::undecodable, "unreadable JPEG header");
    const ColorModel model = modelOf(j);
    Bitmap bitmap(j.cinfo.output_width, j.cinfo.output_height, SampleType::uint8, model, AlphaMode::none);
    if (!readPixels(j, bitmap.data(), bitmap.rowBytes(), bitmap.height()))
        throw ImageError(ImageError::Reason::undecodable, "undecodable JPEG data");
    requireNoDataFilled(j);
    // Adobe's CMYK JPEGs store inverted samples (0 is full ink).
    if (model == ColorModel::cmyk && j.cinfo.saw_Adobe_marker) {
        for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
            std::uint8_t* r = bitmap.row(y);
            for (std::size_t i = 0; i < bitmap.rowBytes(); ++i) r[i] = static_cast<std::uint8_t>(255 - r[i]);
        }
    }
    bitmap.setIccProfile(info_.icc);
    return bitmap;
}

}  // namespace

namespace {

enum class Decoding { whole, lostData, failed };

Decoding decodeAtSmallestScale(std::span<const std::uint8_t> jpeg) {
    const auto container = openJpeg(jpeg, imagetype::jpeg);
    if (!container) return Decoding::failed;
    try {
        // At the smallest scale every coefficient is still read, and little
        // memory is taken.
        (void)container->decodeReduced(0, 1, DecodeLimits{});
    } catch (const ImageError& error) {
        const bool lost = error.reason() == ImageError::Reason::incomplete ||
                          error.reason() == ImageError::Reason::missingData;
        return lost ? Decoding::lostData : Decoding::failed;
    } catch (const std::bad_alloc&) {
        return Decoding::failed;
    }
    return Decoding::whole;
}

}  // namespace

bool isWholeJPEGData(std::span<const std::uint8_t> jpeg) {
    return decodeAtSmallestScale(jpeg) != Decoding::lostData;
}

bool decodesWholeJPEG(std::span<const std::uint8_t> jpeg) {
    return decodeAtSmallestScale(jpeg) == Decoding::whole;
}

namespace {

std::string_view sniffJpeg(std::span<const std::uint8_t> d) {
    return d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF ? imagetype::jpeg : std::string_view{};
}

}  // namespace

const ImageCodec jpegCodec{
    .sniff = sniffJpeg, .open = openJpeg, .writerType = imagetype::jpeg, .write = writeJpeg, .encode = encodeJpeg};

}  // namespace tamarindle::image
