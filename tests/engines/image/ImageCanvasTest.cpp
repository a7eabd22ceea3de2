/*
 * Checks how decoded bitmaps are made ready for an image writer. prepareForWriter takes over a
 * bitmap and either passes it on or redraws it in a form the target accepts, and reports whether
 * transparency was filled with white. makeCanvas is also tested directly, for premultiplied alpha,
 * 16-bit samples and the size limit. Inputs come from deepPng, which goes through a real 16-bit
 * file, or from `filled`, which builds them in memory.
 */
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageWriterTables.h"

#include "core/ConversionFailure.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

using image::AlphaMode;
using image::Bitmap;
using image::ColorModel;
using image::SampleType;
using test::mustRun;
using test::quoted;

// A 16-bit PNG made by ImageMagick from big-endian raw samples, decoded.
Bitmap deepPng(const test::TempDir& dir, std::uint32_t width, std::uint32_t height, const char* layout,
               const std::vector<std::uint16_t>& pixel) {
    // The high byte goes first, to match -endian MSB: 33025 is written as 0x81, 0x01. The one
    // pixel is repeated over the whole picture.
    std::string raw;
    for (std::uint32_t i = 0; i < width * height; ++i)
        for (const std::uint16_t v : pixel) raw += {char(v >> 8), char(v & 0xFF)};
    const auto rawFile = dir.write("pixels.raw", raw);
    const auto png = dir / "deep.png";
    // The PNG48 and PNG64 prefixes force 16 bits a channel; ImageMagick could otherwise pick a
    // smaller form for a single colour. `layout` must name as many channels as `pixel` has values.
    mustRun("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " -depth 16 -endian MSB " + layout + ":" +
            quoted(rawFile) + " PNG" + (pixel.size() == 4 ? "64:" : "48:") + quoted(png));
    const auto source = ImageEngine::openSource(png);
    Bitmap b = ImageEngine::decode(source, 0);
    // Guards the callers: with 8-bit samples there would be nothing to dither.
    EXPECT_EQ(b.sampleType(), SampleType::uint16);
    return b;
}

// The table is an 8 by 8 tile stored row by row, with values (M + 0.5) / 64 for ranks M from 0 to
// 63. The entries checked have ranks 0, 32, 48 and 21. The added half keeps thresholds strictly
// between 0 and 1.
TEST(ImageCanvas, DitherThresholds) {
    const auto& t = ditherThresholds();
    EXPECT_FLOAT_EQ(t[0], 0.5f / 64);
    EXPECT_FLOAT_EQ(t[1], 32.5f / 64);
    EXPECT_FLOAT_EQ(t[8], 48.5f / 64);
    EXPECT_FLOAT_EQ(t[63], 21.5f / 64);
}

// 33025 / 257 is about 128.502, so red lies between two 8-bit levels. Adding the threshold and
// dropping the fraction gives the expected values: rank 31 makes 128.994, hence 128, and rank 32
// makes 129.010, hence 129. Green and red's other neighbour blue sit at the ends of the range and
// must not vary.
TEST(ImageCanvas, SixteenBitPngDithersEvenlyBetweenNeighbours) {
    test::TempDir dir;
    const Bitmap deep = deepPng(dir, 16, 16, "rgb", {33025, 65535, 0});
    const auto prepared = ImageEngine::prepareForWriter(deep.clone(), FileFormat::jpg);
    EXPECT_FALSE(prepared.flattened);
    const Bitmap& canvas = prepared.image;
    ASSERT_EQ(canvas.sampleType(), SampleType::uint8);
    ASSERT_EQ(canvas.alphaMode(), AlphaMode::skipLast);
    const auto& t = ditherThresholds();
    int low = 0;
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            // Four bytes a pixel even without alpha: skipLast keeps a fourth byte that carries no
            // meaning.
            const std::uint8_t* p = canvas.row(y) + x * 4;
            const bool below32 = t[(x % 8) + 8 * (y % 8)] < 0.5f;  // M ≤ 31
            EXPECT_EQ(p[0], below32 ? 128 : 129) << x << "," << y;
            EXPECT_EQ(p[1], 255);
            EXPECT_EQ(p[2], 0);
            low += p[0] == 128;
        }
    }
    // The canvas holds four 8 by 8 tiles, and half of each tile's 64 thresholds lie below 0.5.
    EXPECT_EQ(low, 4 * 32);
}

