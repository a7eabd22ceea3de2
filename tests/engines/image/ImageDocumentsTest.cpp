// Frames gathered into documents: folders of pages, multi-page TIFF and PDF,
// DOCX pictures, and the JPEG bytes a document embeds.
#include "tests/engines/image/ConversionFixtures.h"
#include "platform/image/ImageDestination.h"
#include "tests/support/FailureOf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tamarindle {
namespace {

using test::commandOutput;
using test::convertImage;
using test::mustRun;
using test::quoted;

// The sRGB colour pdftoppm draws at a point of the PDF's only page, at 72 dpi.
std::vector<int> renderedColour(const test::TempDir& dir, const std::filesystem::path& pdf, int x, int y) {
    // At 72 dpi one pixel is one point, so x and y serve as both, counted from the top left.
    // pdftoppm appends .png to this name, and each call overwrites the picture of the one before.
    const auto png = dir / "rendered";
    mustRun("pdftoppm -r 72 -singlefile -png " + quoted(pdf) + " " + quoted(png));
    const std::string point = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    // ImageMagick's fx channels run from 0 to 1, so they are scaled to 255 and rounded to whole
    // numbers the stream can read.
    std::istringstream rgb(commandOutput("convert " + quoted(std::filesystem::path(png.string() + ".png")) +
                                         " -format '%[fx:round(255*" + point + ".r)] %[fx:round(255*" + point +
                                         ".g)] %[fx:round(255*" + point + ".b)]' info:"));
    // Starts as three zeros, so a number the stream cannot supply reads as 0.
    std::vector<int> colour(3);
    rgb >> colour[0] >> colour[1] >> colour[2];
    return colour;
}

TEST(ImageDocuments, PagesOfATiffBecomeAFolderOrOnePdf) {
    test::TempDir dir;
    // Each page has its own size, so a swapped, repeated or dropped page shows in the sizes alone.
    mustRun("cd " + quoted(dir.path()) +
            " && convert -size 40x30 xc:red -size 50x20 xc:lime -size 30x30 xc:blue pages.tiff");
    const test::Converted folder = convertImage(dir, dir / "pages.tiff", FileFormat::png, "png");
    // The true says that the output is a folder; the PDF made from the same pages below has the
    // default outcome.
    EXPECT_EQ(folder.outcome, (RouteOutcome{true, {}}));
    for (const auto& [name, size] :
         {std::pair{"Page 001.png", "40 30"}, {"Page 002.png", "50 20"}, {"Page 003.png", "30 30"}})
        EXPECT_EQ(commandOutput("identify -format '%w %h' " + quoted(folder.output / name)), size) << name;
    // Counts the entries, since the loop above would not notice an extra file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.output), {}), 3);

    const test::Converted pdf = convertImage(dir, dir / "pages.tiff", FileFormat::pdf, "pdf");
    EXPECT_EQ(pdf.outcome, RouteOutcome{});
    // The page range makes pdfinfo list every page's size instead of the first one's. One pixel
    // becomes one point here.
    const std::string sizes = commandOutput("pdfinfo -f 1 -l 3 " + quoted(pdf.output));
    EXPECT_NE(sizes.find("Pages:           3"), std::string::npos) << sizes;
    for (const char* page :
         {"Page    1 size:  40 x 30 pts", "Page    2 size:  50 x 20 pts", "Page    3 size:  30 x 30 pts"})
        EXPECT_NE(sizes.find(page), std::string::npos) << sizes;
}

TEST(ImageDocuments, EveryImageOfAHeicBecomesATiffPageWithItsOwnMetadata) {
    test::TempDir dir;
    std::string make = "cd " + quoted(dir.path());
    std::string inputs;
    // Image i is 30 + i pixels wide and has i in its artist, date, latitude and title, so any
    // mix-up between pages can be traced. The date and the order of the tags count on i being a
    // single digit.
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        make += " && convert -size " + std::to_string(30 + i) + "x20 xc:gray" + std::to_string(i * 15) + " p" + n +
                ".jpg && exiftool -q -overwrite_original -Artist='Artist " + n + "' -DateTimeOriginal='2020:01:0" +
                n + " 10:00:00' -GPSLatitude=" + n + " -GPSLatitudeRef=N -XMP-dc:Title='Title " + n + "' p" + n +
                ".jpg";
        inputs += " p" + n + ".jpg";
    }
    // Everything runs as one chain joined by &&, so the first command to fail ends it before
    // heif-enc can work on incomplete inputs.
    mustRun(make + " && heif-enc -q 50 -o five.heic" + inputs);
    // Five still images, not an animation.
    ASSERT_FALSE(ImageEngine::isAnimated(dir / "five.heic"));
    const test::Converted tiff = convertImage(dir, dir / "five.heic", FileFormat::tiff, "tiff");
    EXPECT_EQ(tiff.outcome, RouteOutcome{});

