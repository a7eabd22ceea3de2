/*
 * Walks the boxes of a HEIF file in two passes over one map of items keyed by ID. Item locations
 * come first and are required: if they fail, the result is an empty map. Properties come second
 * and are optional, so a damaged property box leaves the items with what was read up to there.
 * Both passes pull their fields through the same bounds-checked reader.
 */
#include "platform/image/HeifItems.h"

#include "platform/image/IsoBoxes.h"

#include <optional>

namespace tamarindle::image {

namespace {

// Reads big-endian fields of 0, 2, 4 or 8 bytes without passing the end.
class FieldReader {
public:
    // Since at_ never passes the size, the subtraction in read() cannot wrap. A failed read leaves
    // the position where it was.
    explicit FieldReader(std::span<const std::uint8_t> d) : d_(d) {}
    std::optional<std::uint64_t> read(std::size_t bytes) {
        // A width of 0 succeeds with the value 0, which lets callers read an absent optional field
        // like a present one.
        if (bytes != 0 && bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) return std::nullopt;
        if (d_.size() - at_ < bytes) return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i) v = v << 8 | d_[at_ + i];
        at_ += bytes;
        return v;
    }

private:
    std::span<const std::uint8_t> d_;
    std::size_t at_ = 0;
};

// Returns false at the first field that does not fit, with items possibly half filled; the caller
// then drops the whole map.
bool readLocations(std::span<const std::uint8_t> iloc, std::map<std::uint32_t, HeifItem>& items) {
    FieldReader r(iloc);
    const auto header = r.read(4);
    const auto sizes = r.read(2);
    if (!header || !sizes) return false;
    const unsigned version = static_cast<unsigned>(*header >> 24);
    if (version > 2) return false;
    // Each nibble is a field width in bytes: 0x4400 gives 4-byte offsets and lengths and no base
    // offset. The lowest nibble counts only from version 1 on.
    const std::size_t offsetSize = *sizes >> 12 & 0xF;
    const std::size_t lengthSize = *sizes >> 8 & 0xF;
    const std::size_t baseSize = *sizes >> 4 & 0xF;
    const std::size_t indexSize = version > 0 ? (*sizes & 0xF) : 0;
    const auto count = r.read(version < 2 ? 2 : 4);
    if (!count) return false;
    // Extents of no stated size take no bytes; their number is bounded
    // instead, far above what any real file lists.
    std::uint64_t budget = 1u << 16;
    // The count is not trusted for any allocation: every entry takes at least six bytes, so a
    // short box ends the loop.
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto id = r.read(version < 2 ? 2 : 4);
        const auto method = version > 0 ? r.read(2) : std::optional<std::uint64_t>{0};
        const auto reference = r.read(2);
        const auto base = r.read(baseSize);
        const auto extents = r.read(2);
        if (!id || !method || !reference || !base || !extents || *extents > budget) return false;
        // The budget is shared by all items, not granted to each one.
        budget -= *extents;
        HeifItem& item = items[static_cast<std::uint32_t>(*id)];
        item.constructionMethod = static_cast<std::uint16_t>(*method & 0xF);
        // An ID listed twice keeps only the extents of its last entry.
        item.extents.clear();
        for (std::uint64_t e = 0; e < *extents; ++e) {
            // Read only to step over it; the value is not kept.
            const auto index = r.read(indexSize);
            const auto offset = r.read(offsetSize);
            const auto length = r.read(lengthSize);
            if (!index || !offset || !length) return false;
            item.extents.emplace_back(*base + *offset, *length);
        }
    }
    return true;
}

void readProperties(std::span<const std::uint8_t> iprp, std::map<std::uint32_t, HeifItem>& items) {
    const auto ipco = findBox(iprp, fourcc("ipco"));
    const auto ipma = findBox(iprp, fourcc("ipma"));
    if (!ipco || !ipma) return;
    // Box types in file order, so that an association's index can be looked up by position.
    std::vector<std::uint32_t> types;
    std::size_t offset = 0;
    while (const auto property = nextBox(ipco->body, offset)) types.push_back(property->type);
    FieldReader r(ipma->body);
    const auto header = r.read(4);
    const auto count = r.read(4);
    if (!header || !count) return;
    const bool longIDs = (*header >> 24) >= 1;
    // The lowest flag bit widens every association from one byte to two.
    const bool longIndices = (*header & 1) != 0;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto id = r.read(longIDs ? 4 : 2);
        const auto associations = r.read(1);
        if (!id || !associations) return;
        // Creates the item if the locations did not list it.
        HeifItem& item = items[static_cast<std::uint32_t>(*id)];
        for (std::uint64_t a = 0; a < *associations; ++a) {
            const auto entry = r.read(longIndices ? 2 : 1);
            if (!entry) return;
            // The top bit says whether the property is essential.
            const std::uint64_t index = *entry & (longIndices ? 0x7FFF : 0x7F);
            // Indices count from 1, and 0 names no property. The one-byte entry 0x83 is index 3
            // with the top bit set and takes types[2]; an index past the list is skipped.
            if (index >= 1 && index <= types.size()) item.properties.push_back(types[index - 1]);
        }
    }
}

}  // namespace

std::map<std::uint32_t, HeifItem> readHeifItems(std::span<const std::uint8_t> d) {
    std::map<std::uint32_t, HeifItem> items;
    const auto meta = findBox(d, fourcc("meta"));
    if (!meta || meta->body.size() < 4) return items;
    // Skips the four bytes of version and flags that precede the child boxes.
    const auto children = meta->body.subspan(4);
    const auto iloc = findBox(children, fourcc("iloc"));
    if (!iloc || !readLocations(iloc->body, items)) return {};
    if (const auto iprp = findBox(children, fourcc("iprp"))) readProperties(iprp->body, items);
    return items;
}

}  // namespace tamarindle::image