TEST(ImageCanvas, HalfTransparentSixteenBitPixel) {
    test::TempDir dir;
    const Bitmap deep = deepPng(dir, 1, 1, "rgba", {65535, 0, 0, 32768});
    ASSERT_EQ(deep.alphaMode(), AlphaMode::straight);
    EXPECT_TRUE(ImageEngine::hasTransparency(deep));

    // Kept: premultiplied, colour never above alpha.
    const Bitmap kept = ImageEngine::makeCanvas(deep, std::nullopt, false);
    ASSERT_EQ(kept.alphaMode(), AlphaMode::premultiplied);
    const std::uint8_t* k = kept.data();
    EXPECT_EQ(k[3], 128);
    // Full red at half alpha is 127.5, so either neighbour is accepted; 128 still doesn't exceed
    // the alpha.
    EXPECT_GE(k[0], 127);
    EXPECT_LE(k[0], 128);
    EXPECT_EQ(k[1], 0);
    EXPECT_EQ(k[2], 0);

    // Over white: an opaque pink, and the JPEG writer is told it was filled.
    const auto prepared = ImageEngine::prepareForWriter(deep.clone(), FileFormat::jpg);
    EXPECT_TRUE(prepared.flattened);
    const std::uint8_t* p = prepared.image.data();
    EXPECT_EQ(p[0], 255);
    // Green and blue are 0 in the source, so half of the white, 127.5, is all they get. Red is
    // full in both layers and stays 255.
    EXPECT_NEAR(p[1], 127, 1);
    EXPECT_NEAR(p[2], 127, 1);
}

// Sets every byte to `value`, alpha included, so 128 with straight alpha is a half-transparent
// picture. A 16-bit sample gets the byte twice: 0xFF makes 65535.
Bitmap filled(std::uint32_t w, std::uint32_t h, SampleType type, ColorModel model, AlphaMode alpha,
              std::uint8_t value) {
    Bitmap b(w, h, type, model, alpha);
    for (std::uint32_t y = 0; y < h; ++y) std::memset(b.row(y), value, b.rowBytes());
    return b;
}

