/*
 * Inserts 100,000 distinct paths into a PathTable beside a std::map, then checks that lookups, the
 * size and a full walk agree with that map.
 */
#include "engines/archive/PathTable.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// Enough paths to grow the table many times, some longer than its blocks.
TEST(PathTable, KeepsEveryPathAndItsFlagsAsItGrows) {
    std::map<std::string, uint8_t> expected;
    PathTable table;
    for (int i = 0; i < 100'000; ++i) {
        std::string path = "folder" + std::to_string(i % 97) + "/file" + std::to_string(i);
        // Ten paths, at i = 0, 10,000 and so on, get 70,000 to 160,000 extra characters.
        if (i % 10'000 == 0) path += std::string(70'000 + i, 'x');
        const auto inserted = table.insert(path);
        ASSERT_TRUE(inserted.added);
        EXPECT_EQ(inserted.path, path);
        *inserted.flags = static_cast<uint8_t>(i % 251);
        expected[path] = static_cast<uint8_t>(i % 251);
    }
    // The loop stored this path at i = 3, so a repeat adds nothing.
    EXPECT_FALSE(table.insert("folder3/file3").added);
    EXPECT_EQ(table.size(), expected.size());
    for (const auto& [path, flags] : expected) {
        const uint8_t* found = table.find(path);
        ASSERT_NE(found, nullptr) << path.substr(0, 40);
        EXPECT_EQ(*found, flags);
    }
    // A mere prefix of a stored path must not match.
    EXPECT_FALSE(table.contains("folder3/file"));
    EXPECT_FALSE(table.contains(""));

    std::map<std::string, uint8_t> visited;
    table.forEach([&](std::string_view path, uint8_t flags) { visited.emplace(path, flags); });
    EXPECT_EQ(visited, expected);
}

}  // namespace
}  // namespace tamarindle
