// TIFF through libtiff: LZW, one strip group per few rows, straight alpha as
// an unassociated extra sample, 8/16-bit integer or 32-bit float samples,
// grey, RGB or CMYK. The metadata (the EXIF directory, XMP and IPTC) is
// written by exiv2 into the finished file, as libtiff would need every EXIF
// tag's type spelled out.
#include "platform/image/ImageCodec.h"
#include "platform/image/MetadataEncoding.h"
#include "platform/image/StoredRows.h"

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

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

void addMetadata(const ImageMetadata& metadata, const std::filesystem::path& path) {
    ensureExiv2Ready();
    const std::string exifBlock = encodeExif(metadata);
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    if (!exifBlock.empty()) {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(exifBlock.data()),
                                  static_cast<uint32_t>(exifBlock.size()));
        for (const auto& datum : exif) file->exifData()[datum.key()] = datum.value();
    }
    file->setXmpData(metadata.xmp());
    file->setIptcData(metadata.iptc());
    file->writeMetadata();
}

}  // namespace

void writeTiff(const Bitmap& image, const WriteSettings& settings, const std::filesystem::path& path) {
    StoredRows rows(image, storedLayoutFor(image, true, true, true, true));
    const StoredLayout& layout = rows.layout();
    const std::uint64_t estimated = std::uint64_t{rows.rowBytes()} * image.height();
    // Classic TIFF's offsets end at 4 GB; LZW may grow incompressible data.
    std::string message;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepMessage, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreMessage, nullptr);
    std::unique_ptr<TIFF, Closer> tiff(TIFFOpenExt(path.c_str(), estimated > 3'500'000'000ull ? "w8" : "w", options));
    TIFFOpenOptionsFree(options);
    if (!tiff) throw ImageWriteError("cannot create " + path.string() + ": " + message);
    TIFF* t = tiff.get();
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
    if (settings.resolution) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, settings.resolution->first);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, settings.resolution->second);
    }
    if (!rows.iccProfile().empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(rows.iccProfile().size()),
                     rows.iccProfile().data());
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        if (TIFFWriteScanline(t, const_cast<std::uint8_t*>(rows.row(y)), y, 0) < 0)
            throw ImageWriteError("cannot write " + path.string() + ": " + message);
    }
    if (!TIFFWriteDirectory(t)) throw ImageWriteError("cannot write " + path.string() + ": " + message);
    tiff.reset();
    if (settings.metadata && !settings.metadata->empty()) {
        try {
            addMetadata(*settings.metadata, path);
        } catch (const Exiv2::AnyError& error) {
            throw ImageWriteError(error.what());
        }
    }
}

}  // namespace tamarindle::image
