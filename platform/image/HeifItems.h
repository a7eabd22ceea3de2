#pragma once

// What a HEIF or AVIF file's meta box says about its items, read from the
// boxes themselves where libheif does not tell: where each item's coded data
// lie and which properties it has.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace tamarindle::image {

struct HeifItem {
    // Where the coded data lie: the construction method, then each extent's
    // offset (base offset included) and length, in order.
    std::uint16_t constructionMethod = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
    // The four-character codes of its properties, in association order.
    std::vector<std::uint32_t> properties;
};

// The items by ID; empty when the meta box or its item locations cannot be
// read. Items without properties or locations are listed all the same.
std::map<std::uint32_t, HeifItem> readHeifItems(std::span<const std::uint8_t> file);

}  // namespace tamarindle::image
