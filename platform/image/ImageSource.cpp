/*
 * Opens an image from a mapped file or from memory and answers questions about its frames. Every
 * factory ends in create, which lets the codec table recognise the bytes and keeps the container
 * that the chosen codec opens. Properties, orientation and pixels are then drawn from that
 * container on request, with EXIF, XMP and IPTC parsed from the frame's raw blocks. The decoding
 * methods check the frame's stated size against the limits before asking the container for pixels,
 * and report exhausted memory as an ImageError.
 */
#include "platform/image/ImageSource.h"

#include "platform/image/BitmapTransforms.h"
#include "platform/image/ColorConversion.h"
#include "platform/image/MappedFile.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tamarindle::image {

bool DecodeLimits::accepts(std::uint32_t width, std::uint32_t height) const {
    // The product is taken in double because 32 bits would wrap: 65536 by 65536 would come out as
    // 0 and pass.
    return width >= 1 && height >= 1 && std::max(width, height) <= maxSide &&
           static_cast<double>(width) * static_cast<double>(height) <= maxPixels;
}

// A side of zero is refused by accepts too, so it also raises tooLarge.
void DecodeLimits::check(std::uint32_t width, std::uint32_t height) const {
    if (!accepts(width, height)) throw ImageError(ImageError::Reason::tooLarge, "image dimensions exceed the limits");
}

std::shared_ptr<const ImageSource> ImageSource::open(const std::filesystem::path& path) {
    auto file = MappedFile::open(path);
    if (!file) return nullptr;
    return create(std::move(file), {});
}