TEST(ImageCanvas, PrepareForWriter) {
    // Opaque 8-bit RGB to JPEG: the same pixels, nothing copied.
    Bitmap opaque = filled(4, 4, SampleType::uint8, ColorModel::rgb, AlphaMode::none, 90);
    // Taken before the move, since `opaque` must not be read afterwards. The same address later
    // shows that the pixels were handed over.
    const std::uint8_t* pixels = opaque.data();
    auto same = ImageEngine::prepareForWriter(std::move(opaque), FileFormat::jpg);
    EXPECT_FALSE(same.flattened);
    EXPECT_EQ(same.image.data(), pixels);

    // An alpha channel that is opaque everywhere is redrawn, not flattened.
    auto redrawn = ImageEngine::prepareForWriter(
        filled(4, 4, SampleType::uint8, ColorModel::rgb, AlphaMode::straight, 255), FileFormat::jpg);
    EXPECT_FALSE(redrawn.flattened);
    EXPECT_EQ(redrawn.image.alphaMode(), AlphaMode::skipLast);

    // Transparent to JPEG: white shows through.
    auto clear = ImageEngine::prepareForWriter(
        filled(2, 2, SampleType::uint8, ColorModel::rgb, AlphaMode::straight, 0), FileFormat::jpg);
    EXPECT_TRUE(clear.flattened);
    // The source bytes are all 0, black under zero alpha, so 255 can only come from the white.
    EXPECT_EQ(clear.image.data()[0], 255);

    // Grey with alpha becomes sRGB with alpha for HEIC; plain grey stays.
    auto greyAlpha = ImageEngine::prepareForWriter(
        filled(2, 2, SampleType::uint8, ColorModel::grey, AlphaMode::straight, 128), FileFormat::heic);
    EXPECT_EQ(greyAlpha.image.colorModel(), ColorModel::rgb);
    EXPECT_EQ(greyAlpha.image.alphaMode(), AlphaMode::premultiplied);
    auto grey = ImageEngine::prepareForWriter(
        filled(2, 2, SampleType::uint8, ColorModel::grey, AlphaMode::none, 128), FileFormat::heic);
    EXPECT_EQ(grey.image.colorModel(), ColorModel::grey);
    auto rgba = ImageEngine::prepareForWriter(
        filled(2, 2, SampleType::uint8, ColorModel::rgb, AlphaMode::straight, 128), FileFormat::heic);
    // Straight alpha shows that the bitmap passed through, as the redrawn grey above came out
    // premultiplied.
    EXPECT_EQ(rgba.image.alphaMode(), AlphaMode::straight);

    // WebP takes 8-bit RGB as it is and anything else redrawn in RGB.
    EXPECT_EQ(ImageEngine::prepareForWriter(filled(2, 2, SampleType::uint8, ColorModel::rgb, AlphaMode::straight, 9),
                                            FileFormat::webp).image.alphaMode(),
              AlphaMode::straight);
    auto deepGrey = ImageEngine::prepareForWriter(
        filled(2, 2, SampleType::uint16, ColorModel::grey, AlphaMode::none, 0xFF), FileFormat::webp);
    EXPECT_EQ(deepGrey.image.colorModel(), ColorModel::rgb);
    EXPECT_EQ(deepGrey.image.data()[0], 255);

    // CMYK is redrawn into sRGB for JPEG and WebP; PNG and TIFF take anything.
    for (const FileFormat format : {FileFormat::jpg, FileFormat::webp}) {
        auto cmyk = ImageEngine::prepareForWriter(
            filled(2, 2, SampleType::uint8, ColorModel::cmyk, AlphaMode::none, 0), format);
        EXPECT_EQ(cmyk.image.colorModel(), ColorModel::rgb) << format.rawValue();
        EXPECT_TRUE(cmyk.image.iccProfile().empty()) << format.rawValue();
        // The margin below 255 leaves room for the colour conversion's own white.
        EXPECT_GT(cmyk.image.data()[0], 240) << format.rawValue();  // no ink is white
    }
    for (const FileFormat format : {FileFormat::png, FileFormat::tiff}) {
        // Samples still 16 bits wide show that the bitmap was not redrawn to 8.
        EXPECT_EQ(ImageEngine::prepareForWriter(filled(2, 2, SampleType::uint16, ColorModel::cmyk, AlphaMode::none, 0),
                                                format).image.sampleType(),
                  SampleType::uint16)
            << format.rawValue();
    }
}

// Dithering must leave black and white alone: even the largest threshold, about 0.992, lifts 0 to
// less than 1 and 255 to less than 256.
TEST(ImageCanvas, DeepSamplesAtTheEnds) {
    Bitmap ends(2, 1, SampleType::uint16, ColorModel::grey, AlphaMode::none);
    reinterpret_cast<std::uint16_t*>(ends.data())[0] = 65535;
    reinterpret_cast<std::uint16_t*>(ends.data())[1] = 0;
    const Bitmap canvas = ImageEngine::makeCanvas(ends, std::nullopt, false);
    ASSERT_EQ(canvas.colorModel(), ColorModel::grey);
    EXPECT_EQ(canvas.data()[0], 255);
    EXPECT_EQ(canvas.data()[1], 0);
}

TEST(ImageCanvas, RefusesCanvasesOverThePixelLimit) {
    // Never touched, so the memory is only reserved.
    const Bitmap huge(15'000, 10'001, SampleType::uint8, ColorModel::grey, AlphaMode::none);
    try {
        // The canvas would need 15,000 x 10,001 = 150,015,000 pixels.
        ImageEngine::makeCanvas(huge, std::nullopt, false);
        // Reached only if nothing was thrown; without it the test would then pass.
        ADD_FAILURE() << "no failure";
    } catch (const ConversionFailure& f) {
        EXPECT_EQ(f.kind(), ConversionFailure::Kind::invalid);
        EXPECT_EQ(f.message(), "The image is too large.");
    }
}

TEST(ImageCanvas, WriterTables) {
    EXPECT_EQ(imageWriterType(FileFormat::jpg), "public.jpeg");
    EXPECT_EQ(imageWriterType(FileFormat::tiff), "public.tiff");
    // WebP has no type in this table, so callers must test the result before using it.
    EXPECT_FALSE(imageWriterType(FileFormat::webp));
    EXPECT_EQ(jpegQualityTable[1], 0.86);
    EXPECT_EQ(lossyQualityTable[0], 0.65);
}

}  // namespace
}  // namespace tamarindle