    const std::string info = commandOutput("tiffinfo " + quoted(tiff.output));
    for (int i = 0; i < 5; ++i) {
        const auto at = info.find("=== TIFF directory " + std::to_string(i) + " ===");
        ASSERT_NE(at, std::string::npos) << info;
        // Cuts out the report of one page. For the last page the second find returns npos, and the
        // count is then still far larger than the text, which substr cuts off at the end.
        const std::string page = info.substr(at, info.find("=== TIFF directory", at + 1) - at);
        // Here i starts at 0 while the images were numbered from 1, hence 31 + i: directory 0 is
        // 31 pixels wide, directory 4 is 35.
        EXPECT_NE(page.find("Image Width: " + std::to_string(31 + i) + " Image Length: 20"), std::string::npos) << page;
        EXPECT_NE(page.find("Compression Scheme: LZW"), std::string::npos) << page;
        EXPECT_NE(page.find("Orientation: row 0 top, col 0 lhs"), std::string::npos) << page;
    }
    // Each page carries the tags of its own image, in page order.
    const std::string tags =
        commandOutput("exiftool -G1 -a -s -s -Artist -DateTimeOriginal -GPSLatitude# -Title " + quoted(tiff.output));
    // exiftool answers tag by tag in the order asked, so all artists come first, then all dates,
    // latitudes and titles, each list in page order.
    std::string expected;
    for (int i = 1; i <= 5; ++i)
        expected += "[IFD" + std::to_string(i - 1) + "] Artist: Artist " + std::to_string(i) + "\n";
    for (int i = 1; i <= 5; ++i)
        expected += "[ExifIFD] DateTimeOriginal: 2020:01:0" + std::to_string(i) + " 10:00:00\n";
    for (int i = 1; i <= 5; ++i) expected += "[GPS] GPSLatitude: " + std::to_string(i) + "\n";
    for (int i = 1; i <= 5; ++i) expected += "[XMP-dc] Title: Title " + std::to_string(i) + "\n";
    std::string found;
    std::istringstream lines(tags);
    for (std::string line; std::getline(lines, line);) {
        // Composite values are worked out by exiftool from the stored tags, here a signed latitude
        // from the number and its reference, and say nothing about what was written.
        if (line.starts_with("[Composite]")) continue;
        // "[IFD0]          Artist: Artist 1" → "[IFD0] Artist: Artist 1"
        const auto group = line.find(']');
        found += line.substr(0, group + 1) + " " + line.substr(line.find_first_not_of(' ', group + 1)) + "\n";
    }
    // Comparing the whole text also catches a tag that is missing, doubled or on the wrong page.
    EXPECT_EQ(found, expected);
}

