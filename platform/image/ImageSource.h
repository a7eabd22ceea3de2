#pragma once

#include "platform/image/Bitmap.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/ImageMetadata.h"
#include "platform/image/ImageProperties.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tamarindle::image {

class MappedFile;

// An opened image file: its format found from its first bytes (never from
// its name), its frames and their properties. Shared and immutable; any
// thread may decode from it.
class ImageSource {
public:
    // Null when the file cannot be read or no codec recognises and parses it.
    static std::shared_ptr<const ImageSource> open(const std::filesystem::path& path);
    // The same over bytes held in memory, which are copied.
    static std::shared_ptr<const ImageSource> fromBytes(std::span<const std::uint8_t> bytes);
    // The same over bytes it takes and keeps.
    static std::shared_ptr<const ImageSource> fromBytes(std::vector<std::uint8_t>&& bytes);

    ~ImageSource();

    std::string_view typeIdentifier() const { return type_; }
    std::size_t count() const;
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    // The frame's property dictionary (ImageProperties keys); an empty
    // object for an index out of range.
    ImageProperties properties(std::size_t index) const;
    ImageProperties containerProperties() const;
    // The frame's facts as its container states them; null out of range.
    const FrameInfo* frameInfo(std::size_t index) const;

    // The EXIF orientation of the frame, 1 to 8 (1 when missing or invalid).
    int orientation(std::size_t index) const;
    std::optional<ImageMetadata> metadata(std::size_t index) const;
    bool hasGainMap(std::size_t index) const;

    // The frame as stored, at its own depth and with straight alpha; its
    // ICC profile travels with it. Throws ImageError; the limits are checked
    // before any pixel memory is taken.
    Bitmap decodeStored(std::size_t index, const DecodeLimits& limits = {}) const;
    // The frame's pixels as decodeStored gives them, a band of rows at a time
    // (ImageContainer::decodeInBands), to reduce or copy as it comes.
    void decodeStoredInBands(std::size_t index, const DecodeLimits& limits,
                             const ImageContainer::BandSink& sink) const;
    // The frame upright (its EXIF orientation applied).
    Bitmap decode(std::size_t index, const DecodeLimits& limits = {}) const;
    // The frame upright and reduced so that its longer side is at most
    // maxPixelSize.
    Bitmap thumbnail(std::size_t index, std::uint32_t maxPixelSize, const DecodeLimits& limits = {}) const;

private:
    ImageSource() = default;
    static std::shared_ptr<const ImageSource> create(std::shared_ptr<const MappedFile> file,
                                                     std::vector<std::uint8_t> owned);
    const std::vector<std::uint8_t>& profileOf(const FrameInfo& info) const;

    std::shared_ptr<const MappedFile> file_;
    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> bytes_;
    std::string_view type_;
    std::unique_ptr<ImageContainer> container_;
};

}  // namespace tamarindle::image
