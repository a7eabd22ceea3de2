// JPEG through libjpeg-turbo with the library's defaults (baseline, standard
// Huffman tables, 4:2:0 for colour), into a file or into memory. CMYK is
// stored Adobe-style: inverted, with the Adobe marker libjpeg writes for CMYK.
#include "core/OutputFile.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/MetadataEncoding.h"
#include "platform/image/StoredRows.h"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace tamarindle::image {

namespace {

constexpr std::string_view exifPrefix{"Exif\0\0", 6};
constexpr std::string_view xmpPrefix{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view photoshopPrefix{"Photoshop 3.0\0", 14};
constexpr std::size_t maxSegmentPayload = 65533;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

void onMessage(j_common_ptr, int) {}

struct Compressor {
    jpeg_compress_struct cinfo{};
    ErrorManager error{};
};

struct Segment {
    int marker;
    std::string payload;
};

// A libjpeg destination that appends to a byte vector. (jpeg_mem_dest's own
// buffer cannot be freed safely after an error once it has grown.)
struct VectorDestination {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t>* bytes;
};

void startVector(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->bytes->data();
    d->pub.free_in_buffer = d->bytes->size();
}

// Called when the whole buffer is full.
boolean growVector(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    const std::size_t used = d->bytes->size();
    bool grown = true;
    try {
        d->bytes->resize(used * 2);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    d->pub.next_output_byte = d->bytes->data() + used;
    d->pub.free_in_buffer = d->bytes->size() - used;
    return TRUE;
}

void endVector(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    d->bytes->resize(d->bytes->size() - d->pub.free_in_buffer);
}

// A libjpeg destination that writes into a file through a buffer of its own.
struct FileDestination {
    jpeg_destination_mgr pub;
    OutputFile* file;
    JOCTET buffer[65'536];
};

void startFile(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
}

// Called when the whole buffer is full. The file keeps the errno of a failed
// write for the caller.
boolean emptyFile(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    if (!d->file->write(d->buffer, sizeof d->buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
    return TRUE;
}

void endFile(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    if (!d->file->write(d->buffer, sizeof d->buffer - d->pub.free_in_buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Where the compressed bytes go: the file, or else the vector.
struct Output {
    std::unique_ptr<FileDestination> file;
    VectorDestination memory{{}, nullptr};
};

struct Plan {
    J_COLOR_SPACE space;
    int components;
    int quality;
    std::optional<std::pair<double, double>> resolution;
    const std::vector<std::uint8_t>* icc;
    std::vector<Segment> segments;
};

// The libjpeg calls, in functions that own no C++ objects so that a longjmp
// out of them skips no destructor.
bool start(Compressor& j, Output& output, const Plan& plan, std::uint32_t width, std::uint32_t height) {
    if (setjmp(j.error.jump)) return false;
    if (output.file) {
        output.file->pub.init_destination = startFile;
        output.file->pub.empty_output_buffer = emptyFile;
        output.file->pub.term_destination = endFile;
        j.cinfo.dest = &output.file->pub;
    } else {
        output.memory.pub.init_destination = startVector;
        output.memory.pub.empty_output_buffer = growVector;
        output.memory.pub.term_destination = endVector;
        j.cinfo.dest = &output.memory.pub;
    }
    j.cinfo.image_width = width;
    j.cinfo.image_height = height;
    j.cinfo.input_components = plan.components;
    j.cinfo.in_color_space = plan.space;
    jpeg_set_defaults(&j.cinfo);
    jpeg_set_quality(&j.cinfo, plan.quality, TRUE);
    if (plan.resolution) {
        j.cinfo.write_JFIF_header = TRUE;
        j.cinfo.density_unit = 1;
        j.cinfo.X_density = static_cast<UINT16>(std::clamp(std::lround(plan.resolution->first), 1L, 65535L));
        j.cinfo.Y_density = static_cast<UINT16>(std::clamp(std::lround(plan.resolution->second), 1L, 65535L));
    }
    jpeg_start_compress(&j.cinfo, TRUE);
    for (const Segment& s : plan.segments)
        jpeg_write_marker(&j.cinfo, s.marker, reinterpret_cast<const JOCTET*>(s.payload.data()),
                          static_cast<unsigned>(s.payload.size()));
    if (!plan.icc->empty())
        jpeg_write_icc_profile(&j.cinfo, plan.icc->data(), static_cast<unsigned>(plan.icc->size()));
    return true;
}

bool writeRow(Compressor& j, const std::uint8_t* row) {
    if (setjmp(j.error.jump)) return false;
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&j.cinfo, rows, 1);
    return true;
}

bool finish(Compressor& j) {
    if (setjmp(j.error.jump)) return false;
    jpeg_finish_compress(&j.cinfo);
    return true;
}

void compress(const Bitmap& image, const WriteSettings& settings, Output& output) {
    StoredRows rows(image, storedLayoutFor(image, true, false, false, false));
    const ColorModel model = rows.layout().model;
    Plan plan{model == ColorModel::grey ? JCS_GRAYSCALE : model == ColorModel::rgb ? JCS_RGB : JCS_CMYK,
              rows.layout().components(),
              static_cast<int>(std::clamp(std::lround(settings.quality * 100.0), 0L, 100L)),
              settings.resolution,
              &rows.iccProfile(),
              {}};
    if (settings.metadata) {
        // Blocks too large for one segment are left out rather than split.
        if (const std::string exif = encodeExif(*settings.metadata);
            !exif.empty() && exif.size() + exifPrefix.size() <= maxSegmentPayload)
            plan.segments.push_back({JPEG_APP0 + 1, std::string(exifPrefix) + exif});
        if (const std::string xmp = encodeXmp(*settings.metadata);
            !xmp.empty() && xmp.size() + xmpPrefix.size() <= maxSegmentPayload)
            plan.segments.push_back({JPEG_APP0 + 1, std::string(xmpPrefix) + xmp});
        if (const std::string iptc = encodeIptcResource(*settings.metadata);
            !iptc.empty() && iptc.size() + photoshopPrefix.size() <= maxSegmentPayload)
            plan.segments.push_back({JPEG_APP0 + 13, std::string(photoshopPrefix) + iptc});
    }

    Compressor j;
    j.cinfo.err = jpeg_std_error(&j.error.pub);
    j.error.pub.error_exit = onError;
    j.error.pub.emit_message = onMessage;
    jpeg_create_compress(&j.cinfo);
    struct Destroy {
        Compressor& j;
        ~Destroy() { jpeg_destroy_compress(&j.cinfo); }
    } destroy{j};

    // A canvas with a filler byte goes in as it is; libjpeg-turbo skips it.
    const bool rgbx = image.sampleType() == SampleType::uint8 && image.colorModel() == ColorModel::rgb &&
                      image.alphaMode() == AlphaMode::skipLast;
    if (rgbx) {
        plan.space = JCS_EXT_RGBX;
        plan.components = 4;
    }
    if (!start(j, output, plan, image.width(), image.height())) throw ImageWriteError(j.error.message);
    std::vector<std::uint8_t> inverted(model == ColorModel::cmyk ? rows.rowBytes() : 0);
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = rgbx ? image.row(y) : rows.row(y);
        if (model == ColorModel::cmyk) {
            // Adobe's convention, which every reader expects of a CMYK JPEG.
            for (std::size_t i = 0; i < inverted.size(); ++i) inverted[i] = static_cast<std::uint8_t>(255 - row[i]);
            row = inverted.data();
        }
        if (!writeRow(j, row)) throw ImageWriteError(j.error.message);
    }
    if (!finish(j)) throw ImageWriteError(j.error.message);
}

}  // namespace

void writeJpeg(const Bitmap& image, const WriteSettings& settings, const std::filesystem::path& path) {
    OutputFile file(path);
    Output output;
    // Default-initialised: the buffer is filled before it is read.
    output.file.reset(new FileDestination);
    output.file->file = &file;
    try {
        compress(image, settings, output);
    } catch (const ImageWriteError&) {
        // A write the file system refused is the failure, not libjpeg's
        // report of it.
        if (!file.ok()) file.finish();
        throw;
    }
    file.finish();
}

std::vector<std::uint8_t> encodeJpeg(const Bitmap& image, const WriteSettings& settings) {
    std::vector<std::uint8_t> bytes(65'536);
    Output output;
    output.memory.bytes = &bytes;
    compress(image, settings, output);
    return bytes;
}

}  // namespace tamarindle::image