TEST(ImageDocuments, PdfPagesEmbedJpegsAsTheyAreOrDrawThemUpright) {
    test::TempDir dir;
    // A red mark in the stored top-left corner, shown at the top right once
    // turned upright; with EXIF and GPS to leave out.
    mustRun("cd " + quoted(dir.path()) +
            " && convert -size 40x30 -density 72 xc:white -fill red -draw 'rectangle 0,0 9,9' -quality 95 turned.jpg"
            " && exiftool -q -overwrite_original -Orientation#=6 -GPSLatitude=3 -GPSLatitudeRef=N -Comment=note"
            " turned.jpg"
            " && convert -size 40x30 xc:red -colorspace cmyk cmyk.jpg");
    // The same photo goes through twice. With metadata kept, the file is embedded as it is;
    // without, the bytes must differ and hold neither GPS nor comment.
    for (const bool keep : {false, true}) {
        const std::string stage = keep ? "kept" : "bare";
        ConversionSettings settings = ConversionSettings::standard();
        settings.preserveMetadata = keep;
        const test::Converted pdf = convertImage(dir, dir / "turned.jpg", FileFormat::pdf, stage, settings);
        // Stored as 40 × 30 at 72 dpi and shown turned, the page has to be 30 points wide and 40
        // high.
        EXPECT_NE(commandOutput("pdfinfo " + quoted(pdf.output)).find("Page size:       30 x 40 pts"),
                  std::string::npos);
        // With -j, pdfimages copies a JPEG stream out without re-encoding it, so the bytes can be
        // compared with those that went in.
        mustRun("cd " + quoted(dir / stage) + " && pdfimages -j " + quoted(pdf.output) + " embedded");
        const std::string embedded = test::readFile(dir / stage / "embedded-000.jpg");
        // The page must hold exactly what jpegDataForEmbedding returns for the same choice, so
        // this function alone decides what is stripped.
        const std::vector<std::uint8_t> expected = ImageEngine::jpegDataForEmbedding(dir / "turned.jpg", keep);
        EXPECT_EQ(embedded, std::string(expected.begin(), expected.end()));
        // True only for the round that keeps metadata: passing the file through untouched would
        // leak the GPS position in the other.
        EXPECT_EQ(embedded == test::readFile(dir / "turned.jpg"), keep);
        const std::string tags = commandOutput("exiftool -s -s -s -GPSLatitude -Comment " +
                                               quoted(dir / stage / "embedded-000.jpg"));
        EXPECT_EQ(tags.empty(), !keep) << tags;
        // Orientation 6 moves a stored pixel (x, y) to (29 - y, x), so the mark over 0 to 9 lands
        // on columns 20 to 29 of rows 0 to 9. Point (25, 5) is inside it and (5, 5), where it
        // would sit unturned, is white. The 254 comes from JPEG rounding.
        EXPECT_EQ(renderedColour(dir, pdf.output, 25, 5), (std::vector<int>{254, 0, 0}));
        EXPECT_EQ(renderedColour(dir, pdf.output, 5, 5), (std::vector<int>{255, 255, 255}));
    }

    // Adobe CMYK is converted rather than passed through, which would show
    // red as nearly black.
    const test::Converted cmyk = convertImage(dir, dir / "cmyk.jpg", FileFormat::pdf, "cmyk");
    // The colour column of the list tells that the embedded image itself was converted, before any
    // viewer draws it.
    EXPECT_NE(commandOutput("pdfimages -list " + quoted(cmyk.output)).find(" rgb "), std::string::npos);
    const std::vector<int> red = renderedColour(dir, cmyk.output, 20, 15);
    // Loose limits, because red that has been through CMYK does not come back pure.
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 80);
    EXPECT_LT(red[2], 80);
}