std::shared_ptr<const ImageSource> ImageSource::fromBytes(std::span<const std::uint8_t> bytes) {
    return create(nullptr, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::shared_ptr<const ImageSource> ImageSource::fromBytes(std::vector<std::uint8_t>&& bytes) {
    return create(nullptr, std::move(bytes));
}

std::shared_ptr<const ImageSource> ImageSource::create(std::shared_ptr<const MappedFile> file,
                                                       std::vector<std::uint8_t> owned) {
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<ImageSource> source(new ImageSource());
    source->file_ = std::move(file);
    source->owned_ = std::move(owned);
    // The span points into storage the source itself holds, so it stays valid as long as the
    // source does.
    source->bytes_ = source->file_ ? source->file_->bytes() : std::span<const std::uint8_t>(source->owned_);
    for (const ImageCodec& codec : imageCodecs()) {
        // The first codec to name a type decides. If it then fails to open the data, the result is
        // null and later codecs are not asked, so the order of the table matters.
        const std::string_view type = codec.sniff(source->bytes_);
        if (type.empty()) continue;
        try {
            source->container_ = codec.open(source->bytes_, type);
        } catch (const ImageError&) {
            source->container_.reset();
        }
        // Every source handed out therefore has a container with at least one frame, which count()
        // and profileOf rely on.
        if (!source->container_ || source->container_->frameCount() == 0) return nullptr;
        // type_ is only a view, so the text that sniff returns has to outlive the source.
        source->type_ = type;
        return source;
    }
    return nullptr;
}

// Members are destroyed in reverse order of declaration: the container goes first, while the bytes
// it was opened on still exist.
ImageSource::~ImageSource() = default;

std::size_t ImageSource::count() const { return container_->frameCount(); }

const FrameInfo* ImageSource::frameInfo(std::size_t index) const {
    if (index >= count()) return nullptr;
    return &container_->frame(index);
}

ImageProperties ImageSource::containerProperties() const {
    ImageProperties p = container_->containerProperties();
    // The size of the whole file, replacing any entry of that name from the container.
    p[property::fileSize] = bytes_.size();
    return p;
}

namespace {

const char* colorModelName(ColorModel model) {
    switch (model) {
        // data() serves as a C string here because these views cover whole string literals, which
        // end in a null character.
        case ColorModel::grey: return property::colorModelGrey.data();
        case ColorModel::rgb: return property::colorModelRGB.data();
        case ColorModel::cmyk: return property::colorModelCMYK.data();
    }
    // Reached only by a value outside the enumerators.
    return property::colorModelRGB.data();
}

// A metadatum as a property value: a number when it is one number, else its
// text.
ImageProperties valueOf(const Exiv2::Metadatum& datum) {
    try {
        const Exiv2::TypeId type = datum.typeId();
        // Only a single component can be one number; a GPS latitude of three rationals, for
        // example, falls through to its text form.
        if (datum.count() == 1) {
            switch (type) {
                case Exiv2::unsignedByte: case Exiv2::unsignedShort: case Exiv2::unsignedLong:
                case Exiv2::signedByte: case Exiv2::signedShort: case Exiv2::signedLong:
                    return datum.toLong();
                case Exiv2::unsignedRational: case Exiv2::signedRational: case Exiv2::tiffFloat:
                case Exiv2::tiffDouble: {
                    const float v = datum.toFloat();
                    // JSON has no infinity or NaN, so such a value becomes null, which addMetadata
                    // leaves out.
                    if (std::isfinite(v)) return static_cast<double>(v);
                    return nullptr;
                }
                default: break;
            }
        }
        return datum.toString();
    } catch (...) {
        return nullptr;
    }
}

void addMetadata(ImageProperties& p, const ImageMetadata& m) {
    for (const auto& datum : m.exif()) {
        const std::string ifd = datum.groupName();
        // Maps the exiv2 group to its dictionary, such as "Image" to "{TIFF}". Entries of groups
        // that are not in the table are skipped.
        const auto group = std::find_if(std::begin(exifPropertyGroups), std::end(exifPropertyGroups),
                                        [&](const ExifPropertyGroup& g) { return g.ifd == ifd; });
        if (group == std::end(exifPropertyGroups)) continue;
        ImageProperties v = valueOf(datum);
        if (!v.is_null()) p[group->dictionary][datum.tagName()] = std::move(v);
    }
    for (const auto& datum : m.iptc()) {
        ImageProperties v = valueOf(datum);
        if (!v.is_null()) p[property::iptcDictionary][datum.tagName()] = std::move(v);
    }
}

}  // namespace

const std::vector<std::uint8_t>& ImageSource::profileOf(const FrameInfo& info) const {
    // Frame 0 stands in for frames marked as inheriting; create has made sure that it exists.
    return info.inheritsProfile ? container_->frame(0).icc : info.icc;
}

// The layers are written from weakest to strongest: metadata first, then the format's own entries,
// then the facts in FrameInfo. A later layer replaces an equal key of an earlier one, so the order
// must stay.
ImageProperties ImageSource::properties(std::size_t index) const {
    const FrameInfo* info = frameInfo(index);
    if (!info) return ImageProperties::object();
    ImageProperties p = ImageProperties::object();
    const auto m = metadata(index);
    if (m) addMetadata(p, *m);
    // The true merges nested dictionaries key by key. Without it a "{TIFF}" from the container
    // would replace the whole EXIF-derived one.
    p.update(info->formatProperties, true);
    p[property::pixelWidth] = info->width;
    p[property::pixelHeight] = info->height;
    p[property::depth] = info->depth;
    p[property::colorModel] = colorModelName(info->model);
    if (const auto& icc = profileOf(*info); !icc.empty()) {
        if (const std::string name = profileDescription(icc); !name.empty()) p[property::profileName] = name;
    }
    p[property::hasAlpha] = info->hasAlpha;
    if (info->isFloat) p[property::isFloat] = true;
    if (info->isIndexed) p[property::isIndexed] = true;
    // The default orientation 1 is stated only when a "{TIFF}" dictionary is present; any other
    // value is stated in every case.
    if (const int o = orientation(index); o != 1 || p.contains(property::tiffDictionary)) {
        p[property::orientation] = o;
    }
    if (info->dpiX) p[property::dpiWidth] = *info->dpiX;
    if (info->dpiY) p[property::dpiHeight] = *info->dpiY;
    if (!info->dpiX && m) {
        // Without a resolution of the container's own, the EXIF one counts.
        const auto tiff = p.find(property::tiffDictionary);
        // The iterator found above is used again after DPIWidth is inserted. That holds because
        // nlohmann::json keeps objects in a std::map, where insertion leaves iterators valid.
        // Entries that are not numbers count as missing.
        const auto number = [&](const char* key) -> std::optional<double> {
            if (tiff == p.end() || !tiff->is_object()) return std::nullopt;
            const auto it = tiff->find(key);
            if (it == tiff->end() || !it->is_number()) return std::nullopt;
            return it->get<double>();
        };
        // In TIFF, unit 2 is the inch, also the default, and 3 the centimetre. An XResolution of
        // 118 per centimetre gives 118 * 2.54 = 299.72 dpi. Any other unit yields no dpi here.
        const double unit = number("ResolutionUnit").value_or(2);
        const double scale = unit == 3 ? 2.54 : 1.0;
        if (const auto x = number("XResolution"); x && (unit == 2 || unit == 3)) {
            p[property::dpiWidth] = *x * scale;
            if (const auto y = number("YResolution")) p[property::dpiHeight] = *y * scale;
        }
    }
    p[property::fileSize] = bytes_.size();
    return p;
}

int ImageSource::orientation(std::size_t index) const {
    const FrameInfo* info = frameInfo(index);
    if (!info) return 1;
    int o = info->orientation;
    // 0 means the container states no orientation, and only then is the metadata parsed for one.
    if (o == 0) {
        if (const auto m = metadata(index)) o = m->orientation();
    }
    // Whatever is still outside 1 to 8, such as 0 or 9, counts as upright.
    return o >= 1 && o <= 8 ? o : 1;
}

std::optional<ImageMetadata> ImageSource::metadata(std::size_t index) const {
    const FrameInfo* info = frameInfo(index);
    if (!info) return std::nullopt;
    // Parsed anew on every call. Nothing is cached, so calls from several threads share no
    // changing state here, but callers needing it repeatedly should keep the result.
    return ImageMetadata::parse(info->metadata);
}

bool ImageSource::hasGainMap(std::size_t index) const {
    const FrameInfo* info = frameInfo(index);
    return info && info->hasGainMap;
}

Bitmap ImageSource::decodeStored(std::size_t index, const DecodeLimits& limits) const {
    const FrameInfo* info = frameInfo(index);
    if (!info) throw ImageError(ImageError::Reason::undecodable, "no such frame");
    limits.check(info->width, info->height);
    try {
        Bitmap bitmap = container_->decode(index, limits);
        // A profile the decoder set itself is kept; the frame's own or inherited one only fills
        // the gap.
        if (bitmap.iccProfile().empty()) bitmap.setIccProfile(profileOf(*info));
        return bitmap;
    } catch (const std::bad_alloc&) {
        throw ImageError(ImageError::Reason::tooLarge, "out of memory for the frame");
    }
}

// Unlike decodeStored this makes no Bitmap, so no profile is attached; the sink gets only what the
// container passes it.
void ImageSource::decodeStoredInBands(std::size_t index, const DecodeLimits& limits,
                                      const ImageContainer::BandSink& sink) const {
    const FrameInfo* info = frameInfo(index);
    if (!info) throw ImageError(ImageError::Reason::undecodable, "no such frame");
    limits.check(info->width, info->height);
    try {
        container_->decodeInBands(index, limits, sink);
    } catch (const std::bad_alloc&) {
        throw ImageError(ImageError::Reason::tooLarge, "out of memory for the frame");
    }
}

Bitmap ImageSource::decode(std::size_t index, const DecodeLimits& limits) const {
    Bitmap stored = decodeStored(index, limits);
    const int o = orientation(index);
    // An upright frame is returned without a second bitmap. Otherwise the stored and the turned
    // bitmap exist at the same time, which is why running out of memory is caught here as well.
    if (o == 1) return stored;
    try {
        return orientBitmap(stored, o);
    } catch (const std::bad_alloc&) {
        throw ImageError(ImageError::Reason::tooLarge, "out of memory for the frame");
    }
}

Bitmap ImageSource::thumbnail(std::size_t index, std::uint32_t maxPixelSize, const DecodeLimits& limits) const {
    const FrameInfo* info = frameInfo(index);
    if (!info) throw ImageError(ImageError::Reason::undecodable, "no such frame");
    // The limits apply to the full stored size, even though a smaller bitmap is wanted.
    limits.check(info->width, info->height);
    try {
        Bitmap stored = container_->decodeReduced(index, maxPixelSize, limits);
        if (stored.iccProfile().empty() && !info->icc.empty()) stored.setIccProfile(info->icc);
        const int o = orientation(index);
        // Turning may swap the sides but keeps the length of the longer one, so the reduction
        // below can follow it and still meet maxPixelSize.
        if (o != 1) stored = orientBitmap(stored, o);
        return downscaleToFit(std::move(stored), maxPixelSize);
    } catch (const std::bad_alloc&) {
        throw ImageError(ImageError::Reason::tooLarge, "out of memory for the frame");
    }
}

}  // namespace tamarindle::image
