/*
 * Checks the previews and thumbnails ImageEngine makes: a whole image loaded for display, a bitmap
 * resized to an exact size, and a file decoded small for a box. Input files are made on the spot
 * with command-line tools in a temporary folder, and the bitmaps are filled by hand, so the
 * expected sizes and colours follow from known input. Refusals are compared by their full message,
 * so rewording one in the engine breaks these tests.
 */
#include "core/ConversionFailure.h"
#include "engines/image/ImageEngine.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>

#include <functional>

namespace tamarindle {
namespace {

using image::AlphaMode;
using image::Bitmap;
using image::ColorModel;
using image::SampleType;
using test::failureMessage;
using test::mustRun;
using test::quoted;

TEST(ImagePreviewLoad, StillImagesAndSvg) {
    test::TempDir dir;
    const auto photo = dir / "turned.jpg";
    mustRun("convert -size 40x30 xc:red " + quoted(photo));
    // Orientation 6 means a quarter turn for display; the stored pixels stay 40x30, so 30x40 below
    // shows that the turn was applied.
    mustRun("exiftool -overwrite_original -Orientation#=6 " + quoted(photo));
    const Bitmap turned = ImageEngine::loadImage(photo);
    EXPECT_EQ(turned.width(), 30u);
    EXPECT_EQ(turned.height(), 40u);

    // Written empty just to get a path; the shell then fills it with gzipped SVG.
    const auto svg = dir.write("a.svgz", "");
    ASSERT_EQ(test::runShell("printf '%s' \"<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'/>\" | gzip >" +
                             quoted(svg)),
              0);
    const Bitmap drawn = ImageEngine::loadImage(svg);
    // The drawing is enlarged until its longer side is 1024: 100x50 times 10.24 gives 1024x512.
    EXPECT_EQ(drawn.width(), 1024u);
    EXPECT_EQ(drawn.height(), 512u);

    const auto png = dir / "a.png";
    // Its data in several chunks, the cut in the last.
    mustRun("convert -seed 1 -size 200x150 plasma: -strip PNG24:" + quoted(png));
    const std::string bytes = test::readFile(png);
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the last data chunk's
    // 4-byte checksum and 4 bytes of its data.
    const auto cut = dir.write("cut.png", bytes.substr(0, bytes.size() - 20));
    EXPECT_EQ(failureMessage([&] { ImageEngine::loadImage(cut); }),
              "This image is incomplete or damaged (the file ends too early), so it can’t be converted correctly.");
}

TEST(ImagePreviewBitmap, SizesLayoutAndBackground) {
    // Grey with alpha: the left half opaque mid-grey, the right half transparent.
    Bitmap grey(8, 4, SampleType::uint8, ColorModel::grey, AlphaMode::straight);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Two bytes per pixel: grey, then alpha.
            grey.row(y)[x * 2] = 128;
            grey.row(y)[x * 2 + 1] = x < 4 ? 255 : 0;
        }
    // A zero side is refused with the same message as 200 million pixels.
    for (const auto& [w, h] : {std::pair<std::int64_t, std::int64_t>{0, 100}, {100, 0}, {20'000, 10'000}})
        EXPECT_EQ(failureMessage([&] { ImageEngine::previewBitmap(grey, w, h, false); }), "The requested image is too large.");
    const Bitmap one = ImageEngine::previewBitmap(grey, 1, 1, false);
    EXPECT_EQ(one.width(), 1u);
    EXPECT_EQ(one.height(), 1u);

