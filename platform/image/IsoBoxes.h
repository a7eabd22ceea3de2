#pragma once

// ISO base media file boxes (HEIF, AVIF), walked without trusting any size.
#include "platform/image/ByteReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamarindle::image {

struct IsoBox {
    std::uint32_t type;
    std::span<const std::uint8_t> body;
};

// The box at `offset`, which then moves past it; none when the data holds
// no whole box there.
inline std::optional<IsoBox> nextBox(std::span<const std::uint8_t> d, std::size_t& offset) {
    if (d.size() - offset < 8) return std::nullopt;
    std::uint64_t size = readBE32(d.data() + offset);
    const std::uint32_t type = readBE32(d.data() + offset + 4);
    std::size_t header = 8;
    if (size == 1) {
        if (d.size() - offset < 16) return std::nullopt;
        size = std::uint64_t{readBE32(d.data() + offset + 8)} << 32 | readBE32(d.data() + offset + 12);
        header = 16;
    } else if (size == 0) {
        size = d.size() - offset;
    }
    if (size < header || size > d.size() - offset) return std::nullopt;
    IsoBox box{type, d.subspan(offset + header, size - header)};
    offset += size;
    return box;
}

inline std::optional<IsoBox> findBox(std::span<const std::uint8_t> d, std::uint32_t type) {
    std::size_t offset = 0;
    while (auto box = nextBox(d, offset))
        if (box->type == type) return box;
    return std::nullopt;
}

// The brands of the file's leading ftyp box, the major brand first.
struct Brands {
    std::vector<std::uint32_t> all;
    bool has(const char (&s)[5]) const { return std::find(all.begin(), all.end(), fourcc(s)) != all.end(); }
};

inline std::optional<Brands> brandsOf(std::span<const std::uint8_t> d) {
    std::size_t offset = 0;
    const auto ftyp = nextBox(d, offset);
    if (!ftyp || ftyp->type != fourcc("ftyp") || ftyp->body.size() < 8) return std::nullopt;
    Brands b;
    b.all.push_back(readBE32(ftyp->body.data()));
    for (std::size_t i = 8; i + 4 <= ftyp->body.size(); i += 4) b.all.push_back(readBE32(ftyp->body.data() + i));
    return b;
}

// An image sequence: a sequence brand, or a movie box.
inline bool isImageSequence(std::span<const std::uint8_t> d, const Brands& brands) {
    return brands.has("msf1") || brands.has("hevs") || brands.has("avis") || findBox(d, fourcc("moov")).has_value();
}

}  // namespace tamarindle::image
