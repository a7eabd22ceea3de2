/*
 * Assembles JPEG streams segment by segment around a genuinely encoded picture, passes them to
 * jpegWithoutMetadata and compares the result byte for byte. The body helper strips the start
 * marker and JFIF segment, so each test must put a start marker in front of it again. One test
 * checks which segments survive, the other which damage leads to an empty result.
 */
#include "platform/image/ImageDestination.h"
#include "platform/image/ImageSource.h"
#include "platform/image/JpegMarkers.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>

namespace tamarindle::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds 0xFF, the marker, a big-endian length and the payload. The length counts its own two
// bytes but not the marker, so "vendor" gives 00 08. Payloads must stay within 65533 bytes to fit.
Bytes segment(std::uint8_t marker, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    const std::string bytes = std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                                          static_cast<char>(length)} +
                              payload;
    return {bytes.begin(), bytes.end()};
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A small JPEG from libjpeg, without the JFIF segment it starts with.
Bytes encodedBody() {
    Bitmap image(16, 8, SampleType::uint8, ColorModel::rgb, AlphaMode::none);
    for (std::uint32_t y = 0; y < image.height(); ++y)
        for (std::size_t i = 0; i < image.rowBytes(); ++i) image.row(y)[i] = static_cast<std::uint8_t>(y * 30 + i);
    const Bytes jpeg = ImageDestination::encode(image, imagetype::jpeg, {});
    EXPECT_EQ(jpeg[3], 0xE0);
    // Bytes 4 and 5 hold the segment length, counted from offset 4, so a length of 16 puts the
    // next marker at offset 20.
    const std::size_t jfifEnd = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);
    return {jpeg.begin() + static_cast<long>(jfifEnd), jpeg.end()};
}

TEST(JpegMarkers, KeepsPixelsProfileAndAdobeAndDropsEveryOtherMetadata) {
    // The explicit lengths here and below keep the embedded zero bytes, at which a plain literal
    // would end.
    const std::string jfif = std::string("JFIF\0\x01\x02\x01\x00\x48\x00\x48", 12);
    const Bytes jfifWithThumbnail = segment(0xE0, jfif + std::string("\x01\x01\xFF\x00\x00", 5));
    // The expected segment has thumbnail dimensions of 0x0 and no pixel data, so its length must
    // be rewritten too: 16 instead of 19.
    const Bytes jfifWithout = segment(0xE0, jfif + std::string("\0\0", 2));
    // Shares marker 0xE2 with the MPF and FPXR segments below, so the payload's signature has to
    // decide what stays.
    const Bytes icc = segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + "profile");
    // The last byte is the colour transform, which tells a decoder how to interpret the
    // components; dropping the segment could change the colours.
    const Bytes adobe = segment(0xEE, std::string("Adobe\0\x64\0\0\0\0\x01", 12));
    const Bytes body = encodedBody();
    const Bytes soi{0xFF, 0xD8};
    const Bytes input = joined({soi, jfifWithThumbnail, segment(0xE1, std::string("Exif\0\0", 6) + "MM\0*gps"),
                                segment(0xE1, "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + "<x/>"), icc,
                                segment(0xE2, std::string("MPF\0", 4) + "index"),
                                segment(0xE2, std::string("FPXR\0", 5) + "flashpix"),
                                segment(0xED, std::string("Photoshop 3.0\0", 14) + "8BIM"), segment(0xFE, "comment"),
                                adobe, segment(0xE5, "vendor"),
                                // Fill bytes before a marker belong to no segment.
                                Bytes{0xFF, 0xFF}, body,
                                // A second image after EOI, as MPF files carry.
                                Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 'G', 'P'}});
    const std::optional<Bytes> clean = jpegWithoutMetadata(input);
    ASSERT_TRUE(clean);
    // Kept segments stay in their input order, and both the fill bytes and everything after the
    // first end marker are gone.
    EXPECT_EQ(*clean, joined({soi, jfifWithout, icc, adobe, body}));
    EXPECT_TRUE(ImageSource::fromBytes(*clean));
}

TEST(JpegMarkers, RefusesBrokenStructure) {
    const Bytes body = encodedBody();
    const Bytes whole = joined({Bytes{0xFF, 0xD8}, body});
    // Shows that the intact stream is accepted, so the refusals below come from the damage.
    ASSERT_TRUE(jpegWithoutMetadata(whole));
    // Missing only its end marker, the picture is whole: the copy gets one.
    const Bytes withoutEnd(whole.begin(), whole.end() - 2);
    EXPECT_EQ(jpegWithoutMetadata(withoutEnd), whole);
    // Loses the end marker and ten bytes before it. Unlike the case above, this must be refused,
    // not completed.
    const Bytes cutInData(whole.begin(), whole.end() - 12);
    const Bytes cutInASegment(whole.begin(), whole.begin() + 30);
    // Index 4 is the high byte of the first segment's length, after the start marker and FF E1;
    // setting it turns 0x0003 into 0xF003, or 61443.
    Bytes overlong = joined({Bytes{0xFF, 0xD8}, segment(0xE1, "x"), body});
    overlong[4] = 0xF0;  // the length runs past the end
    for (const Bytes& broken : {cutInData, cutInASegment, overlong, Bytes{'G', 'I', 'F', '8'}, Bytes{}})
        EXPECT_FALSE(jpegWithoutMetadata(broken));
}

}  // namespace
}  // namespace tamarindle::image
