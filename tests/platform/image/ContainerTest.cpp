// Containers with more than one image, and the containers we can only
// recognise.
#include "platform/image/ImageSource.h"

#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>

namespace tamarindle::image {
namespace {

using test::mustRun;
using test::quoted;

TEST(Containers, TiffPagesAreFrames) {
    test::TempDir dir;
    const auto tiff = dir / "pages.tiff";
    mustRun("convert -size 30x20 xc:red \\( -size 10x40 xc:lime \\) \\( -size 5x5 xc:blue \\) -depth 8 " +
            quoted(tiff));
    const auto source = ImageSource::open(tiff);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 3u);
    // Pages keep their own sizes, unlike the frames of an animation, so the second one reports 10
    // and not the 30 of the first.
    EXPECT_EQ(source->properties(1)[property::pixelWidth], 10);
    const Bitmap third = source->decode(2);
    EXPECT_EQ(third.width(), 5u);
    EXPECT_EQ(test::samples8(third, "RGB")[2], 255);
}

TEST(Containers, TiffOrientationAndCmyk) {
    test::TempDir dir;
    const auto tiff = dir / "cmyk.tiff";
    mustRun("convert -size 40x20 xc:blue -fill red -draw 'rectangle 0,0 7,7' -colorspace CMYK -alpha off -depth 8 " +
            quoted(tiff));
    // Orientation 6 means the stored picture needs a quarter turn clockwise, which takes 40 × 20
    // to 20 × 40; -n lets exiftool accept the bare number.
    mustRun("exiftool -q -overwrite_original -n -Orientation=6 " + quoted(tiff));
    const auto source = ImageSource::open(tiff);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->properties(0)[property::colorModel], "CMYK");
    // orientation() still reports the stored value although decode() returns pixels already
    // turned, so a caller who applied it to the bitmap would turn the picture twice.
    EXPECT_EQ(source->orientation(0), 6);
    const Bitmap upright = source->decode(0);
    EXPECT_EQ(upright.colorModel(), ColorModel::cmyk);
    ASSERT_EQ(upright.width(), 20u);
    // The red corner (no cyan, full magenta and yellow) is now top right.
    const std::uint8_t* corner = upright.row(0) + 19 * upright.bytesPerPixel();
    EXPECT_LT(corner[0], 10);
    EXPECT_GT(corner[1], 245);
}

TEST(Containers, AnimatedWebpMatchesItsGif) {
    test::TempDir dir;
    const auto gif = dir / "anim.gif";
    const auto webp = dir / "anim.webp";
    mustRun("convert -delay 30 -loop 0 -size 24x18 xc:white -fill red -draw 'rectangle 0,0 9,8' "
            "\\( -size 24x18 xc:white -fill blue -draw 'rectangle 8,6 20,15' \\) "
            "\\( -size 24x18 xc:yellow \\) -layers optimize " + quoted(gif));
    mustRun("gif2webp -quiet " + quoted(gif) + " -o " + quoted(webp));
    const auto animated = ImageSource::open(webp);
    const auto reference = ImageSource::open(gif);
    ASSERT_TRUE(animated);
    ASSERT_TRUE(reference);
    ASSERT_EQ(animated->count(), 3u);
    EXPECT_EQ(animated->containerProperties()[property::webpDictionary][property::loopCount], 0);
    EXPECT_DOUBLE_EQ(animated->properties(1)[property::webpDictionary][property::delayTime].get<double>(), 0.3);
    // gif2webp encodes losslessly by default, so the samples can be compared for equality.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(test::samples8(animated->decode(i), "RGBA"), test::samples8(reference->decode(i), "RGBA")) << i;
}

