// TIFF through libtiff: one directory per page, each at its own size, LZW,
// one strip group per few rows, straight alpha as an unassociated extra
// sample, 8/16-bit integer or 32-bit float samples, grey, RGB or CMYK. Each
// page's metadata is written by libtiff with the page: its EXIF and GPS
// directories just before it, its XMP and IPTC as tags of its own directory.
// (Rewriting a finished file with exiv2 would drop every page past the
// fourth.)
#include "core/OutputFile.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/ImageMetadata.h"
#include "platform/image/MetadataEncoding.h"
#include "platform/image/StoredRows.h"

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace tamarindle::image {

namespace {

struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// libtiff's messages go into the writer's error instead of standard error.
int keepMessage(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* message = static_cast<std::string*>(user);
    if (message->empty()) {
        char buffer[512];
        std::vsnprintf(buffer, sizeof buffer, format, arguments);
        *message = buffer;
    }
    return 1;
}

int ignoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The descriptive text tags of the first directory that a page carries over
// from its source; every other tag there describes the source's own layout
// or is written from the page itself.
constexpr std::uint16_t descriptiveTags[] = {
    TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,   TIFFTAG_MODEL,        TIFFTAG_SOFTWARE,
    TIFFTAG_DATETIME,         TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT,
};

bool isDescriptive(std::uint16_t tag) {
    for (const std::uint16_t t : descriptiveTags)
        if (t == tag) return true;
    return false;
}

bool isFloating(TIFFDataType type) {
    return type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
}

// Sets one metadatum on the current directory the way libtiff's description
// of the tag asks for it (a value, a fixed-size array, or a count and an
// array); tags libtiff does not know, sub-directory pointers and values that
// do not fit are left out.
void setField(TIFF* t, const Exiv2::Metadatum& datum) {
    const auto tag = static_cast<std::uint32_t>(datum.tag());
    const TIFFField* field = TIFFFindField(t, tag, TIFF_ANY);
    if (!field) return;
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type == TIFF_IFD || type == TIFF_IFD8 || type == TIFF_LONG8 || type == TIFF_SLONG8) return;
    if (type == TIFF_ASCII) {
        const std::string text = datum.toString();
        TIFFSetField(t, tag, text.c_str());
        return;
    }
    const int size = TIFFFieldSetGetSize(field);
    const int countSize = TIFFFieldSetGetCountSize(field);
    const int fixed = TIFFFieldReadCount(field);
    const long available = static_cast<long>(type == TIFF_UNDEFINED ? datum.size() : datum.count());
    if (available < 1 || (countSize == 0 && fixed > 1 && available < fixed)) return;
    const long n = countSize == 0 && fixed > 0 ? fixed : available;
    if (countSize == 2 && n > 65'535) return;

    std::vector<unsigned char> values(static_cast<std::size_t>(n) * static_cast<std::size_t>(size));
    if (type == TIFF_UNDEFINED) {
        std::vector<Exiv2::byte> raw(static_cast<std::size_t>(datum.size()));
        datum.copy(raw.data(), Exiv2::bigEndian);
        std::memcpy(values.data(), raw.data(), values.size());
    } else {
        for (long i = 0; i < n; ++i) {
            unsigned char* slot = values.data() + i * size;
            if (isFloating(type)) {
                const double v = datum.toFloat(i);
                if (size == 4) {
                    const float f = static_cast<float>(v);
                    std::memcpy(slot, &f, 4);
                } else {
                    std::memcpy(slot, &v, 8);
                }
                continue;
            }
            const long v = datum.toLong(i);
            if (size == 1) *slot = static_cast<unsigned char>(v);
            else if (size == 2) {
                const auto s = static_cast<std::uint16_t>(v);
                std::memcpy(slot, &s, 2);
            } else if (size == 4) {
                const auto l = static_cast<std::uint32_t>(v);
                std::memcpy(slot, &l, 4);
            } else {
                return;
            }
        }
    }
    if (countSize == 2) {
        TIFFSetField(t, tag, static_cast<int>(n), values.data());
    } else if (countSize == 4) {
        TIFFSetField(t, tag, static_cast<std::uint32_t>(n), values.data());
    } else if (fixed == 1) {
        // One value, passed as varargs promote it.
        if (isFloating(type)) {
            double v = 0;
            if (size == 4) {
                float f;
                std::memcpy(&f, values.data(), 4);
                v = f;
            } else {
                std::memcpy(&v, values.data(), 8);
            }
            TIFFSetField(t, tag, v);
        } else if (size == 4) {
            std::uint32_t v;
            std::memcpy(&v, values.data(), 4);
            TIFFSetField(t, tag, v);
        } else if (size == 2) {
            std::uint16_t v;
            std::memcpy(&v, values.data(), 2);
            TIFFSetField(t, tag, static_cast<int>(v));
        } else {
            TIFFSetField(t, tag, static_cast<int>(values[0]));
        }
    } else {
        TIFFSetField(t, tag, values.data());
    }
}

// Writes the EXIF or GPS directory of the page about to be written, when
// the metadata holds any of its tags; the offset to point at, or 0.
std::uint64_t writeSubdirectory(TIFF* t, const Exiv2::ExifData& exif, const char* group, bool gps) {
    bool any = false;
    for (const auto& datum : exif) any = any || datum.groupName() == group;
    if (!any) return 0;
    if ((gps ? TIFFCreateGPSDirectory(t) : TIFFCreateEXIFDirectory(t)) != 0) return 0;
    for (const auto& datum : exif)
        if (datum.groupName() == group) setField(t, datum);
    std::uint64_t offset = 0;
    const bool written = TIFFWriteCustomDirectory(t, &offset);
    // libtiff keeps a written custom directory's values, and creating the
    // next directory drops them without freeing them.
    TIFFFreeDirectory(t);
    return written ? offset : 0;
}

// libtiff's file operations over an OutputFile, which keeps the errno of the
// first one that fails; libtiff only sees that it failed.
tmsize_t readFile(thandle_t file, void* data, tmsize_t size) {
    return static_cast<tmsize_t>(static_cast<OutputFile*>(file)->read(data, static_cast<std::size_t>(size)));
}

tmsize_t writeFile(thandle_t file, void* data, tmsize_t size) {
    return static_cast<OutputFile*>(file)->write(data, static_cast<std::size_t>(size)) ? size : -1;
}

toff_t seekFile(thandle_t file, toff_t offset, int whence) {
    const std::optional<off_t> position = static_cast<OutputFile*>(file)->seek(static_cast<off_t>(offset), whence);
    return position ? static_cast<toff_t>(*position) : static_cast<toff_t>(-1);
}

// The file is closed by its owner, which reports how that went.
int closeNothing(thandle_t) { return 0; }

toff_t fileSize(thandle_t file) {
    const std::optional<off_t> size = static_cast<OutputFile*>(file)->size();
    return size ? static_cast<toff_t>(*size) : 0;
}

int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

class TiffPages final : public MultiImageWriter {
public:
    TiffPages(std::filesystem::path path, std::size_t count) : path_(std::move(path)), count_(count) {}
    void add(const Bitmap& image, const WriteSettings& settings) override;
    void finish() override;

private:
    // A write the file system refused is the failure, not libtiff's report
    // of it.
    [[noreturn]] void fail(const std::string& what) {
        if (file_ && !file_->ok()) file_->finish();
        throw ImageWriteError(what + " " + path_.string() + ": " + message_);
    }
    void open(std::uint64_t estimatedBytes);

    std::filesystem::path path_;
    std::size_t count_;
    std::size_t added_ = 0;
    std::string message_;
    std::optional<OutputFile> file_;
    std::unique_ptr<TIFF, Closer> tiff_;
};

void TiffPages::open(std::uint64_t estimated) {
    file_.emplace(path_, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC);
    // Classic TIFF's offsets end at 4 GB; LZW may grow incompressible data.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepMessage, &message_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreMessage, nullptr);
    tiff_.reset(TIFFClientOpenExt(path_.c_str(), estimated > 3'500'000'000ull ? "w8" : "w", &*file_, readFile,
                                  writeFile, seekFile, closeNothing, fileSize, mapNothing, unmapNothing, options));
    TIFFOpenOptionsFree(options);
    if (!tiff_) fail("cannot create");
}

void TiffPages::add(const Bitmap& image, const WriteSettings& settings) {
    if (added_ == count_) throw ImageWriteError("more pages than announced for " + path_.string());
    StoredRows rows(image, storedLayoutFor(image, true, true, true, true));
    const StoredLayout& layout = rows.layout();
    if (!tiff_) open(std::uint64_t{rows.rowBytes()} * image.height() * count_);
    TIFF* t = tiff_.get();

    std::uint64_t exifOffset = 0;
    std::uint64_t gpsOffset = 0;
    std::string xmp;
    std::string iptc;
    const Exiv2::ExifData* exif = nullptr;
    if (settings.metadata && !settings.metadata->empty()) {
        exif = &settings.metadata->exif();
        try {
            exifOffset = writeSubdirectory(t, *exif, "Photo", false);
            gpsOffset = writeSubdirectory(t, *exif, "GPSInfo", true);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            // Exiv2's errors, caught by their base: Exiv2 loads on first use,
            // and the type of its own errors is not known before.
            throw ImageWriteError(error.what());
        }
        // The page's own directory starts afresh after the custom ones.
        if (exifOffset || gpsOffset) TIFFCreateDirectory(t);
        xmp = encodeXmp(*settings.metadata);
        iptc = encodeIptc(*settings.metadata);
    }

    const int samples = layout.components();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width());
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height());
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<int>(layout.bytesPerSample() * 8));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, layout.type == SampleType::float32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 layout.model == ColorModel::grey  ? PHOTOMETRIC_MINISBLACK
                 : layout.model == ColorModel::rgb ? PHOTOMETRIC_RGB
                                                   : PHOTOMETRIC_SEPARATED);
    if (layout.model == ColorModel::cmyk) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    if (layout.alpha) {
        const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (count_ > 1) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<int>(added_), static_cast<int>(count_));
    }
    if (settings.resolution) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, settings.resolution->first);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, settings.resolution->second);
    }
    if (!rows.iccProfile().empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(rows.iccProfile().size()),
                     rows.iccProfile().data());
    if (exif) {
        for (const auto& datum : *exif)
            if (datum.groupName() == "Image" && isDescriptive(static_cast<std::uint16_t>(datum.tag())))
                TIFFSetField(t, static_cast<std::uint32_t>(datum.tag()), datum.toString().c_str());
    }
    if (!xmp.empty()) TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(xmp.size()), xmp.data());
    if (!iptc.empty()) TIFFSetField(t, TIFFTAG_RICHTIFFIPTC, static_cast<std::uint32_t>(iptc.size()), iptc.data());
    if (exifOffset) TIFFSetField(t, TIFFTAG_EXIFIFD, exifOffset);
    if (gpsOffset) TIFFSetField(t, TIFFTAG_GPSIFD, gpsOffset);

    for (std::uint32_t y = 0; y < image.height(); ++y) {
        if (TIFFWriteScanline(t, const_cast<std::uint8_t*>(rows.row(y)), y, 0) < 0) fail("cannot write");
    }
    if (!TIFFWriteDirectory(t)) fail("cannot write");
    ++added_;
}

void TiffPages::finish() {
    if (added_ != count_) throw ImageWriteError("fewer pages than announced for " + path_.string());
    if (!TIFFFlush(tiff_.get())) fail("cannot write");
    tiff_.reset();
    file_->finish();
}

}  // namespace

std::unique_ptr<MultiImageWriter> writeTiffPages(const std::filesystem::path& path, std::size_t count) {
    if (count == 0) throw ImageWriteError("a TIFF file needs at least one page");
    return std::make_unique<TiffPages>(path, count);
}

void writeTiff(const Bitmap& image, const WriteSettings& settings, const std::filesystem::path& path) {
    TiffPages page(path, 1);
    page.add(image, settings);
    page.finish();
}

}  // namespace tamarindle::image
