// HEIC through libheif and its x265 encoder: one image, or several
// top-level images in one file. 16-bit and floating-point images are stored
// at 10 bits, the depth HEVC's Main 10 profile holds.
#include "core/OutputFile.h"
#include "platform/image/ColorConversion.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/MetadataEncoding.h"
#include "platform/image/StoredRows.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace tamarindle::image {

namespace {

void check(const heif_error& error) {
    if (error.code != heif_error_Ok) throw ImageWriteError(error.message ? error.message : "libheif error");
}

struct Deleters {
    void operator()(heif_context* c) const { heif_context_free(c); }
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
    void operator()(heif_image* i) const { heif_image_release(i); }
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleters>;

// A grey image in the default grey, sRGB's tone curve, which needs no
// profile: readers of HEIC (libheif's own among them) hand a grey image on
// as RGB with its profile, and a grey profile is not valid for RGB samples.
Bitmap inDefaultGrey(const Bitmap& image) {
    const bool deep = image.bitsPerComponent() > 8;
    Bitmap grey(image.width(), image.height(), deep ? SampleType::uint16 : SampleType::uint8, ColorModel::grey,
                AlphaMode::none);
    RowConverter converter(image, ColorSpace{ColorModel::grey, {}});
    const auto components = static_cast<std::size_t>(converter.destinationComponents());
    const float max = deep ? 65535.0f : 255.0f;
    std::vector<float> row(std::size_t{image.width()} * components);
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        converter.convert(y, row.data());
        std::uint8_t* out = grey.row(y);
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            const float v = std::clamp(row[x * components], 0.0f, 1.0f) * max + 0.5f;
            if (deep) reinterpret_cast<std::uint16_t*>(out)[x] = static_cast<std::uint16_t>(v);
            else out[x] = static_cast<std::uint8_t>(v);
        }
    }
    return grey;
}

// The pixels of one image as a libheif image: 8 bits, or 10 for deeper
// samples; grey only without alpha, and then without a profile.
Owned<heif_image> heifImage(const Bitmap& source) {
    StoredLayout layout = storedLayoutFor(source, false, true, true, false);
    if (layout.model == ColorModel::grey && layout.alpha) layout.model = ColorModel::rgb;
    const bool regrey = layout.model == ColorModel::grey && source.colorModel() == ColorModel::grey &&
                        !source.iccProfile().empty();
    const Bitmap converted = regrey ? inDefaultGrey(source) : Bitmap();
    const Bitmap& image = regrey ? converted : source;
    if (regrey) layout = storedLayoutFor(image, false, true, true, false);
    StoredRows rows(image, layout);
    const bool deep = layout.type == SampleType::uint16;
    const int bitDepth = deep ? 10 : 8;
    const int width = static_cast<int>(image.width());
    const int height = static_cast<int>(image.height());

    heif_image* raw = nullptr;
    const bool grey = layout.model == ColorModel::grey;
    const heif_chroma chroma = grey ? heif_chroma_monochrome
                               : deep ? (layout.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                      : (layout.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    check(heif_image_create(width, height, grey ? heif_colorspace_monochrome : heif_colorspace_RGB, chroma, &raw));
    Owned<heif_image> picture(raw);
    const heif_channel channel = grey ? heif_channel_Y : heif_channel_interleaved;
    check(heif_image_add_plane(picture.get(), channel, width, height, bitDepth));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture.get(), channel, &stride);
    if (!plane) throw ImageWriteError("no HEIF image plane");
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        const std::uint8_t* in = rows.row(y);
        std::uint8_t* out = plane + std::size_t(y) * stride;
        if (!deep) {
            std::memcpy(out, in, rows.rowBytes());
            continue;
        }
        const std::size_t samples = rows.rowBytes() / 2;
        for (std::size_t i = 0; i < samples; ++i) {
            std::uint16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            const auto ten = static_cast<std::uint16_t>((std::uint32_t{v} * 1023 + 32767) / 65535);
            out[2 * i] = static_cast<std::uint8_t>(ten & 0xFF);
            out[2 * i + 1] = static_cast<std::uint8_t>(ten >> 8);
        }
    }
    if (!rows.iccProfile().empty())
        check(heif_image_set_raw_color_profile(picture.get(), "prof", rows.iccProfile().data(),
                                               rows.iccProfile().size()));
    return picture;
}

// Top-level images in one file, the first of them the primary image. The
// encoded images stay in the context until the file is written at the end.
class HeicImages final : public MultiImageWriter {
public:
    HeicImages(std::filesystem::path path, std::size_t count)
        : path_(std::move(path)), count_(count), context_(heif_context_alloc()) {
        if (!context_) throw std::bad_alloc();
    }
    void add(const Bitmap& image, const WriteSettings& settings) override;
    void finish() override;

private:
    std::filesystem::path path_;
    std::size_t count_;
    std::size_t added_ = 0;
    Owned<heif_context> context_;
};

void HeicImages::add(const Bitmap& image, const WriteSettings& settings) {
    if (added_ == count_) throw ImageWriteError("more images than announced for " + path_.string());
    const Owned<heif_image> picture = heifImage(image);
    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context_.get(), heif_compression_HEVC, &rawEncoder));
    Owned<heif_encoder> encoder(rawEncoder);
    check(heif_encoder_set_lossy_quality(encoder.get(),
                                         static_cast<int>(std::clamp(std::lround(settings.quality * 100.0), 0L, 100L))));
    heif_encoder_set_parameter_string(encoder.get(), "x265:log-level", "error");
    heif_image_handle* rawHandle = nullptr;
    check(heif_context_encode_image(context_.get(), picture.get(), encoder.get(), nullptr, &rawHandle));
    Owned<heif_image_handle> handle(rawHandle);
    if (added_ == 0) check(heif_context_set_primary_image(context_.get(), handle.get()));
    if (settings.metadata) {
        if (const std::string exif = encodeExif(*settings.metadata); !exif.empty())
            check(heif_context_add_exif_metadata(context_.get(), handle.get(), exif.data(), static_cast<int>(exif.size())));
        // HEIF has no IPTC item: IPTC travels inside the XMP packet.
        const std::string xmp = settings.metadata->iptc().empty() ? encodeXmp(*settings.metadata)
                                                                  : encodeCombinedXmp(*settings.metadata);
        if (!xmp.empty())
            check(heif_context_add_XMP_metadata(context_.get(), handle.get(), xmp.data(), static_cast<int>(xmp.size())));
    }
    ++added_;
}

void HeicImages::finish() {
    if (added_ != count_) throw ImageWriteError("fewer images than announced for " + path_.string());
    // libheif's own file writer does not report a file it could not create
    // or write, so the bytes go through ours, which keeps the errno.
    OutputFile file(path_);
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* user) {
        if (!static_cast<OutputFile*>(user)->write(data, size))
            return heif_error{heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write failed"};
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
    };
    const heif_error written = heif_context_write(context_.get(), &writer, &file);
    if (!file.ok()) file.finish();
    check(written);
    file.finish();
}

}  // namespace

std::unique_ptr<MultiImageWriter> writeHeicImages(const std::filesystem::path& path, std::size_t count) {
    if (count == 0) throw ImageWriteError("a HEIC file needs at least one image");
    return std::make_unique<HeicImages>(path, count);
}

void writeHeic(const Bitmap& image, const WriteSettings& settings, const std::filesystem::path& path) {
    HeicImages single(path, 1);
    single.add(image, settings);
    single.finish();
}

}  // namespace tamarindle::image
