/*
 * Feeds stripGIFMetadata small GIFs put together from hand-written blocks and compares the result
 * byte for byte. Each block constant is a whole unit with its own length bytes and zero
 * terminator, so a test can join it to the header or cut it short on purpose. Damaged input has to
 * end in a ConversionFailure with the same wording, whichever block is at fault.
 */
#include "engines/media/GIFMetadata.h"

#include <gtest/gtest.h>

#include "tests/engines/media/MediaTestSupport.h"

namespace tamarindle {
namespace {

// Appends one byte at a time so that zeros are kept; a literal converted to std::string would end
// at the first one.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values) text.push_back(static_cast<char>(value));
    return text;
}

// A 1 × 1 GIF89a with a two-colour global table.
const std::string header = "GIF89a" + bytes({1, 0, 1, 0, 0x80, 0, 0}) + bytes({0, 0, 0, 255, 255, 255});
const std::string comment = bytes({0x21, 0xFE, 3}) + "abc" + bytes({0});
const std::string xmp = bytes({0x21, 0xFF, 11}) + "XMP DataXMP" + bytes({2}) + "<x" + bytes({0});
const std::string loop = bytes({0x21, 0xFF, 11}) + "NETSCAPE2.0" + bytes({3, 1, 0, 0, 0});
const std::string graphicControl = bytes({0x21, 0xF9, 4, 0, 10, 0, 0, 0});
const std::string image = bytes({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0});

TEST(GIFMetadata, DropsCommentsAndForeignApplicationData) {
    const std::string gif = header + comment + xmp + loop + graphicControl + image + "\x3B" + "trailing junk";
    EXPECT_EQ(stripGIFMetadata(gif), header + loop + graphicControl + image + "\x3B");
}

TEST(GIFMetadata, KeepsLocalColourTables) {
    std::string framed = image;
    framed[9] = static_cast<char>(0x80);  // a local table of two colours follows the descriptor
    // Offset 10 is right behind the ten-byte descriptor, and 2 colours × 3 bytes fill the table.
    framed.insert(10, bytes({1, 2, 3, 4, 5, 6}));
    const std::string gif = header + framed + "\x3B";
    EXPECT_EQ(stripGIFMetadata(gif), gif);
}

TEST(GIFMetadata, DamagedFilesFail) {
    const std::string complete = header + loop + image + "\x3B";
    struct Case {
        const char* name;
        std::string gif;
    };
    // The header takes 19 bytes, so a cut at 15 leaves 2 of the global table's 6 bytes. The flags
    // 0x87 promise 256 local colours, or 768 bytes, and one byte follows.
    const Case cases[] = {
        {"12 bytes", complete.substr(0, 12)},
        {"not a GIF", "PNG89a" + complete.substr(6)},
        {"a global table past the end", complete.substr(0, 15)},
        {"cut inside an image’s sub-blocks", header + image.substr(0, 13)},
        {"cut inside an extension", header + loop.substr(0, 2)},
        {"a local table past the end", header + bytes({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x87, 0})},
        {"an unknown block", header + bytes({0x00}) + "\x3B"},
        {"no trailer", header + loop + image},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = test::failureOf([&] { stripGIFMetadata(c.gif); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::failed);
        EXPECT_EQ(failure->message(), "The file appears to be damaged or incomplete; only part of it could be read.");
        EXPECT_EQ(failure->recoverySuggestion(), "Open the file in another app to check it, or try a different copy.");
        EXPECT_EQ(failure->details(), std::nullopt);
    }
}

}  // namespace
}  // namespace tamarindle