    for (const bool fillWhite : {false, true}) {
        const Bitmap p = ImageEngine::previewBitmap(grey, 32, 16, fillWhite);
        ASSERT_EQ(p.width(), 32u);
        ASSERT_EQ(p.height(), 16u);
        EXPECT_EQ(p.colorModel(), ColorModel::rgb);
        EXPECT_EQ(p.alphaMode(), AlphaMode::premultiplied);
        EXPECT_TRUE(p.iccProfile().empty()) << "sRGB";
        // Each source pixel becomes 4x4, so the alpha edge falls at x = 16. Columns 2 and 29 lie
        // far enough from it that smoothing can't mix the halves.
        const std::uint8_t* left = p.row(8) + 4 * 2;
        const std::uint8_t* right = p.row(8) + 4 * 29;
        EXPECT_EQ(std::vector<int>(left, left + 4), (std::vector<int>{128, 128, 128, 255}));
        // Premultiplied, the transparent grey 128 becomes 0 in all four channels; over white it
        // becomes opaque white.
        if (fillWhite) EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{255, 255, 255, 255}));
        else EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{0, 0, 0, 0}));
    }

    // Stretching keeps the picture: a red top half and a blue bottom half.
    Bitmap rgb(3, 2, SampleType::uint8, ColorModel::rgb, AlphaMode::none);
    for (std::uint32_t x = 0; x < 3; ++x) {
        rgb.row(0)[x * 3] = 255, rgb.row(0)[x * 3 + 1] = 0, rgb.row(0)[x * 3 + 2] = 0;
        rgb.row(1)[x * 3] = 0, rgb.row(1)[x * 3 + 1] = 0, rgb.row(1)[x * 3 + 2] = 255;
    }
    const Bitmap big = ImageEngine::previewBitmap(rgb, 300, 200, false);
    EXPECT_EQ(big.row(10)[0], 255);
    EXPECT_EQ(big.row(190)[2], 255);
    EXPECT_EQ(big.row(10)[2], 0);
}

TEST(ImagePreviewThumbnail, AskedSizeFollowsTheBox) {
    test::TempDir dir;
    const auto photo = dir / "photo.jpg";
    // The left half red, the right half blue.
    mustRun("convert -size 3000x4000 xc:red -size 3000x4000 xc:blue +append -quality 90 " + quoted(photo));
    // The photo is 6000x4000. Covering 300x300 scales the short side to 300 and the long one to
    // 450; fitting inside scales the long one to 300. The size asked for is one pixel more, so an
    // empty box still gives 1.
    const struct {
        bool cover;
        double width, height;
        std::uint32_t longest;
    } cases[] = {{true, 300, 300, 451}, {false, 300, 300, 301}, {true, 0, 0, 1}};
    for (const auto& c : cases) {
        const Bitmap t = ImageEngine::decodeThumbnail(photo, c.cover, c.width, c.height);
        EXPECT_EQ(std::max(t.width(), t.height()), c.longest);
        if (c.longest > 100) {
            EXPECT_GT(t.width(), t.height());
            const auto pixels = test::samples8(t, "RGB");
            // Index of the middle row's first pixel; halving the height before multiplying keeps
            // it at a row start. The samples at 1/8 and 7/8 of the width avoid the colour seam,
            // and 230 leaves room for JPEG loss.
            const std::size_t mid = t.height() / 2 * t.width();
            EXPECT_GT(pixels[(mid + t.width() / 8) * 3], 230);
            EXPECT_GT(pixels[(mid + t.width() * 7 / 8) * 3 + 2], 230);
        }
    }
    // Turned, the photo stands 4000x6000, so the 451 must now be the height.
    mustRun("exiftool -overwrite_original -Orientation#=6 " + quoted(photo));
    const Bitmap upright = ImageEngine::decodeThumbnail(photo, true, 300, 300);
    EXPECT_EQ(upright.height(), 451u);
    EXPECT_LT(upright.width(), upright.height());

    const auto small = dir / "small.png";
    mustRun("convert -size 200x100 xc:green " + quoted(small));
    // A box larger than the image doesn't enlarge it.
    const Bitmap same = ImageEngine::decodeThumbnail(small, true, 1000, 1000);
    EXPECT_EQ(same.width(), 200u);
    EXPECT_EQ(same.height(), 100u);
    EXPECT_EQ(failureMessage([&] { ImageEngine::decodeThumbnail(dir.write("x.png", "no"), true, 10, 10); }),
              "This image is damaged or isn’t in a format Tamarindle can read.");
}

}  // namespace
}  // namespace tamarindle
