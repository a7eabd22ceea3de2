/*
 * Runs the collage tool end to end on small images generated in a temporary folder, then checks
 * the PNG it leaves there. Pixels are decoded again through the image engine and sampled at
 * positions worked out from one shared set of options; a test that needs other options changes its
 * own copy. The colour profile is read back with ImageMagick's identify, and the failure case is
 * judged by the names left in the folder.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "entry/ToolEngine.h"
#include "engines/image/ImageEngine.h"
#include "platform/image/ColorConversion.h"
#include "tests/entry/EntryTestSupport.h"

namespace tamarindle {
namespace {

using namespace test;

using Pixel = std::array<int, 4>;  // R, G, B, A

// The collage as written, decoded by the image layer to straight RGBA.
class Picture {
public:
    explicit Picture(const fs::path& file)
        : bitmap_(ImageEngine::makeCanvas(ImageEngine::decode(ImageEngine::openSource(file), 0), std::nullopt, true)) {}

    std::uint32_t width() const { return bitmap_.width(); }
    std::uint32_t height() const { return bitmap_.height(); }

    Pixel at(double x, double y) const {
        // Four interleaved bytes per pixel: x 520 starts at byte 2080 of its row. The casts drop
        // any fraction, and x is not checked here against the width, so callers pass points inside
        // the picture.
        const std::uint8_t* p =
            bitmap_.row(static_cast<std::uint32_t>(y)) + std::size_t{static_cast<std::uint32_t>(x)} * 4;
        // For an opaque bitmap the fourth byte is ignored, so a comparison with alpha 255 does not
        // depend on what it holds.
        const int alpha = bitmap_.alphaIsOpaque() ? 255 : p[3];
        return {p[0], p[1], p[2], alpha};
    }

private:
    image::Bitmap bitmap_;
};

// Alpha is compared as well. The tolerance of 3 leaves room for rounding in scaling and colour
// conversion: 252 passes for 255, 251 does not.
void expectNear(const Pixel& actual, const Pixel& expected, const std::string& where) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 3) << where;
}

std::vector<std::uint8_t> readBytes(const fs::path& file) {
    const std::string bytes = readFile(file);
    return {bytes.begin(), bytes.end()};
}

// The sampling points in the tests follow from these numbers: 2048 less two paddings of 24 and one
// spacing of 16 leaves 1984, or 992 per column, and the second column starts at 24 + 992 + 16 =
// 1032. Changing a value here moves them all.
ToolOptions collageOptions() {
    ToolOptions options;
    options.canvasWidth = 2048;
    options.canvasHeight = 2048;
    options.collageLayout = "grid";
    options.collageColumns = 2;
    options.spacing = 16;
    options.padding = 24;
    options.cornerRadius = 24;
    return options;
}

// Four solid colours on a two-column grid: each cell's centre shows its
// image, in input order from the top left; the white canvas shows in the
// rounded corners and the padding.
TEST(CollageRenderingTest, DrawsEachImageInItsCellFromTheTopLeft) {
    TempDir dir;
    const std::vector<std::pair<std::string, Pixel>> colours = {{"red", {255, 0, 0, 255}},
                                                                {"lime", {0, 255, 0, 255}},
                                                                {"blue", {0, 0, 255, 255}},
                                                                {"yellow", {255, 255, 0, 255}}};
    std::vector<FileUrl> inputs;
    for (const auto& [name, pixel] : colours) {
        const fs::path file = dir / (name + ".png");
        makeImage(file, "-size 300x200 xc:" + name);
        inputs.emplace_back(file);
    }
    const ToolResult result = ToolEngine(realHelpers).run(ToolKind::createCollage, inputs, collageOptions());
    ASSERT_EQ(result.outputs.size(), 1u);
    const fs::path collage = result.output().path();
    EXPECT_EQ(collage, dir / "Photo Collage.png");
    EXPECT_EQ(firstLine(commandOutput("identify -format '%m %wx%h\\n' " + quoted(collage), dir)), "PNG 2048x2048");
    EXPECT_FALSE(hasStagingFolder(dir.path()));

    const Picture picture(collage);
    // Cells of 992 × 992 at x 24 and 1032, y 24 and 1032.
    const double cells[4][2] = {{24, 24}, {1032, 24}, {24, 1032}, {1032, 1032}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [x, y] = cells[i];
        expectNear(picture.at(x + 496, y + 496), colours[i].second, colours[i].first + " centre");
        // The corner arc has its centre at (24, 24) in the cell. The point (1, 1) lies about 32.5
        // away, beyond the radius of 24, so the canvas shows.
        expectNear(picture.at(x + 1, y + 1), {255, 255, 255, 255}, colours[i].first + " rounded corner");
        // At x 24 the arc has met the straight edge. Colour at y 2 also shows that the 3:2 image
        // fills its square cell: contained, it would be about 661 high, with bands of some 165
        // above and below.
        expectNear(picture.at(x + 24, y + 2), colours[i].second, colours[i].first + " top edge");
    }
    expectNear(picture.at(10, 10), {255, 255, 255, 255}, "padding");
}

// Contained images leave transparent bands beside them on a clear canvas.
TEST(CollageRenderingTest, ContainLeavesTransparentBands) {
    TempDir dir;
    const fs::path wide = dir / "wide.png";
    makeImage(wide, "-size 400x100 xc:blue");
    const fs::path tall = dir / "tall.png";
    makeImage(tall, "-size 100x400 xc:red");
    ToolOptions options = collageOptions();
    options.fit = "contain";
    options.background = "transparent";
    options.cornerRadius = 0;
    const ToolResult result =
        ToolEngine(realHelpers).run(ToolKind::createCollage, {FileUrl(wide), FileUrl(tall)}, options);
    const Picture picture(result.output().path());
    // Cells of 992 × 2000: the wide image fills the width of the first, the
    // tall one the height of the second.
    expectNear(picture.at(24 + 496, 24 + 1000), {0, 0, 255, 255}, "wide image");
    // Scaled to 992 × 248 and centred, the wide image covers y 876 to 1124 of its cell, so y 100
    // is well inside the band. Only alpha is checked, as colour means nothing where alpha is 0.
    EXPECT_EQ(picture.at(24 + 496, 24 + 100)[3], 0) << "band above the wide image";
    expectNear(picture.at(1032 + 496, 24 + 1000), {255, 0, 0, 255}, "tall image");
    // Scaled to 500 × 2000, the tall image covers x 246 to 746 of its cell, so x 30 is beside it.
    EXPECT_EQ(picture.at(1032 + 30, 24 + 1000)[3], 0) << "band beside the tall image";
}

TEST(CollageRenderingTest, AWideGamutInputMakesTheCanvasDisplayP3) {
    TempDir dir;
    const fs::path plain = dir / "plain.png";
    makeImage(plain, "-size 64x64 xc:orange");
    image::Bitmap p3(64, 64, image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::none);
    // The samples are plain grey; it is the attached profile alone that makes this input wide
    // gamut.
    std::fill(p3.data(), p3.data() + p3.rowBytes() * p3.height(), std::uint8_t{200});
    p3.setIccProfile(image::displayP3Profile());
    const fs::path wide = dir / "wide.png";
    ImageEngine::writeImage(p3, FileFormat::png, wide, {});

    const ToolEngine engine(realHelpers);
    const auto profileOf = [&](const std::vector<FileUrl>& inputs) {
        const fs::path collage = engine.run(ToolKind::createCollage, inputs, collageOptions()).output().path();
        return commandOutput("identify -format '%[icc:description]' " + quoted(collage) + " 2>/dev/null", dir);
    };
    // The wide input comes second, so the choice cannot rest on the first image alone.
    EXPECT_EQ(profileOf({FileUrl(plain), FileUrl(wide)}), "Display P3");
    EXPECT_EQ(profileOf({FileUrl(plain), FileUrl(plain)}), "");
    // These two checks read profiles that Ghostscript installs, so they need its files on the
    // machine.
    EXPECT_TRUE(image::isWideGamut({image::ColorModel::rgb, readBytes("/usr/share/color/icc/ghostscript/a98.icc")}));
    EXPECT_FALSE(image::isWideGamut({image::ColorModel::rgb, readBytes("/usr/share/color/icc/ghostscript/srgb.icc")}));
}

TEST(CollageRenderingTest, AnInputThatIsNoImageFailsWithNothingCommitted) {
    TempDir dir;
    const fs::path good = dir / "good.png";
    makeImage(good);
    const fs::path bad = dir.write("bad.png", "this is no picture");
    try {
        ToolEngine(realHelpers).run(ToolKind::createCollage, {FileUrl(good), FileUrl(bad)}, collageOptions());
        // This records a failure without leaving the test, so the folder is still checked below.
        ADD_FAILURE() << "no failure";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure.kind(), ConversionFailure::Kind::invalid);
    }
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"good.png", "bad.png"}));
}

}  // namespace
}  // namespace tamarindle
