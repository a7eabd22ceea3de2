// PNG through libpng, into a file or into memory: adaptive row filters at
// zlib level 2, which writes as fast as a plain level-6 encoder and smaller.
// The colour profile, the physical size and the metadata chunks are written
// with the image, never added to the finished file afterwards.
#include "core/OutputFile.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/MetadataEncoding.h"
#include "platform/image/StoredRows.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <memory>
#include <new>
#include <string>

namespace tamarindle::image {

namespace {

struct PngWriterState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string error;
    ~PngWriterState() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

void onError(png_structp png, png_const_charp message) {
    static_cast<PngWriterState*>(png_get_error_ptr(png))->error = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        bytes->insert(bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    if (!appended) png_error(png, "out of memory");
}

// The file keeps the errno of a failed write for the caller.
void appendToFile(png_structp png, png_bytep data, png_size_t length) {
    if (!static_cast<OutputFile*>(png_get_io_ptr(png))->write(data, length)) png_error(png, "cannot write the file");
}

void flushNothing(png_structp) {}

// Where the file's bytes go: the file, or else the vector.
struct Output {
    OutputFile* file = nullptr;
    std::vector<std::uint8_t>* memory = nullptr;
};

struct Header {
    std::uint32_t width, height;
    int bitDepth;
    int colorType;
    const std::vector<std::uint8_t>* icc;
    std::optional<std::pair<double, double>> resolution;
    const std::string* exif;
    const std::string* xmp;
    bool transient;
};

// The libpng calls, in functions that own no C++ objects so that a longjmp
// out of them skips no destructor.
bool writeHeader(PngWriterState& s, const Output& output, const Header& h) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    if (output.file) png_set_write_fn(s.png, output.file, appendToFile, flushNothing);
    else png_set_write_fn(s.png, output.memory, appendToVector, flushNothing);
    // A profile libpng finds fault with is left out rather than failing the
    // whole image.
    png_set_benign_errors(s.png, 1);
    png_set_option(s.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_set_compression_level(s.png, h.transient ? 0 : 2);
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, h.transient ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    png_set_IHDR(s.png, s.info, h.width, h.height, h.bitDepth, h.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!h.icc->empty())
        png_set_iCCP(s.png, s.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, h.icc->data(),
                     static_cast<png_uint_32>(h.icc->size()));
    if (h.resolution) {
        const auto perMetre = [](double dpi) { return static_cast<png_uint_32>(std::lround(dpi / 0.0254)); };
        png_set_pHYs(s.png, s.info, perMetre(h.resolution->first), perMetre(h.resolution->second),
                     PNG_RESOLUTION_METER);
    }
    if (!h.exif->empty())
        png_set_eXIf_1(s.png, s.info, static_cast<png_uint_32>(h.exif->size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(h.exif->data())));
    png_text text{};
    if (!h.xmp->empty()) {
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("XML:com.adobe.xmp");
        text.text = const_cast<char*>(h.xmp->data());
        text.itxt_length = h.xmp->size();
        png_set_text(s.png, s.info, &text, 1);
    }
    png_write_info(s.png, s.info);
    if (h.bitDepth == 16) png_set_swap(s.png);
    return true;
}

bool writeRow(PngWriterState& s, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_row(s.png, row);
    return true;
}

bool finish(PngWriterState& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_end(s.png, nullptr);
    return true;
}

void write(const Bitmap& image, const WriteSettings& settings, const Output& output) {
    StoredRows rows(image, storedLayoutFor(image, false, true, true, false));
    const StoredLayout& layout = rows.layout();
    std::string exif;
    std::string xmp;
    if (settings.metadata) {
        exif = encodeExif(*settings.metadata);
        // PNG has no IPTC chunk: IPTC travels inside the XMP packet.
        xmp = settings.metadata->iptc().empty() ? encodeXmp(*settings.metadata)
                                                : encodeCombinedXmp(*settings.metadata);
    }
    const int colorType = layout.model == ColorModel::grey ? (layout.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                                           : (layout.alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB);
    const Header header{image.width(), image.height(), layout.type == SampleType::uint16 ? 16 : 8, colorType,
                        &rows.iccProfile(), settings.resolution, &exif, &xmp, settings.transient};

    PngWriterState s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, onError, ignoreWarning);
    if (!s.png) throw std::bad_alloc();
    s.info = png_create_info_struct(s.png);
    if (!s.info) throw std::bad_alloc();
    if (!writeHeader(s, output, header)) throw ImageWriteError(s.error);
    for (std::uint32_t y = 0; y < image.height(); ++y)
        if (!writeRow(s, rows.row(y))) throw ImageWriteError(s.error);
    if (!finish(s)) throw ImageWriteError(s.error);
}

}  // namespace

void writePng(const Bitmap& image, const WriteSettings& settings, const std::filesystem::path& path) {
    OutputFile file(path);
    try {
        write(image, settings, {&file, nullptr});
    } catch (const ImageWriteError&) {
        // A write the file system refused is the failure, not libpng's report
        // of it.
        if (!file.ok()) file.finish();
        throw;
    }
    file.finish();
}

std::vector<std::uint8_t> encodePng(const Bitmap& image, const WriteSettings& settings) {
    std::vector<std::uint8_t> bytes;
    write(image, settings, {nullptr, &bytes});
    return bytes;
}

}  // namespace tamarindle::image
