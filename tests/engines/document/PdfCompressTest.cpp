/*
 * Checks which images PDFTools::compress resamples and which it leaves alone. The tests write PDFs
 * object by object with RawPdf, filling them with generated samples packed as Flate or JPEG, then
 * compress them and compare pdfimages listings from before and after. Rendered pages are also
 * compared, so that an image that shrinks correctly but looks wrong is caught. The drawing
 * position in addImagePage and the crop in imageDifference describe the same rectangle and have to
 * change together.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/EngineRunner.h"
#include "core/NumberFormat.h"
#include "engines/document/PDFTools.h"
#include "platform/image/ImageDestination.h"
#include "tests/engines/document/DocumentFixtures.h"
#include "tests/engines/document/PdfFixtures.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::commandOutput;
using test::quoted;
using test::RawPdf;
using test::TempDir;

// Generation 0 fits RawPdf, which writes each object as "n 0 obj"; ref(3) gives "3 0 R".
std::string ref(int number) { return formatInteger(number) + " 0 R"; }

// Samples like a photograph's: smooth gradients with a fine grain, which
// neither Flate nor JPEG squeezes to nothing.
std::vector<std::uint8_t> photoSamples(std::uint32_t width, std::uint32_t height, int components) {
    // Widening the first factor makes the whole product std::size_t, so it is not computed in 32
    // bits.
    std::vector<std::uint8_t> samples(std::size_t{width} * height * components);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                // The fixed seed gives the same samples on every run. Unsigned overflow wraps by
                // definition, and the grain comes from the upper bits because the low bits of such
                // a generator repeat quickly.
                seed = seed * 1103515245 + 12345;
                // The remainder is 0 to 24, so the grain runs from -12 to 12.
                const int grain = static_cast<int>((seed >> 16) % 25) - 12;
                // Even components rise from left to right and odd ones from top to bottom, each
                // from 0 to 199. At x = 300 of 600 the base is 100; with the 30 added below and
                // the grain, samples stay within 18 to 241.
                const int base = c % 2 == 0 ? static_cast<int>(x * 200 / width) : static_cast<int>(y * 200 / height);
                samples[(std::size_t{y} * width + x) * components + c] =
                    static_cast<std::uint8_t>(std::clamp(base + 30 + grain, 0, 255));
            }
        }
    }
    return samples;
}

std::string bytesOf(const std::vector<std::uint8_t>& samples) { return {samples.begin(), samples.end()}; }

std::string deflated(const std::string& bytes) {
    // compressBound gives the worst case, so the buffer is large enough. compress2 then puts the
    // real length in size, and the resize drops the unused tail.
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                        bytes.size(), 6),
              Z_OK);
    out.resize(size);
    return out;
}

std::string jpegOf(const std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height,
                   image::ColorModel model) {
    image::Bitmap bitmap(width, height, image::SampleType::uint8, model, image::AlphaMode::none);
    // The samples go in as one run, so they must be interleaved and number exactly width × height
    // × components of the model.
    std::copy(samples.begin(), samples.end(), bitmap.data());
    image::WriteSettings settings;
    settings.quality = 0.92;
    return bytesOf(image::ImageDestination::encode(bitmap, image::imagetype::jpeg, settings));
}

constexpr std::uint32_t photoWidth = 600, photoHeight = 450;
// Repeats photoWidth and photoHeight as text, so the three change together. The trailing space
// lets further entries be appended directly.
const std::string photoSize = "/Width 600 /Height 450 /BitsPerComponent 8 ";

// One Letter page that draws the image 2 inches wide and 1.5 high: 300
// pixels per inch for a 600 × 450 image.
void addImagePage(RawPdf& pdf, int image) {
    // The matrix scales the unit square to 144 by 108 points with its lower left corner at (72,
    // 600). The image's top edge is therefore at 708, which is 84 points below the top of the
    // page.
    const int content = pdf.addStream("", "q 144 0 0 108 72 600 cm /Im Do Q");
    pdf.addPage("/MediaBox [0 0 612 792] /Resources << /XObject << /Im " + ref(image) + " >> >> /Contents " +
                ref(content));
}

// Pages 1 to 7: an RGB JPEG photo, the same as Flate, a CMYK JPEG, an
// Indexed image, an image with a soft mask, one with a stencil mask beside a
// stencil mask drawn itself, and a photo already at 100 pixels per inch.
void makePhotoPdf(const fs::path& path) {
    RawPdf pdf;
    const std::vector<std::uint8_t> rgb = photoSamples(photoWidth, photoHeight, 3);
    addImagePage(pdf, pdf.addStream("/Type /XObject /Subtype /Image " + photoSize +
                                        "/ColorSpace /DeviceRGB /Filter /DCTDecode",
                                    jpegOf(rgb, photoWidth, photoHeight, image::ColorModel::rgb)));
    addImagePage(pdf, pdf.addStream("/Type /XObject /Subtype /Image " + photoSize +
                                        "/ColorSpace /DeviceRGB /Filter /FlateDecode",
                                    deflated(bytesOf(rgb))));
    addImagePage(pdf, pdf.addStream("/Type /XObject /Subtype /Image " + photoSize +
                                        "/ColorSpace /DeviceCMYK /Filter /DCTDecode",
                                    jpegOf(photoSamples(photoWidth, photoHeight, 4), photoWidth, photoHeight,
                                           image::ColorModel::cmyk)));
    std::string palette;
    for (int i = 0; i < 256; ++i) {
        // Three bytes per entry make a 768-byte table, matching the highest index of 255 declared
        // below. Entry 10, for example, is the colour (10, 245, 5).
        palette += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i / 2)};
    }
    const int table = pdf.addStream("", palette);
    addImagePage(pdf, pdf.addStream("/Type /XObject /Subtype /Image " + photoSize +
                                        "/ColorSpace [/Indexed /DeviceRGB 255 " + ref(table) + "] /Filter /FlateDecode",
                                    deflated(bytesOf(photoSamples(photoWidth, photoHeight, 1)))));
    const int alpha = pdf.addStream("/Type /XObject /Subtype /Image " + photoSize +
                                        "/ColorSpace /DeviceGray /Filter /FlateDecode",
                                    deflated(bytesOf(photoSamples(photoWidth, photoHeight, 1))));
    addImagePage(pdf, pdf.addStream("/Type /XObject /Subtype /Image " + photoSize +
                                        "/ColorSpace /DeviceRGB /Filter /FlateDecode /SMask " + ref(alpha),
                                    deflated(bytesOf(rgb))));
    std::string bits;
    for (std::uint32_t y = 0; y < photoHeight; ++y) {
        // One bit per pixel makes 75 bytes a row. Neighbouring bytes alternate between 0x0F and
        // 0xF0, which gives runs of eight equal pixels, and the pattern flips every 16 rows.
        for (std::uint32_t x = 0; x < photoWidth / 8; ++x) bits += static_cast<char>((x + y / 16) % 2 ? 0xF0 : 0x0F);
    }
    const int mask = pdf.addStream("/Type /XObject /Subtype /Image /Width 600 /Height 450 /ImageMask true "
                                   "/BitsPerComponent 1 /Filter /FlateDecode",
                                   deflated(bits));
    const int masked = pdf.addStream("/Type /XObject /Subtype /Image " + photoSize +
                                         "/ColorSpace /DeviceRGB /Filter /FlateDecode /Mask " + ref(mask),
                                     deflated(bytesOf(rgb)));
    // The same mask object serves twice: through /Mask it cuts out the photo, and as /M it is
    // painted by itself in the blue fill colour, 200 points lower. It therefore has to remain a
    // usable one-bit mask after compression.
    const int content = pdf.addStream("", "q 144 0 0 108 72 600 cm /Im Do Q q 0 0 1 rg 144 0 0 108 72 400 cm /M Do Q");
    pdf.addPage("/MediaBox [0 0 612 792] /Resources << /XObject << /Im " + ref(masked) + " /M " + ref(mask) +
                " >> >> /Contents " + ref(content));
    // Drawn 2 inches wide, 200 pixels make 100 per inch, below both targets of 110 and 150.
    const int coarse = pdf.addStream("/Type /XObject /Subtype /Image /Width 200 /Height 150 /BitsPerComponent 8 "
                                     "/ColorSpace /DeviceRGB /Filter /FlateDecode",
                                     deflated(bytesOf(photoSamples(200, 150, 3))));
    addImagePage(pdf, coarse);
    pdf.write(path);
}

// One row of "pdfimages -list".
struct ListedImage {
    int page = 0;
    std::string type;
    int width = 0, height = 0;
    std::string encoding;
    int xPpi = 0, yPpi = 0;
};

std::vector<ListedImage> imagesOf(const fs::path& file, const TempDir& dir) {
    std::istringstream lines(commandOutput("pdfimages -list " + quoted(file), dir));
    std::vector<ListedImage> images;
    std::string line;
    // The first two lines are the column titles and the rule beneath them.
    for (int skipped = 0; skipped < 2 && std::getline(lines, line); ++skipped) {
    }
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(field);
        // The highest column read is f[13], so a shorter row cannot be used.
        if (f.size() < 14) continue;
        images.push_back({std::stoi(f[0]), f[2], std::stoi(f[3]), std::stoi(f[4]), f[8], std::stoi(f[12]),
                          std::stoi(f[13])});
    }
    return images;
}

// The mean absolute difference, 0 to 1, of two renderings of where a page
// draws its (first) image, at 72 dots per inch.
double imageDifference(const fs::path& a, const fs::path& b, int page, const TempDir& dir) {
    const std::string number = formatInteger(page);
    for (const auto& [file, name] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
        // At 72 dots per inch a pixel is a point, so the crop is exactly the rectangle
        // addImagePage draws: 72 from the left, 792 - 708 = 84 from the top, 144 by 108. With
        // -singlefile the name gets no page number, so each call overwrites a.png and b.png.
        EXPECT_EQ(test::runShell("pdftoppm -r 72 -x 72 -y 84 -W 144 -H 108 -singlefile -png -f " + number + " -l " +
                                 number + " " + quoted(file) + " " + quoted(dir / name)),
                  0);
    }
    // compare prints the metric to standard error and exits with a failure when the images differ,
    // hence the redirection and the "|| true".
    const std::string report = commandOutput(
        "{ compare -metric MAE " + quoted(dir / "a.png") + " " + quoted(dir / "b.png") + " null: 2>&1 || true; }", dir);
    const std::size_t open = report.find('(');
    // The value in parentheses is the one scaled to 0 to 1; stod stops at the closing parenthesis.
    // Output without one counts as a full difference, so a failed comparison fails the test too.
    return open == std::string::npos ? 1.0 : std::stod(report.substr(open + 1));
}

TEST(PDFToolsCompress, ResamplesFineImagesToTheTargetAndKeepsTheRest) {
    TempDir dir;
    const fs::path source = dir / "photos.pdf";
    makePhotoPdf(source);
    const std::vector<ListedImage> before = imagesOf(source, dir);
    // Pages 1 to 4 and 7 list one image each, page 5 two with its soft mask, and page 6 three: the
    // photo, its mask and the mask drawn alone.
    ASSERT_EQ(before.size(), 10u);

    for (const bool strong : {false, true}) {
        SCOPED_TRACE(strong ? "strong" : "normal");
        const int target = strong ? 110 : 150;
        const fs::path output = dir / (strong ? "strong.pdf" : "normal.pdf");
        PDFTools::compress(source, output, strong, EngineRunner());

        EXPECT_EQ(test::runShell("qpdf --check " + quoted(output) + " > /dev/null"), 0);
        EXPECT_LT(fs::file_size(output), fs::file_size(source) / 3);
        const std::vector<ListedImage> after = imagesOf(output, dir);
        // Equal counts let the loop pair the two listings by index.
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE("page " + formatInteger(after[i].page) + " " + after[i].type);
            // The photos, the Indexed image, and those with a soft or stencil
            // mask are resampled; the masks themselves and the coarse photo
            // stay as they were.
            const bool changes = after[i].type == "image" && after[i].page <= 6;
            if (changes) {
                EXPECT_LE(after[i].xPpi, target);
                EXPECT_LE(after[i].yPpi, target);
                // The lower bound catches shrinking too far. At 150 per inch a 600 × 450 photo
                // becomes about 300 × 225, and two units are left for rounding.
                EXPECT_GE(after[i].xPpi, target - 2);
                EXPECT_EQ(after[i].encoding, "jpeg");
            } else {
                EXPECT_EQ(after[i].width, before[i].width);
                EXPECT_EQ(after[i].height, before[i].height);
                EXPECT_EQ(after[i].encoding, before[i].encoding);
            }
        }
        for (int page = 1; page <= 7; ++page) {
            EXPECT_LT(imageDifference(source, output, page, dir), 0.02) << "page " << page;
        }
    }
}

// Images whose data does not match their size: one inflating to 64 MB, one
// short of its rows. Decoding stops at the size (plus a little) and both
// stay as they were.
TEST(PDFToolsCompress, ImagesWhoseDataBelieTheirSizeStayAsTheyWere) {
    TempDir dir;
    RawPdf pdf;
    // The image needs 600 × 450 × 3 = 810,000 bytes, while this stream inflates to 67,108,864.
    addImagePage(pdf, pdf.addStream("/Type /XObject /Subtype /Image " + photoSize +
                                        "/ColorSpace /DeviceRGB /Filter /FlateDecode",
                                    deflated(std::string(std::size_t{64} << 20, '\x80'))));
    // Half the rows give 405,000 of the 810,000 bytes needed.
    addImagePage(pdf, pdf.addStream("/Type /XObject /Subtype /Image " + photoSize +
                                        "/ColorSpace /DeviceRGB /Filter /FlateDecode",
                                    deflated(bytesOf(photoSamples(photoWidth, photoHeight / 2, 3)))));
    pdf.write(dir / "odd.pdf");

    PDFTools::compress(dir / "odd.pdf", dir / "compressed.pdf", false, EngineRunner());

    const std::vector<ListedImage> images = imagesOf(dir / "compressed.pdf", dir);
    ASSERT_EQ(images.size(), 2u);
    for (const ListedImage& image : images) {
        EXPECT_EQ(image.width, 600);
        // pdfimages prints "image" for data that is not in an image format such as JPEG. Both are
        // drawn at 300 pixels per inch, above the target of 150, so their resolution alone would
        // not exempt them.
        EXPECT_EQ(image.encoding, "image");
    }
}

}  // namespace
}  // namespace tamarindle
