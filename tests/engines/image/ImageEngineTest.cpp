/*
 * Checks how pictures are opened, decoded and described. Most tests make a small file in a
 * temporary folder, with ImageMagick and exiftool or byte by byte where a tool would not write it,
 * pass it to openSource, and hand the resulting source to decode or to a query about orientation,
 * resolution, metadata or gain maps. Results are held against known pixels or against
 * ImageMagick's own reading of the same file. Failures are compared by kind and exact message. The
 * command line tools and the Ghostscript colour profiles under /usr/share have to be installed.
 */
#include "engines/image/ImageEngine.h"

#include "core/ConversionFailure.h"
#include "tests/engines/image/JpegSegments.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>

#include <functional>

#include <zlib.h>

namespace tamarindle {
namespace {

using image::Bitmap;
using test::failureOf;
using test::mustRun;
using test::quoted;

// Compared byte for byte with the engine's text, so the curly apostrophes matter in this message
// and the next.
const std::string damaged = "This image is damaged or isn’t in a format Tamarindle can read.";
const std::string incomplete =
    "This image is incomplete or damaged (the file ends too early), so it can’t be converted correctly.";
const std::string tooLarge = "Image dimensions are invalid or too large.";

// Works on a copy under a new name that keeps the extension, so the whole file stays available.
// The drop must not exceed the file's size, or the subtraction would wrap and nothing be cut.
std::filesystem::path truncated(const test::TempDir& dir, const std::filesystem::path& file, std::size_t drop) {
    const std::string bytes = test::readFile(file);
    return dir.write("cut-" + file.filename().string(), bytes.substr(0, bytes.size() - drop));
}

TEST(ImageEngineOpen, RefusesWhatIsNotAnImage) {
    test::TempDir dir;
    // Wrong content, no content and no file at all give the same message; the missing file is not
    // a separate kind of failure.
    for (const auto& file : {dir.write("note.png", "plain text"), dir.write("empty.jpg", ""), dir / "missing.png"}) {
        const ConversionFailure f = failureOf([&] { ImageEngine::openSource(file); });
        EXPECT_EQ(f.kind(), ConversionFailure::Kind::invalid);
        EXPECT_EQ(f.message(), damaged) << file;
    }
}

TEST(ImageEngineOpen, RefusesTruncatedJpegPngAndBmp) {
    test::TempDir dir;
    const auto jpg = dir / "a.jpg";
    const auto png = dir / "a.png";
    const auto bmp = dir / "a.bmp";
    const auto gif = dir / "a.gif";
    mustRun("convert -seed 1 -size 50x40 plasma: " + quoted(jpg));
    // Without the text chunks ImageMagick puts after the image data, which
    // the cut would take instead of data, and large enough for its data to
    // come in several chunks, of which the cut leaves the first.
    mustRun("convert -seed 1 -size 200x150 plasma: -strip PNG24:" + quoted(png));
    mustRun("convert -seed 1 -size 50x40 plasma: BMP3:" + quoted(bmp));
    mustRun("convert -seed 1 -size 50x40 plasma: " + quoted(gif));
    // The whole files must open first, otherwise the refusals below could have a cause other than
    // the cut.
    for (const auto& file : {jpg, png, bmp, gif}) EXPECT_NO_THROW(ImageEngine::openSource(file)) << file;
    for (const auto& file : {jpg, png, bmp}) {
        // For the PNG, 30 bytes are the 12 of the closing IEND chunk and the last 18 of the data
        // chunk before it. The JPEG loses its end marker and the BMP part of its last stored row.
        const ConversionFailure f = failureOf([&] { ImageEngine::openSource(truncated(dir, file, 30)); });
        EXPECT_EQ(f.message(), incomplete) << file;
    }
    // A GIF is left to its decoder, which keeps what it has.
    EXPECT_NO_THROW(ImageEngine::openSource(truncated(dir, gif, 30)));
    // Bytes after the end of a JPEG do no harm.
    const auto trailing = dir.write("trailing.jpg", test::readFile(jpg) + "garbage after the image");
    EXPECT_NO_THROW(ImageEngine::openSource(trailing));
}

// A PNG whose header states the size but whose data is a few bytes.
std::filesystem::path craftedPng(const test::TempDir& dir, std::uint32_t width, std::uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // Four zero bytes stand where the checksum belongs, so these chunks suit only tests that stop
    // at the header or expect decoding to fail; pngChunk computes a real one.
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::uint32_t n = static_cast<std::uint32_t>(data.size());
        png += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        png += type + data + std::string(4, '\0');
    };
    std::string ihdr;
    // PNG stores its numbers with the highest byte first.
    for (const std::uint32_t v : {width, height}) ihdr += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    // 8 bits per channel, colour type 2 for RGB, then the standard compression and filter methods
    // and no interlacing.
    ihdr += {8, 2, 0, 0, 0};
    chunk("IHDR", ihdr);
    // The length is given because the data ends in a zero byte, which a plain C string would lose.
    chunk("IDAT", std::string("\x78\x9c\x03\x00", 4));
    chunk("IEND", "");
    return dir.write("crafted.png", png);
}

TEST(ImageEngineDecode, LimitsAreCheckedBeforeDecoding) {
    test::TempDir dir;
    // The first breaks only the limit on a side. The second has 150,015,000 pixels, just over the
    // limit on the area with both sides allowed. The third has 1.6 × 10^19, which overflows a
    // signed 64-bit product and must not wrap into something acceptable.
    for (const auto& [w, h] : {std::pair{100'001u, 10u}, {15'000u, 10'001u}, {4'000'000'000u, 4'000'000'000u}}) {
        // Opening must succeed even for these sizes; it is decode that refuses them.
        const auto source = ImageEngine::openSource(craftedPng(dir, w, h));
        const ConversionFailure f = failureOf([&] { ImageEngine::decode(source, 0); });
        EXPECT_EQ(f.message(), tooLarge) << w << "x" << h;
        // The limits in the suggestion, the image's size in the details.
        EXPECT_NE(f.recoverySuggestion().value_or("").find("150 megapixels and 100,000 pixels on a side"),
                  std::string::npos);
        EXPECT_EQ(f.details(), "This image is " + std::to_string(w) + " × " + std::to_string(h) + " pixels.");
    }
    // Within the limits the header passes and the broken data is what fails,
    // with libpng's words in the details rather than on standard error.
    const auto source = ImageEngine::openSource(craftedPng(dir, 100'000, 1'500));
    // 100,000 × 1,500 is exactly 150 megapixels, so both limits are met to the pixel and are shown
    // to be inclusive. libpng prints its errors to standard error unless told otherwise, hence the
    // capture around decode.
    testing::internal::CaptureStderr();
    const ConversionFailure f = failureOf([&] { ImageEngine::decode(source, 0); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(f.message(), "This image cannot be decoded.");
    EXPECT_EQ(f.kind(), ConversionFailure::Kind::failed);
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // rest of libpng's wording open.
    EXPECT_EQ(f.details().value_or("").rfind("libpng error: ", 0), 0u) << f.details().value_or("");
}

// A PNG chunk: its length, type, data and CRC.
std::string pngChunk(const std::string& type, const std::string& data) {
    const auto bigEndian = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The checksum covers type and data but not the length, and the length in turn counts the data
    // alone.
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return bigEndian(static_cast<std::uint32_t>(data.size())) + body + bigEndian(static_cast<std::uint32_t>(crc));
}

// The PNG with one more chunk right after its header.
std::filesystem::path withChunkAfterHeader(const test::TempDir& dir, const std::filesystem::path& png,
                                           const std::string& type, const std::string& data) {
    // 33 bytes are the 8 of the signature and the 25 of the header chunk: 4 for its length, 4 for
    // its type, 13 of data and 4 of checksum. A gAMA chunk has to come before the image data, so
    // this position is valid.
    const std::string bytes = test::readFile(png);
    return dir.write("chunked-" + png.filename().string(),
                     bytes.substr(0, 33) + pngChunk(type, data) + bytes.substr(33));
}

// Without a profile or the sRGB chunk, a PNG's gamma and chromaticities say
// what its samples mean. Converted to JPEG and PNG, it must look as
// ImageMagick reads it (its PNG32 copy is in sRGB), once the output's own
// profile is applied; a gamma of 1/2.2 with sRGB's primaries is sRGB and
// carries no profile. A profile beats the gamma.
TEST(ImageEnginePngGamma, ConvertsAsImageMagickReadsIt) {
    test::TempDir dir;
    const std::string gradient = "convert -size 48x32 gradient:'#204080'-'#f0c020' ";
    const std::string srgb = "/usr/share/color/icc/ghostscript/srgb.icc";
    const std::string a98 = "/usr/share/color/icc/ghostscript/a98.icc";
    const auto icc = dir / "icc.png";
    mustRun(gradient + "-profile " + a98 + " PNG24:" + quoted(icc));
    const std::string linearGamma("\x00\x01\x86\xa0", 4);  // 100000: gamma 1.0
    // What the decoded picture should carry: no profile, one made from the gamma and
    // chromaticities, or the file's own.
    enum Profile { none, built, embedded };
    // The order matters twice. The last row reads icc.png while the table is being set up, so that
    // file must exist by now, and the commands below fill the first four rows by index.
    const struct {
        std::string name;
        std::filesystem::path file;
        Profile profile;
    } cases[] = {
        {"linear", dir / "linear.png", built},
        {"linear-16", dir / "linear-16.png", built},
        {"grey-linear", dir / "grey-linear.png", built},
        {"gamma-2.2", dir / "gamma-2.2.png", none},
        {"profile-and-gamma", withChunkAfterHeader(dir, icc, "gAMA", linearGamma), embedded},
    };
    const std::string chunks = "-define png:include-chunk=gAMA,cHRM ";
    // Setting the gamma this way labels the samples without changing them, so the same numbers now
    // stand for other colours.
    mustRun(gradient + "-set gamma 1.0 " + chunks + "PNG24:" + quoted(cases[0].file));
    mustRun(gradient + "-depth 16 -set gamma 1.0 " + chunks + "PNG48:" + quoted(cases[1].file));
    mustRun(gradient + "-colorspace gray -type Grayscale -set gamma 1.0 " + chunks + "PNG:" + quoted(cases[2].file));
    mustRun(gradient + "-set gamma 0.45455 " + chunks + "PNG24:" + quoted(cases[3].file));

    for (const auto& c : cases) {
        const auto reference = dir / ("ref-" + c.name + ".png");
        // ImageMagick applies an embedded profile only when asked.
        const std::string apply = c.profile == embedded ? "-profile " + srgb + " " : "";
        // The reference is made by ImageMagick alone, so the engine is never compared with itself.
        mustRun("convert " + quoted(c.file) + " " + apply + "PNG32:" + quoted(reference));
        const auto expected = test::magickSamples(dir, reference, "RGB");

        const auto source = ImageEngine::openSource(c.file);
        const Bitmap decoded = ImageEngine::decode(source, 0);
        const std::string profile(decoded.iccProfile().begin(), decoded.iccProfile().end());
        // For gamma-2.2 an empty profile is right, as the samples are sRGB already.
        EXPECT_EQ(profile.empty(), c.profile == none) << c.name;
        // Must be the embedded profile byte for byte: a profile built from the added gamma would
        // not match.
        EXPECT_EQ(profile == test::readFile(a98), c.profile == embedded) << c.name;
        for (const FileFormat format : {FileFormat::jpg, FileFormat::png}) {
            // A PNG output can land on the case's own file, such as linear.png. That works because
            // the expected samples were read before, JPEG comes first, and each decode is finished
            // before the write begins.
            const auto out = dir / (c.name + "." + std::string(format.rawValue()));
            ImageEngine::writeImage(ImageEngine::prepareForWriter(ImageEngine::decode(source, 0), format).image,
                                    format, out, {});
            // Converts from the output's embedded profile to sRGB. An output without one is merely
            // labelled sRGB and keeps its samples.
            const auto actual = test::magickSamples(dir, out, "RGB", "-profile " + srgb);
            // Read as sRGB instead, a linear gradient is off by 50 and more.
            EXPECT_LE(test::maxDifference(actual, expected), format == FileFormat::jpg ? 10 : 2)
                << c.name << " as " << format.rawValue();
        }
    }
}

// A 40 × 20 JPEG, blue with a red top-left corner, stored with an EXIF
// orientation (and XMP that repeats it and the pixel dimensions).
std::filesystem::path orientedJpeg(const test::TempDir& dir, int orientation) {
    const auto file = dir / ("oriented-" + std::to_string(orientation) + ".jpg");
    // The mark covers pixels 0 to 7 both ways, one 8 × 8 JPEG block, so its edge is hardly blurred
    // by the compression.
    mustRun("convert -size 40x20 xc:blue -fill red -draw 'rectangle 0,0 7,7' -quality 95 " + quoted(file));
    // With -n the orientation is taken as a number instead of a description.
    mustRun("exiftool -q -overwrite_original -n -EXIF:Orientation=" + std::to_string(orientation) +
            " -XMP-tiff:Orientation=" + std::to_string(orientation) +
            " -EXIF:ExifImageWidth=40 -EXIF:ExifImageHeight=20 -XMP-exif:PixelXDimension=40"
            " -XMP-exif:PixelYDimension=20 -EXIF:Artist=Somebody " + quoted(file));
    return file;
}

// For 8-bit RGB without alpha only, given the step of three bytes. The limits allow for JPEG loss.
bool isRed(const Bitmap& b, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = b.row(y) + std::size_t{x} * 3;
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

TEST(ImageEngineDecode, AppliesTheOrientation) {
    test::TempDir dir;
    struct Case {
        int orientation;
        std::uint32_t width, height, redX, redY;
    };
    // Follows the stored pixel (1, 1) of the 40 × 20 picture. A half turn takes it to (38, 18);
    // orientation 6 takes (x, y) to (19 - y, x), so (18, 1); orientation 8 takes it to (y, 39 -
    // x), so (1, 38).
    for (const Case& c : {Case{1, 40, 20, 1, 1}, Case{3, 40, 20, 38, 18}, Case{6, 20, 40, 18, 1},
                          Case{8, 20, 40, 1, 38}}) {
        const auto source = ImageEngine::openSource(orientedJpeg(dir, c.orientation));
        EXPECT_EQ(ImageEngine::orientation(source, 0), c.orientation);
        const Bitmap b = ImageEngine::decode(source, 0);
        // A wrong size must end the test here, since the pixels below would otherwise be read
        // outside the bitmap.
        ASSERT_EQ(b.width(), c.width) << c.orientation;
        ASSERT_EQ(b.height(), c.height) << c.orientation;
        EXPECT_TRUE(isRed(b, c.redX, c.redY)) << c.orientation;
        // The opposite corner is where a turn the other way would put the mark: (1, 38) for
        // orientation 6, which is the place for 8.
        EXPECT_FALSE(isRed(b, b.width() - 1 - c.redX, b.height() - 1 - c.redY)) << c.orientation;
    }
}

TEST(ImageEngineMetadata, KeptMetadataIsUprightWithoutPixelDimensions) {
    test::TempDir dir;
    const auto source = ImageEngine::openSource(orientedJpeg(dir, 6));
    // Without the wish to keep it, nothing is returned even though the file has metadata.
    EXPECT_FALSE(ImageEngine::keptMetadata(source, 0, false));
    auto kept = ImageEngine::keptMetadata(source, 0, true);
    ASSERT_TRUE(kept);
    // The pixels are turned by decode, so metadata still saying 6 would make viewers turn the
    // written picture again. EXIF and XMP each state the orientation and both must be reset.
    EXPECT_EQ(kept->exif()["Exif.Image.Orientation"].toLong(), 1);
    EXPECT_EQ(kept->xmp()["Xmp.tiff.Orientation"].toLong(), 1);
    // Looked up with findKey because Exiv2's operator[] adds a missing entry, which would hide its
    // absence. The dimensions 40 × 20 are wrong once the picture is turned.
    for (const char* key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"})
        EXPECT_EQ(kept->exif().findKey(Exiv2::ExifKey(key)), kept->exif().end()) << key;
    for (const char* key : {"Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension"})
        EXPECT_EQ(kept->xmp().findKey(Exiv2::XmpKey(key)), kept->xmp().end()) << key;
    EXPECT_EQ(kept->exif()["Exif.Image.Artist"].toString(), "Somebody");
    // The source itself is untouched.
    EXPECT_EQ(ImageEngine::orientation(source, 0), 6);

    const auto plain = dir / "plain.png";
    mustRun("convert -size 4x4 xc:red PNG24:" + quoted(plain));
    // Asked to keep metadata, but there is none to keep, so the result is empty and not a blank
    // set.
    EXPECT_FALSE(ImageEngine::keptMetadata(ImageEngine::openSource(plain), 0, true));
}

TEST(ImageEngineMetadata, OrientationOutOfRangeReadsAsOne) {
    test::TempDir dir;
    // EXIF defines 1 to 8; these are the values just outside on either side.
    for (const int value : {0, 9}) {
        const auto file = dir / ("o" + std::to_string(value) + ".jpg");
        mustRun("convert -size 8x4 xc:red " + quoted(file));
        mustRun("exiftool -q -overwrite_original -n -EXIF:Orientation=" + std::to_string(value) + " " + quoted(file));
        const auto source = ImageEngine::openSource(file);
        EXPECT_EQ(ImageEngine::orientation(source, 0), 1);
        // Still 8 wide, so the picture was not turned; a quarter turn would make it 4.
        EXPECT_EQ(ImageEngine::decode(source, 0).width(), 8u);
    }
}

TEST(ImageEngineMetadata, OrientationTransforms) {
    using T = ImageEngine::AffineTransform;
    // Read as x' = a·x + c·y + tx and y' = b·x + d·y + ty, with y pointing up. For orientation 6
    // the stored top-left corner (0, 20) goes to (20, 40), the top right of the upright 20 × 40
    // picture. The shifts bring the turned picture back to the origin.
    EXPECT_EQ(ImageEngine::orientationTransform(1, 40, 20), (T{1, 0, 0, 1, 0, 0}));
    // A value outside 1 to 8 gives the identity, in line with orientation() reading it as 1.
    EXPECT_EQ(ImageEngine::orientationTransform(0, 40, 20), (T{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(ImageEngine::orientationTransform(3, 40, 20), (T{-1, 0, 0, -1, 40, 20}));
    EXPECT_EQ(ImageEngine::orientationTransform(5, 40, 20), (T{0, -1, -1, 0, 20, 40}));
    EXPECT_EQ(ImageEngine::orientationTransform(6, 40, 20), (T{0, -1, 1, 0, 0, 40}));
    EXPECT_EQ(ImageEngine::orientationTransform(8, 40, 20), (T{0, 1, -1, 0, 20, 0}));
}

TEST(ImageEngineMetadata, ResolutionAndPixelSize) {
    test::TempDir dir;
    const auto jpg = dir / "dense.jpg";
    mustRun("convert -size 60x40 xc:red -units PixelsPerInch -density 300 " + quoted(jpg));
    const auto source = ImageEngine::openSource(jpg);
    EXPECT_EQ(ImageEngine::resolution(source, 0), (std::pair{300.0, 300.0}));
    // The longer side, here the width; for the 5 × 9 picture below it is the height.
    EXPECT_EQ(ImageEngine::pixelSize(jpg), 60);
    // An unreadable file gives 0 instead of a failure.
    EXPECT_EQ(ImageEngine::pixelSize(dir / "missing.jpg"), 0);

    const auto png = dir / "plain.png";
    mustRun("convert -size 5x9 xc:red PNG24:" + quoted(png));
    // No resolution stated means none returned, so callers can choose their own default.
    EXPECT_FALSE(ImageEngine::resolution(ImageEngine::openSource(png), 0));

    // A camera JPEG states its resolution in EXIF only; a zero height is
    // not a resolution.
    const auto exif = dir / "camera.jpg";
    mustRun("convert -size 6x4 xc:red -strip " + quoted(exif));
    mustRun("exiftool -q -overwrite_original -EXIF:XResolution=240 -EXIF:YResolution=240 -EXIF:ResolutionUnit=inches " +
            quoted(exif));
    EXPECT_EQ(ImageEngine::resolution(ImageEngine::openSource(exif), 0), (std::pair{240.0, 240.0}));
    mustRun("exiftool -q -overwrite_original -EXIF:YResolution=0 " + quoted(exif));
    // The horizontal 240 is still there, but one unusable value discards the pair.
    EXPECT_FALSE(ImageEngine::resolution(ImageEngine::openSource(exif), 0));
    EXPECT_EQ(ImageEngine::pixelSize(png), 9);
}

TEST(ImageEngineMetadata, StructuralPropertyKeys) {
    const image::ImageProperties without = {
        {"PixelWidth", 10}, {"PixelHeight", 5}, {"Depth", 8}, {"ColorModel", "RGB"}, {"HasAlpha", false},
        {"{PNG}", {{"InterlaceType", 0}}}, {"FileSize", 100}, {"DPIWidth", 72}, {"Orientation", 6},
        {"{Exif}", {{"ExposureTime", 0.01}}}};
    // Removes what describes the source's pixels and file, such as size, depth and colour model,
    // which would be false for a new picture. The resolution and the Exif dictionary stay, and so
    // does the top-level orientation of 6.
    const image::ImageProperties cleaned = ImageEngine::structuralPropertyKeys(without);
    EXPECT_EQ(cleaned, (image::ImageProperties{
                           {"DPIWidth", 72}, {"Orientation", 6}, {"{Exif}", {{"ExposureTime", 0.01}}}}));

    image::ImageProperties with = cleaned;
    // In the nested dictionary the orientation is set to 1 and the compression dropped, while
    // descriptive tags like Make survive.
    with["{TIFF}"] = {{"Orientation", 6}, {"Compression", 5}, {"Make", "Camera"}};
    const image::ImageProperties tiff = ImageEngine::structuralPropertyKeys(with);
    EXPECT_EQ(tiff["{TIFF}"], (image::ImageProperties{{"Orientation", 1}, {"Make", "Camera"}}));
    // A value of an unexpected type is passed on unchanged instead of being indexed as a
    // dictionary.
    with["{TIFF}"] = "not a dictionary";
    EXPECT_EQ(ImageEngine::structuralPropertyKeys(with)["{TIFF}"], "not a dictionary");
}

TEST(ImageEngineMetadata, GainMapsInJpeg) {
    using test::gainMapJpeg;
    test::TempDir dir;
    const std::string& iso = test::isoGainMapXmp;
    // Two kinds of marking count as a gain map. Neither part is enough alone: the third file has
    // the ISO metadata but is built with the flag off, and the fourth has the flag on but no
    // metadata.
    EXPECT_TRUE(ImageEngine::hasGainMap(ImageEngine::openSource(gainMapJpeg(dir, "iso.jpg", true, iso)), 0));
    EXPECT_TRUE(ImageEngine::hasGainMap(
        ImageEngine::openSource(gainMapJpeg(dir, "apple.jpg", true, "", test::appleGainMapXmp)), 0));
    EXPECT_FALSE(ImageEngine::hasGainMap(ImageEngine::openSource(gainMapJpeg(dir, "no-mpf.jpg", false, iso)), 0));
    EXPECT_FALSE(ImageEngine::hasGainMap(ImageEngine::openSource(gainMapJpeg(dir, "plain.jpg", true, "")), 0));
}

TEST(ImageEngineCMYK, ConvertsThroughTheProfileOrKeepsCMYK) {
    test::TempDir dir;
    const auto cmyk = dir / "cmyk.jpg";
    // Colours inside both gamuts: the two colour engines clip differently.
    mustRun("convert -size 48x32 gradient:'#c08060'-'#6090b0' -swirl 120 -colorspace CMYK -quality 95 " +
            quoted(cmyk));
    const auto source = ImageEngine::openSource(cmyk);
    EXPECT_EQ(source->properties(0)["ColorModel"], "CMYK");

    // decode always aims for RGB here; decodePreservingCMYK below is the way to keep the inks.
    const Bitmap rgb = ImageEngine::decode(source, 0);
    EXPECT_EQ(rgb.colorModel(), image::ColorModel::rgb);
    // The file embeds no profile of its own, so ImageMagick is told the CMYK profile to assume,
    // then the target and the rendering intent.
    const std::string profiles = "-profile /usr/share/color/icc/ghostscript/default_cmyk.icc "
                                 "-profile /usr/share/color/icc/ghostscript/srgb.icc -intent Perceptual";
    EXPECT_LE(test::maxDifference(test::samples8(rgb, "RGB"), test::magickSamples(dir, cmyk, "RGB", profiles)), 4);

    // ImageMagick writes Adobe-style inverted samples; the decoded ones are
    // ink amounts again.
    const Bitmap kept = ImageEngine::decodePreservingCMYK(source, 0);
    ASSERT_EQ(kept.colorModel(), image::ColorModel::cmyk);
    const auto raw = dir / "cmyk.raw";
    mustRun("convert " + quoted(cmyk) + " -depth 8 cmyk:" + quoted(raw));
    const std::string expected = test::readFile(raw);
    // Checked first so that memcmp stays inside the file's bytes: 48 × 32 × 4 = 6,144.
    ASSERT_EQ(expected.size(), std::size_t{48} * 32 * 4);
    // No tolerance, since keeping CMYK involves no colour conversion. The comparison runs through
    // the bitmap in one go and so expects rows without padding.
    EXPECT_EQ(std::memcmp(kept.data(), expected.data(), expected.size()), 0);

    // Turned upright as CMYK.
    mustRun("exiftool -q -overwrite_original -n -EXIF:Orientation=6 " + quoted(cmyk));
    // Opened again because exiftool has just rewritten the file, and the earlier source was opened
    // before that.
    const Bitmap turned = ImageEngine::decodePreservingCMYK(ImageEngine::openSource(cmyk), 0);
    EXPECT_EQ(turned.colorModel(), image::ColorModel::cmyk);
    EXPECT_EQ(turned.width(), 32u);
    EXPECT_EQ(turned.height(), 48u);
    // Orientation 6 moves the stored pixel (0, 0) to the right end of the top row, column 31 of
    // 32, at four bytes per pixel.
    EXPECT_EQ(std::memcmp(turned.row(0) + 31 * 4, expected.data(), 4), 0);
}


// Slow: a grey PNG at the longest side the engine accepts, 150 MB decoded.
TEST(LargeImageEngine, DecodesAFrameAtTheLimits) {
    test::TempDir dir;
    const std::uint32_t width = 100'000, height = 1'500;
    // Each PNG row starts with a filter byte, hence width + 1. Zero means no filter, so the zeros
    // serve as filter bytes and black pixels alike.
    std::string raw(std::size_t{width + 1} * height, '\0');
    // compressBound gives the worst case for the buffer; compress2 then puts the real length into
    // size. Level 1 keeps the slow test as short as it can be.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                        reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 1),
              Z_OK);
    // Without this the data chunk would carry the unused rest of the buffer.
    compressed.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    for (const std::uint32_t v : {width, height}) ihdr += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    ihdr += {8, 0, 0, 0, 0};
    // These chunks need true checksums, because here decoding has to succeed.
    png += pngChunk("IHDR", ihdr) + pngChunk("IDAT", compressed) + pngChunk("IEND", "");
    const auto source = ImageEngine::openSource(dir.write("wide.png", png));
    const Bitmap b = ImageEngine::decode(source, 0);
    EXPECT_EQ(b.width(), width);
    EXPECT_EQ(b.height(), height);
    // The last pixel of the last row, to show that the rows are there to the very end.
    EXPECT_EQ(b.row(height - 1)[width - 1], 0);
}


TEST(ImageEngineCMYK, DeepCmykWithAlphaKeepsBoth) {
    test::TempDir dir;
    const auto tiff = dir / "cmyka.tiff";
    // White at half opacity: no ink, and an alpha that is neither end of the range, so dropping or
    // filling it would show.
    mustRun("convert -size 8x8 xc:'rgba(255,255,255,0.5)' -colorspace CMYK -depth 16 " + quoted(tiff));
    const auto source = ImageEngine::openSource(tiff);
    const Bitmap rgb = ImageEngine::decode(source, 0);
    EXPECT_EQ(rgb.colorModel(), image::ColorModel::rgb);
    EXPECT_EQ(rgb.sampleType(), image::SampleType::uint16);
    // Must hold before p[3] is read as alpha, the fourth sample of an RGB pixel.
    ASSERT_EQ(rgb.alphaMode(), image::AlphaMode::straight);
    const auto* p = reinterpret_cast<const std::uint16_t*>(rgb.data());
    // Half of 65,535 is about 32,768; the margin of 300 is under half a percent. A value reduced
    // to 8 bits on the way could still pass, so the sample type is checked separately above.
    EXPECT_NEAR(p[3], 32768, 300);
    EXPECT_GT(p[0], 60000);  // no ink is white
}


TEST(ImageEngineDecode, HeicSequencesAreUnavailableNotDamaged) {
    test::TempDir dir;
    // A box's length includes its own 8 bytes of length and type, unlike that of a PNG chunk,
    // which counts the data alone.
    const auto box = [](const std::string& type, const std::string& body) {
        const std::uint32_t n = static_cast<std::uint32_t>(body.size() + 8);
        return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + type + body;
    };
    // The brand data contains zero bytes, so its length of 16 is given: brand, version and two
    // compatible brands of 4 each. The movie box holds an empty track and there is no still image.
    const auto file =
        dir.write("burst.heic", box("ftyp", std::string("msf1\0\0\0\0msf1hevc", 16)) + box("moov", box("trak", "")));
    const auto source = ImageEngine::openSource(file);
    // Opening recognises the file as a sequence, which lets decode give the precise reason below
    // instead of calling the file damaged.
    EXPECT_EQ(source->typeIdentifier(), image::imagetype::heics);
    const ConversionFailure f = failureOf([&] { ImageEngine::decode(source, 0); });
    EXPECT_EQ(f.kind(), ConversionFailure::Kind::unavailable);
    EXPECT_EQ(f.message(), "Reading HEIC image sequences isn’t available on this computer.");
}

}  // namespace
}  // namespace tamarindle
