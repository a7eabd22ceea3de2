/*
 * Turns a frame's raw metadata blocks, or a property dictionary, into the EXIF, XMP and IPTC
 * containers of exiv2, and edits them there. Both factories call ensureExiv2Ready before touching
 * exiv2, drop whatever exiv2 refuses piece by piece, and return none when all three containers end
 * up empty. The dictionary route reverses what ImageSource does when it lists metadata as
 * properties: names become exiv2 keys and values become text that exiv2 reads back.
 */
#include "platform/image/ImageMetadata.h"

#include <charconv>
#include <mutex>
#include <string>

namespace tamarindle::image {

namespace {

// The XMP toolkit keeps global state (its namespace registry); exiv2 calls
// this around every use of it, so that frames decode on several threads.
std::recursive_mutex xmpToolkitMutex;

// The bool tells which half of the pair this is: true on entry, false on exit. The pointer is the
// user data given at initialisation, here null.
void lockXmpToolkit(void*, bool lock) {
    if (lock) {
        xmpToolkitMutex.lock();
    } else {
        xmpToolkitMutex.unlock();
    }
}

}  // namespace

// Threads that arrive during the first call wait in call_once until it ends, so none goes on
// before the lock function is registered.
void ensureExiv2Ready() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmpToolkit, nullptr);
    });
}

std::optional<ImageMetadata> ImageMetadata::parse(const RawMetadata& raw) {
    ensureExiv2Ready();
    ImageMetadata m;
    // A damaged block is dropped on its own; the others still count.
    try {
        // A whole TIFF file takes precedence, since one pass over it can fill all three
        // containers. The separate EXIF block is read only when there is no such file or its size
        // does not fit the 32-bit length the parser takes.
        if (!raw.tiffFile.empty() && raw.tiffFile.size() <= UINT32_MAX) {
            Exiv2::TiffParser::decode(m.exif_, m.iptc_, m.xmp_, raw.tiffFile.data(),
                                      static_cast<uint32_t>(raw.tiffFile.size()));
        } else if (!raw.exif.empty()) {
            Exiv2::ExifParser::decode(m.exif_, reinterpret_cast<const Exiv2::byte*>(raw.exif.data()),
                                      static_cast<uint32_t>(raw.exif.size()));
        }
    } catch (...) {
        // Entries read before the exception are discarded, so half an EXIF block is never kept.
        m.exif_.clear();
    }
    // A separate XMP packet replaces what the TIFF file gave. It is decoded into a local first, so
    // a failed decode leaves the earlier XMP in place; IPTC below works the same way.
    try {
        if (!raw.xmp.empty()) {
            Exiv2::XmpData xmp;
            if (Exiv2::XmpParser::decode(xmp, raw.xmp) == 0) m.xmp_ = std::move(xmp);
        }
    } catch (...) {
    }
    try {
        if (!raw.iptc.empty()) {
            Exiv2::IptcData iptc;
            if (Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(raw.iptc.data()),
                                          static_cast<uint32_t>(raw.iptc.size())) == 0)
                m.iptc_ = std::move(iptc);
        }
    } catch (...) {
    }
    if (m.empty()) return std::nullopt;
    return m;
}

namespace {

template <typename Number>
std::string numberText(Number number) {
    // Room enough for the longest results: 20 characters for a 64-bit integer, 24 for a double in
    // its shortest exact form.
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
}

// A property value as the text exiv2 reads for a value of the type: numbers
// without the locale, a single fraction for a rational.
std::string valueText(const ImageProperties& value, Exiv2::TypeId type) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return numberText(value.get<std::int64_t>());
    // Booleans, nulls, arrays and objects become empty text, which addValue skips.
    if (!value.is_number()) return {};
    const double number = value.get<double>();
    if (type == Exiv2::unsignedRational || type == Exiv2::signedRational) {
        // For example 0.5 becomes 1/2 and is written as "1/2".
        const Exiv2::Rational r = Exiv2::floatToRationalCast(static_cast<float>(number));
        return numberText(r.first) + "/" + numberText(r.second);
    }
    return numberText(number);
}

// Adds the datum when exiv2 reads the value for it.
template <typename Datum, typename Data>
void addValue(Data& data, Datum datum, Exiv2::TypeId type, const ImageProperties& value) {
    const std::string text = valueText(value, type);
    // setValue returns 0 only when the text could be read as the datum's type; otherwise the datum
    // is not added.
    if (!text.empty() && datum.setValue(text) == 0) data.add(datum);
}

}  // namespace

std::optional<ImageMetadata> ImageMetadata::fromProperties(const ImageProperties& properties) {
    ensureExiv2Ready();
    ImageMetadata m;
    if (!properties.is_object()) return std::nullopt;
    for (const ExifPropertyGroup& group : exifPropertyGroups) {
        const auto dictionary = properties.find(group.dictionary);
        if (dictionary == properties.end() || !dictionary->is_object()) continue;
        for (const auto& [name, value] : dictionary->items()) {
            // The try is inside the loop because ExifKey throws on a tag name it does not know,
            // and that must cost only this entry. "FNumber" in "{Exif}" becomes the key
            // Exif.Photo.FNumber.
            try {
                const Exiv2::ExifKey key("Exif." + std::string(group.ifd) + "." + name);
                addValue(m.exif_, Exiv2::Exifdatum(key), key.defaultTypeId(), value);
            } catch (...) {
            }
        }
    }
    if (const auto iptc = properties.find(property::iptcDictionary); iptc != properties.end() && iptc->is_object()) {
        for (const auto& [name, value] : iptc->items()) {
            // The dictionary does not say which IPTC record a name belongs to, so both are tried.
            // IptcKey throws when the record has no such dataset, which leads on to the next one.
            for (const char* record : {"Application2", "Envelope"}) {
                try {
                    const Exiv2::IptcKey key("Iptc." + std::string(record) + "." + name);
                    addValue(m.iptc_, Exiv2::Iptcdatum(key), Exiv2::IptcDataSets::dataSetType(key.tag(), key.record()),
                             value);
                    // Reached once the key is accepted, even if the value was not readable.
                    break;
                } catch (...) {
                }
            }
        }
    }
    if (m.empty()) return std::nullopt;
    return m;
}

int ImageMetadata::orientation() const {
    try {
        const auto e = exif_.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // An EXIF value is returned as it stands, even outside 1 to 8, and then hides the XMP one;
        // ImageSource::orientation does the range check.
        if (e != exif_.end() && e->count() > 0) return static_cast<int>(e->toLong());
        const auto x = xmp_.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        if (x != xmp_.end() && x->count() > 0) return static_cast<int>(x->toLong());
    } catch (...) {
    }
    return 0;
}

void ImageMetadata::setUpright() {
    // Indexing creates the tag when it is absent, so afterwards the metadata is not empty and
    // orientation() gives 1.
    exif_["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
    if (!xmp_.empty()) xmp_["Xmp.tiff.Orientation"] = "1";
}

void ImageMetadata::removePixelDimensions() {
    for (const char* key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"}) {
        const auto it = exif_.findKey(Exiv2::ExifKey(key));
        // Erasing the end iterator is undefined, hence the test for an absent tag.
        if (it != exif_.end()) exif_.erase(it);
    }
    for (const char* key : {"Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension"}) {
        const auto it = xmp_.findKey(Exiv2::XmpKey(key));
        if (it != xmp_.end()) xmp_.erase(it);
    }
}

}  // namespace tamarindle::image
