/*
 * Checks that a file opened through MappedFile yields exactly the bytes on disk, for sizes up to
 * and just past readLimit, and that a folder or absent path yields nothing.
 */
#include "platform/image/MappedFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace tamarindle::image {
namespace {

TEST(MappedFile, GivesTheWholeFileWhetherReadOrMapped) {
    const test::TempDir dir;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, MappedFile::readLimit, MappedFile::readLimit + 1}) {
        std::string content(size, '\0');
        // Alone, i * 7 repeats every 256 bytes; i / 251 makes byte 256 a 1 where byte 0 is 0.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
        const auto file = MappedFile::open(dir.write("f", content));
        ASSERT_TRUE(file) << size;
        const auto bytes = file->bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content) << size;
    }
}

TEST(MappedFile, AFolderOrAMissingFileGivesNothing) {
    const test::TempDir dir;
    EXPECT_FALSE(MappedFile::open(dir.path()));
    EXPECT_FALSE(MappedFile::open(dir / "missing"));
}

}  // namespace
}  // namespace tamarindle::image