// A 1 × 1 RGB TIFF stored in one uncompressed tile of tileSide × tileSide
// pixels, of which the file holds `stored` bytes.
std::string tiledTiff(std::uint32_t tileSide, std::uint32_t stored) {
    // The bytes are put together by shifts, so the file is little-endian, as its "II" mark says,
    // on any host.
    const auto le16 = [](std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    const auto le32 = [](std::uint32_t v) {
        return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
    };
    // Entries stand in ascending tag order, as TIFF demands. Type 3 is a 16-bit and type 4 a
    // 32-bit number. The tile's offset is 8 because its data directly follow the header.
    const struct {
        std::uint16_t tag, type;
        std::uint32_t value;
    } entries[] = {{256, 4, 1}, {257, 4, 1}, {258, 3, 8},         {259, 3, 1},         {262, 3, 2},     {277, 3, 3},
                   {284, 3, 1}, {322, 4, tileSide}, {323, 4, tileSide}, {324, 4, 8}, {325, 4, stored}};
    // The tile is padded to an even length so that the directory after it starts at an even
    // offset: 768 stored bytes stay 768, while 3 become 4. `stored` must be at least 3, or the
    // unsigned subtraction wraps.
    std::string tile = "\x10\x20\x30" + std::string(stored - 3 + stored % 2, '\0');
    // The zero byte is appended separately because a string literal would end at it. The directory
    // offset is the 8 header bytes plus the tile, so 12 when 3 bytes are stored.
    std::string file = "II*" + std::string(1, '\0') + le32(8 + static_cast<std::uint32_t>(tile.size())) + tile;
    file += le16(static_cast<std::uint16_t>(std::size(entries)));
    // A value field is four bytes wide: a 16-bit value fills the first two and zeros the rest.
    for (const auto& e : entries)
        file += le16(e.tag) + le16(e.type) + le32(1) +
                (e.type == 3 ? le16(static_cast<std::uint16_t>(e.value)) + le16(0) : le32(e.value));
    // A next-directory offset of zero ends the list of pages.
    return file + le32(0);
}

TEST(Containers, TiffTilesLargerThanAnyFrameAreRefusedBeforeDecoding) {
    test::TempDir dir;
    // The same builder with an ordinary, fully stored tile must decode, which shows that the
    // refusal below comes from the tile's size and not from a malformed file.
    const auto small = ImageSource::open(dir.write("small.tiff", tiledTiff(16, 16 * 16 * 3)));
    ASSERT_TRUE(small);
    EXPECT_EQ(test::samples8(small->decode(0), "RGB"), (std::vector<std::uint8_t>{0x10, 0x20, 0x30}));

    // 16,384 × 16,384 pixels in one tile of a 1 × 1 image.
    const auto huge = ImageSource::open(dir.write("huge.tiff", tiledTiff(16'384, 3)));
    ASSERT_TRUE(huge);
    // The file holds 3 of the 805,306,368 bytes its tile would need, so the reason is checked too:
    // an error about short data would mean decoding had already begun.
    try {
        huge->decode(0);
        ADD_FAILURE() << "decoded";
    } catch (const ImageError& e) {
        EXPECT_EQ(e.reason(), ImageError::Reason::tooLarge) << e.what();
    }
}

// An ISO box: size, type, body.
std::string box(const std::string& type, const std::string& body) {
    // The size counts its own four bytes and the type's, so a 12-byte body makes a box of 20.
    const std::uint32_t n = static_cast<std::uint32_t>(body.size() + 8);
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + type + body;
}

std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

TEST(Containers, HeicSequencesAreRecognisedButNotDecoded) {
    test::TempDir dir;
    // Width and height are the last two fields of a version 0 track header, in 16.16 fixed point,
    // hence the shift by 16.
    std::string tkhd(84, '\0');
    tkhd.replace(76, 4, be32(320u << 16));
    tkhd.replace(80, 4, be32(240u << 16));
    const auto sequence = [&](std::uint32_t samples) {
        // A common sample size of zero promises a table with one size per sample, but the table is
        // left out here, so the count stands without support.
        const std::string stsz = std::string(4, '\0') + be32(0) + be32(samples);
        const std::string moov =
            box("moov", box("trak", box("tkhd", tkhd) +
                                        box("mdia", box("minf", box("stbl", box("stsz", stsz))))));
        // Every call replaces burst.heic, so the checks on one source are done before the next
        // call.
        return dir.write("burst.heic", box("ftyp", "msf1" + be32(0) + "msf1hevcmif1") + moov);
    };
    // A count the file does not back up costs nothing to open.
    const auto claimed = ImageSource::open(sequence(0xFFFFFFFF));
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->count(), 0xFFFFFFFFu);
    // This is the last valid index for the claimed count, which shows that properties are not
    // limited to the first frames.
    EXPECT_EQ(claimed->properties(0xFFFFFFFE)[property::pixelWidth], 320);

    const auto source = ImageSource::open(sequence(5));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->typeIdentifier(), imagetype::heics);
    EXPECT_EQ(source->count(), 5u);
    EXPECT_EQ(source->properties(0)[property::pixelWidth], 320);
    try {
        source->decode(0);
        ADD_FAILURE() << "decoded";
    } catch (const ImageError& e) {
        EXPECT_EQ(e.reason(), ImageError::Reason::unsupported);
    }
}

TEST(Containers, WebpMetadataAndProfile) {
    test::TempDir dir;
    const auto jpg = dir / "tagged.jpg";
    const auto webp = dir / "tagged.webp";
    mustRun("convert -size 20x10 xc:orange -profile /usr/share/color/icc/ghostscript/srgb.icc " + quoted(jpg));
    mustRun("exiftool -q -overwrite_original -EXIF:Artist=Painter -XMP-dc:Creator=Painter " + quoted(jpg));
    // cwebp drops metadata unless told otherwise; "all" carries EXIF, XMP and the ICC profile over
    // from the JPEG.
    mustRun("cwebp -quiet -metadata all " + quoted(jpg) + " -o " + quoted(webp));
    const auto source = ImageSource::open(webp);
    ASSERT_TRUE(source);
    auto metadata = source->metadata(0);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->exif()["Exif.Image.Artist"].toString(), "Painter");
    EXPECT_FALSE(metadata->xmp().empty());
    // The profile must be reachable without decoding and also travel with the decoded bitmap.
    EXPECT_FALSE(source->frameInfo(0)->icc.empty());
    EXPECT_FALSE(source->decode(0).iccProfile().empty());
}

}  // namespace
}  // namespace tamarindle::image