TEST(ImageDocuments, PdfPagesAreCappedAndWideFramesDrawnInPieces) {
    test::TempDir dir;
    // Wider than ImageMagick's policy lets it make.
    image::Bitmap wide(40'000, 10, image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::none);
    // Fills whole rows with one byte value, which gives an even grey since the three channels are
    // equal.
    for (std::uint32_t y = 0; y < wide.height(); ++y) std::fill_n(wide.row(y), wide.rowBytes(), 0x80);
    image::ImageDestination::write(wide, image::imagetype::png, {}, dir / "wide.png");
    const test::Converted pdf = convertImage(dir, dir / "wide.png", FileFormat::pdf, "pdf");
    // At 14,400 points for 40,000 pixels the scale is 0.36, so the 10 rows take 3.6 points and the
    // proportions are kept.
    EXPECT_NE(commandOutput("pdfinfo " + quoted(pdf.output)).find("Page size:       14400 x 3.6 pts"),
              std::string::npos);
    // Past cairo's 32,767-pixel limit the frame is drawn as two images.
    const std::string images = commandOutput("pdfimages -list " + quoted(pdf.output));
    // The two pieces add up to the frame: 32,767 + 7,233 = 40,000. The spaces follow the fixed
    // columns of pdfimages.
    EXPECT_NE(images.find("image   32767    10"), std::string::npos) << images;
    EXPECT_NE(images.find("image    7233    10"), std::string::npos) << images;
}

// A frame with its stated resolution and the page expected for it.
struct PageCase {
    std::string name;
    std::uint32_t width, height;
    double dpi;
    double pageWidth, pageHeight;  // in points
    // Rendering at 72 dpi makes one pixel per point, so a page at the limit would be 14,400 pixels
    // wide; such cases check only the size.
    bool small = true;             // quick to render
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class PdfPageSizes : public testing::TestWithParam<PageCase> {};

// A page follows the frame's resolution within a sane range: at most 14,400
// points on its longer side, never shrunk below an inch (or the frame at 72
// dpi) by a resolution, and at least 3 points on each side.
TEST_P(PdfPageSizes, FollowTheResolutionWithinLimits) {
    const PageCase& c = GetParam();
    test::TempDir dir;
    image::Bitmap frame(c.width, c.height, image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::none);
    for (std::uint32_t y = 0; y < frame.height(); ++y) std::fill_n(frame.row(y), frame.rowBytes(), 0x40);
    image::WriteSettings settings;
    settings.resolution = std::pair{c.dpi, c.dpi};
    image::ImageDestination::write(frame, image::imagetype::png, settings, dir / "frame.png");
    const test::Converted pdf = convertImage(dir, dir / "frame.png", FileFormat::pdf, "pdf");
    const std::string info = commandOutput("pdfinfo " + quoted(pdf.output));
    const auto at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    double pageWidth = 0, pageHeight = 0;
    std::string by;
    // "Page size:" is 10 characters long, and what follows reads like "144 x 96 pts", with the x
    // going into by. Both numbers start at 0, so a line that cannot be read fails the checks.
    std::istringstream(info.substr(at + 10)) >> pageWidth >> by >> pageHeight;
    // A resolution travels in pixels per metre, a little off.
    EXPECT_NEAR(pageWidth, c.pageWidth, 0.01);
    EXPECT_NEAR(pageHeight, c.pageHeight, 0.01);
    // The frame fills the page.
    if (c.small) {
        // An uncovered margin would show as white, 255, right at this corner point.
        for (const int sample : renderedColour(dir, pdf.output, 1, 1)) EXPECT_NEAR(sample, 0x40, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, PdfPageSizes,
                         testing::Values(PageCase{"ordinary", 600, 400, 300, 144, 96},
                                         PageCase{"extreme_resolution", 200, 150, 50'000, 72, 54},
                                         PageCase{"small_frame_at_fine_resolution", 16, 16, 300, 16, 16},
                                         PageCase{"coarse_resolution", 2'000, 1'500, 5, 14'400, 10'800, false},
                                         PageCase{"thin_frame", 20'000, 1, 72, 14'400, 3, false}),
                         test::caseFileName<PageCase>);

// A frame the decoder refuses is unreadable, not of a wrong size.
TEST(ImageDocuments, PdfOfAnUndecodableFrameSaysSo) {
    test::TempDir dir;
    image::Bitmap frame(40, 30, image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::none);
    for (std::uint32_t y = 0; y < frame.height(); ++y) std::fill_n(frame.row(y), frame.rowBytes(), 0x80);
    image::ImageDestination::write(frame, image::imagetype::png, {}, dir / "good.png");
    std::string bytes = test::readFile(dir / "good.png");
    // The data starts right after these four letters, so offset 8 is its fifth byte, past the
    // two-byte zlib header.
    const std::size_t idat = bytes.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    bytes[idat + 8] ^= 0x55;  // inside the image data; the file stays whole
    const auto damaged = dir.write("damaged.png", bytes);
    // Opening accepts the file, whose chunks are all in place, and the failure comes from
    // decoding; it must reach the caller under that name.
    EXPECT_EQ(test::failureMessage([&] { convertImage(dir, damaged, FileFormat::pdf, "pdf"); }),
              "This image cannot be decoded.");
}

TEST(ImageDocuments, DocxPicturesKeepTheirBytesOrAreReencodedAndSized) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) +
            " && convert -size 40x30 -density 300 -units PixelsPerInch gradient:red-blue -quality 90 upright.jpg"
            " && convert -size 40x30 -density 72 -units PixelsPerInch gradient:red-blue -quality 90 turned.jpg"
            " && exiftool -q -overwrite_original -Orientation#=6 turned.jpg"
            " && convert -size 960x480 xc:none -fill red -draw 'circle 480,240 480,100'"
            " -define png:exclude-chunks=pHYs clear.png");
    struct Case {
        std::string file;
        std::string extension;
        double width, height;
        bool sameBytes;
    };
    // Sizes are in points. The first picture is 9.6 × 7.2 from 300 dpi. The second is stored as 40
    // × 30 at 72 dpi and comes out as 30 × 40. The third is 960 × 72 / 96 = 720 by 360.
    for (const Case& c : std::initializer_list<Case>{
             {"upright.jpg", "jpeg", 40 * 72 / 300.0, 30 * 72 / 300.0, true},
             // Re-encoded upright, its resolution trading places with its sides.
             {"turned.jpg", "jpeg", 30, 40, false},
             // 96 dpi when none is stated; transparency stays without a notice.
             {"clear.png", "png", 720, 360, false},
         }) {
        const ImageEngine::SourceImage source{dir / c.file, ImageEngine::openSource(dir / c.file)};
        std::vector<std::string> notices;
        const DOCXPicture picture = ImageEngine::makeDOCXPicture(source, 0, ConversionSettings::standard(), notices);
        EXPECT_EQ(picture.fileExtension, c.extension) << c.file;
        EXPECT_NEAR(picture.width, c.width, 1e-9) << c.file;
        EXPECT_NEAR(picture.height, c.height, 1e-9) << c.file;
        // Only the upright JPEG may pass through untouched. A changed picture that kept its bytes
        // would fail here just like a needless re-encoding.
        EXPECT_EQ(std::string(picture.data.begin(), picture.data.end()) == test::readFile(dir / c.file), c.sameBytes)
            << c.file;
        EXPECT_TRUE(notices.empty()) << c.file;
        // Reads the embedded bytes back, to show that they form a whole picture and that no
        // orientation is left for the document's reader to apply.
        const auto decoded = image::ImageSource::fromBytes(picture.data);
        ASSERT_TRUE(decoded) << c.file;
        EXPECT_EQ(decoded->orientation(0), 1) << c.file;
    }

    // 200 bytes end inside the headers, long before the image data, so there is no complete JPEG
    // to strip.
    const auto cut = dir.write("cut.jpg", test::readFile(dir / "upright.jpg").substr(0, 200));
    EXPECT_EQ(test::failureOf([&] { ImageEngine::jpegDataForEmbedding(cut, false); }),
              ConversionFailure::engine("The image metadata could not be removed."));
    // Only the kind is compared. Keeping the metadata does not excuse an unreadable file: the
    // failure is raised, not returned as empty data.
    EXPECT_EQ(test::failureOf([&] { ImageEngine::jpegDataForEmbedding(dir / "missing.jpg", true); }).kind(),
              ConversionFailure::Kind::failed);
}

}  // namespace
}  // namespace tamarindle
