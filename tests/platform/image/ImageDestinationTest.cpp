// Every writer with every kind of bitmap it is handed, read back by an
// independent tool and by our own reader.
#include "platform/image/ColorConversion.h"
#include "platform/image/ImageDestination.h"
#include "platform/image/ImageMetadata.h"
#include "platform/image/ImageSource.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

namespace tamarindle::image {
namespace {

using test::quoted;

// The bitmap layouts handed to the writers. rgbx8 has a fourth sample that is padding, and
// premultiplied8 stores colours already multiplied by alpha.
enum class Kind { rgb8, rgba8, rgbx8, premultiplied8, grey8, greyAlpha8, rgb16, rgba16, float32, cmyk8 };

const char* name(Kind k) {
    switch (k) {
        case Kind::rgb8: return "rgb8";
        case Kind::rgba8: return "rgba8";
        case Kind::rgbx8: return "rgbx8";
        case Kind::premultiplied8: return "premultiplied8";
        case Kind::grey8: return "grey8";
        case Kind::greyAlpha8: return "greyAlpha8";
        case Kind::rgb16: return "rgb16";
        case Kind::rgba16: return "rgba16";
        case Kind::float32: return "float32";
        case Kind::cmyk8: return "cmyk8";
    }
    // Only a value outside the enum gets here. With no default label, a compiler can warn when a
    // new kind lacks its name.
    return "";
}

// Unequal sides reveal swapped axes. The heif-info check looks for the text "64x48", so change
// both together.
constexpr std::uint32_t width = 64;
constexpr std::uint32_t height = 48;

// The straight colour (0...1) of a pixel: smooth, so lossy codecs keep it.
float channel(std::uint32_t x, std::uint32_t y, int c) {
    // Red runs from 0 to 1 across, green from 0 to 1 downwards, and blue stays at one half. Alpha
    // runs from 0.5 to 1, so premultiplied colours can be divided back without meeting zero.
    switch (c) {
        case 0: return static_cast<float>(x) / (width - 1);
        case 1: return static_cast<float>(y) / (height - 1);
        case 2: return 0.5f;
        default: return 0.5f + 0.5f * static_cast<float>(x) / (width - 1);  // alpha
    }
}

// Takes over the profile and closes it, so the caller must not use the handle afterwards. The
// first save, with a null buffer, only asks for the size; the second fills the buffer.
std::vector<std::uint8_t> profileBytes(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

std::vector<std::uint8_t> srgbProfile() { return profileBytes(cmsCreate_sRGBProfile()); }

std::vector<std::uint8_t> greyProfile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    // The curve can go before the profile is saved because Little CMS keeps its own copy in the
    // profile.
    cmsFreeToneCurve(curve);
    return profileBytes(p);
}

// Fills a bitmap of the wanted layout with the values of channel() and attaches a profile that
// suits its colour model. expected() works out the same picture on its own, so a change to the
// pattern must keep both in step.
Bitmap make(Kind kind) {
    const bool grey = kind == Kind::grey8 || kind == Kind::greyAlpha8;
    const bool cmyk = kind == Kind::cmyk8;
    const AlphaMode alpha = kind == Kind::rgba8 || kind == Kind::greyAlpha8 || kind == Kind::rgba16 ? AlphaMode::straight
                            : kind == Kind::premultiplied8                                          ? AlphaMode::premultiplied
                            : kind == Kind::rgbx8                                                   ? AlphaMode::skipLast
                                                                                                    : AlphaMode::none;
    const SampleType type = kind == Kind::rgb16 || kind == Kind::rgba16 ? SampleType::uint16
                            : kind == Kind::float32                      ? SampleType::float32
                                                                         : SampleType::uint8;
    Bitmap b(width, height, type, grey ? ColorModel::grey : cmyk ? ColorModel::cmyk : ColorModel::rgb, alpha);
    const int colours = b.colorComponents();
    const int n = b.components();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const float a = channel(x, y, 3);
            for (int c = 0; c < n; ++c) {
                // Samples from index `colours` on are alpha or padding. The padding is 0 and not
                // 1, so a writer that took it for alpha would produce a transparent picture.
                float v = c < colours ? channel(x, y, std::min(c, 2)) : alpha == AlphaMode::skipLast ? 0.0f : a;
                // Ink is the complement of the colour with black left at 0: at the right edge red
                // is 1, so cyan is 0.
                if (cmyk) v = c == 3 ? 0.0f : 1.0f - channel(x, y, c);  // ink
                // Alpha itself is not multiplied. At the left edge alpha is 0.5, so full green is
                // stored as 128.
                if (alpha == AlphaMode::premultiplied && c < colours) v *= a;
                // Counts samples, not bytes, hence the casts of the row pointer below: in rgb16, x
                // = 2 and c = 1 give sample 7, which is byte 14.
                const std::size_t i = std::size_t{x} * n + c;
                if (type == SampleType::uint8) b.row(y)[i] = static_cast<std::uint8_t>(std::lround(v * 255));
                else if (type == SampleType::uint16)
                    reinterpret_cast<std::uint16_t*>(b.row(y))[i] = static_cast<std::uint16_t>(std::lround(v * 65535));
                else reinterpret_cast<float*>(b.row(y))[i] = v;
            }
        }
    }
    if (!cmyk) b.setIccProfile(grey ? greyProfile() : srgbProfile());
    else b.setIccProfile({defaultCmykProfile().begin(), defaultCmykProfile().end()});
    return b;
}

// 8-bit RGBA samples of a decoded bitmap, float ones included.
std::vector<std::uint8_t> decodedSamples(const Bitmap& b) {
    // Bitmaps other than float go straight to samples8; float ones take a detour through 16 bits.
    if (b.sampleType() != SampleType::float32) return test::samples8(b, "RGBA");
    // Values are clamped to 0...1 before they are scaled, because a float slightly outside that
    // range would not fit the 16-bit sample. Only the samples matter here, so the profile is not
    // copied.
    Bitmap deep(b.width(), b.height(), SampleType::uint16, b.colorModel(), b.alphaMode());
    for (std::uint32_t y = 0; y < b.height(); ++y)
        for (std::size_t i = 0; i < std::size_t{b.width()} * b.components(); ++i)
            reinterpret_cast<std::uint16_t*>(deep.row(y))[i] = static_cast<std::uint16_t>(
                std::lround(std::clamp(reinterpret_cast<const float*>(b.row(y))[i], 0.0f, 1.0f) * 65535));
    return test::samples8(deep, "RGBA");
}

// The expected 8-bit RGBA samples (grey repeated, alpha 255 when opaque).
std::vector<std::uint8_t> expected(Kind kind, bool keepsAlpha) {
    const bool grey = kind == Kind::grey8 || kind == Kind::greyAlpha8;
    // premultiplied8 belongs here and is still expected in straight colours, so the multiplication
    // has to be undone somewhere between writing and comparing. Where the format drops alpha, the
    // picture is expected opaque.
    const bool alpha = keepsAlpha && (kind == Kind::rgba8 || kind == Kind::greyAlpha8 || kind == Kind::rgba16 ||
                                      kind == Kind::premultiplied8);
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Grey kinds hold the horizontal ramp alone, so channel 0 is repeated for red, green
            // and blue.
            for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint8_t>(std::lround(channel(x, y, grey ? 0 : c) * 255)));
            out.push_back(alpha ? static_cast<std::uint8_t>(std::lround(channel(x, y, 3) * 255)) : 255);
        }
    return out;
}

ImageMetadata sampleMetadata() {
    ImageMetadata m;
    m.exif()["Exif.Image.Artist"] = "Tamarindle Tester";
    // "charset=Ascii" and "lang=x-default" are Exiv2's notation for the character set and the
    // language, not part of the text; exiftool therefore reports just "written back" and "Read
    // Back".
    m.exif()["Exif.Photo.UserComment"] = "charset=Ascii written back";
    m.xmp()["Xmp.dc.title"] = "lang=x-default Read Back";
    m.iptc()["Iptc.Application2.Keywords"] = "tamarindle";
    m.setUpright();
    return m;
}

nlohmann::json exiftool(const test::TempDir& dir, const std::filesystem::path& file) {
    const auto out = dir / "exif.json";
    // -n prints raw numbers, so Orientation arrives as 1 and not as a phrase, and -j gives a JSON
    // array with one object per file.
    EXPECT_EQ(test::runShell("exiftool -j -n -Artist -UserComment -Title -Keywords -Subject -Orientation -ProfileDescription " +
                             quoted(file) + " >" + quoted(out) + " 2>/dev/null"),
              0);
    // With false as the last argument, malformed JSON gives a discarded value instead of an
    // exception. It becomes an empty object, and the checks for expected tags then fail with a
    // readable message.
    const auto parsed = nlohmann::json::parse(test::readFile(out), nullptr, false);
    return parsed.is_array() && !parsed.empty() ? parsed[0] : nlohmann::json::object();
}

// One case of the table: what to write, from which kind of bitmap, and how close the pixels must
// come back.
struct Row {
    std::string_view type;
    std::string extension;
    Kind kind;
    int tolerance;  // the largest difference of any 8-bit sample
    // False for JPEG, which has no alpha; the expected samples are then opaque.
    bool keepsAlpha;
};

std::string caseName(const Row& r) { return r.extension + "-" + name(r.kind); }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const Row& r, std::ostream* out) { *out << caseName(r); }

class ImageWriters : public ::testing::TestWithParam<Row> {};

// Each bitmap is written twice, with and without metadata, and each file is read by ImageSource,
// by exiftool and by a tool for its format. The second round shows that profile and resolution do
// not depend on metadata being given.
TEST_P(ImageWriters, ReadBackByAnotherToolAndOurs) {
    const Row& row = GetParam();
    test::TempDir dir;
    const Bitmap bitmap = make(row.kind);
    const ImageMetadata metadata = sampleMetadata();
    for (const bool withMetadata : {true, false}) {
        SCOPED_TRACE(withMetadata ? "with metadata" : "without metadata");
        const auto file = dir / ((withMetadata ? "with." : "without.") + row.extension);
        WriteSettings settings;
        // The table's tolerances for the lossy formats go with this quality; lowering it would
        // call for wider ones.
        settings.quality = 0.95;
        // Unequal values reveal a writer or reader that swaps the two axes.
        settings.resolution = std::pair{300.0, 150.0};
        settings.metadata = withMetadata ? &metadata : nullptr;
        ASSERT_NO_THROW(ImageDestination::write(bitmap, row.type, settings, file));

        // Our reader.
        const auto source = ImageSource::open(file);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->typeIdentifier(), row.type);
        EXPECT_EQ(source->orientation(0), 1);
        const FrameInfo* info = source->frameInfo(0);
        ASSERT_TRUE(info);
        // A grey HEIC is written in the default grey, without a profile:
        // HEIC readers hand grey on as RGB, where a grey profile is invalid.
        const bool untagged = row.type == imagetype::heic && row.kind == Kind::grey8;
        EXPECT_EQ(info->icc.empty(), untagged);
        // The margin allows for units: PNG stores whole pixels per metre, so 150 dpi becomes 5906
        // and reads back as about 150.01. HEIC is left out of this check.
        if (row.type != imagetype::heic) {
            ASSERT_TRUE(info->dpiX && info->dpiY);
            EXPECT_NEAR(*info->dpiX, 300.0, 0.5);
            EXPECT_NEAR(*info->dpiY, 150.0, 0.5);
        }
        const Bitmap decoded = source->decode(0);
        ASSERT_EQ(decoded.width(), width);
        ASSERT_EQ(decoded.height(), height);
        // Ink is compared with ink, since a conversion to RGB would add differences of its own.
        if (row.kind == Kind::cmyk8) {
            ASSERT_EQ(decoded.colorModel(), ColorModel::cmyk);
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::size_t i = 0; i < bitmap.rowBytes(); ++i)
                    ASSERT_LE(std::abs(decoded.row(y)[i] - bitmap.row(y)[i]), row.tolerance) << y << "," << i;
        } else {
            EXPECT_LE(test::maxDifference(decodedSamples(decoded), expected(row.kind, row.keepsAlpha)),
                      row.tolerance);
        }

        // Independent tools.
        const nlohmann::json tags = exiftool(dir, file);
        // A file without the tag counts as upright, so its absence passes.
        EXPECT_EQ(tags.value("Orientation", 1), 1);
        EXPECT_EQ(tags.contains("ProfileDescription"), !untagged) << tags.dump();
        if (withMetadata) {
            EXPECT_EQ(tags.value("Artist", ""), "Tamarindle Tester") << tags.dump();
            EXPECT_EQ(tags.value("UserComment", ""), "written back") << tags.dump();
            EXPECT_EQ(tags.value("Title", ""), "Read Back") << tags.dump();
            // The sample sets only the IPTC keyword, but finding it as the XMP subject is accepted
            // as well.
            EXPECT_TRUE(tags.contains("Keywords") || tags.contains("Subject")) << tags.dump();
        } else {
            EXPECT_FALSE(tags.contains("Artist") || tags.contains("Title") || tags.contains("Keywords"))
                << tags.dump();
        }
        const auto info2 = dir / "tool.txt";
        if (row.type == imagetype::heic) {
            ASSERT_EQ(test::runShell("heif-info " + quoted(file) + " >" + quoted(info2) + " 2>&1"), 0);
            EXPECT_NE(test::readFile(info2).find("64x48"), std::string::npos) << test::readFile(info2);
            // This shows that another decoder can read the file. The converted pixels are not
            // compared, so colour accuracy for HEIC rests on the check with our own reader.
            EXPECT_EQ(test::runShell("heif-convert " + quoted(file) + " " + quoted(dir / "read-back.png") + " >" +
                                     quoted(info2) + " 2>&1"),
                      0)
                << test::readFile(info2);
        } else if (row.type == imagetype::tiff) {
            ASSERT_EQ(test::runShell("tiffinfo " + quoted(file) + " >" + quoted(info2) + " 2>&1"), 0);
            const std::string text = test::readFile(info2);
            // The writer has to choose LZW by itself, as the settings name no compression.
            EXPECT_NE(text.find("Compression Scheme: LZW"), std::string::npos) << text;
            // This is how libtiff words orientation 1.
            EXPECT_NE(text.find("Orientation: row 0 top, col 0 lhs"), std::string::npos) << text;
        } else {
            // pngcheck tests the chunk structure and checksums, which a lenient reader may pass
            // over.
            if (row.type == imagetype::png) test::mustRun("pngcheck " + quoted(file));
            if (row.kind != Kind::cmyk8) {
                // ImageMagick rounds in its own way, so it gets one step more than our reader.
                // CMYK is skipped because the reference is RGBA; the test of CMYK colours below
                // covers it.
                EXPECT_LE(test::maxDifference(test::magickSamples(dir, file, "RGBA"), expected(row.kind, row.keepsAlpha)),
                          row.tolerance + 1);
            }
        }
    }
}

// Lossless 8-bit rows must match exactly, while 16-bit and float rows may be one step off after
// reduction to 8 bits. Premultiplied PNG gets 2: at alpha 0.5 a rounding error of half a step
// doubles when the colour is divided back.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageWriters,
    ::testing::Values(Row{imagetype::jpeg, "jpg", Kind::rgb8, 14, false}, Row{imagetype::jpeg, "jpg", Kind::rgbx8, 14, false},
                      Row{imagetype::jpeg, "jpg", Kind::grey8, 6, false}, Row{imagetype::jpeg, "jpg", Kind::cmyk8, 8, false},
                      Row{imagetype::png, "png", Kind::rgb8, 0, true}, Row{imagetype::png, "png", Kind::rgba8, 0, true},
                      Row{imagetype::png, "png", Kind::premultiplied8, 2, true}, Row{imagetype::png, "png", Kind::grey8, 0, true},
                      Row{imagetype::png, "png", Kind::greyAlpha8, 0, true}, Row{imagetype::png, "png", Kind::rgb16, 1, true},
                      Row{imagetype::png, "png", Kind::rgba16, 1, true}, Row{imagetype::png, "png", Kind::float32, 1, true},
                      Row{imagetype::heic, "heic", Kind::rgb8, 16, true}, Row{imagetype::heic, "heic", Kind::rgba8, 16, true},
                      Row{imagetype::heic, "heic", Kind::grey8, 10, true}, Row{imagetype::heic, "heic", Kind::rgb16, 16, true},
                      Row{imagetype::tiff, "tiff", Kind::rgb8, 0, true}, Row{imagetype::tiff, "tiff", Kind::rgba8, 0, true},
                      Row{imagetype::tiff, "tiff", Kind::grey8, 0, true}, Row{imagetype::tiff, "tiff", Kind::greyAlpha8, 0, true},
                      Row{imagetype::tiff, "tiff", Kind::rgb16, 1, true}, Row{imagetype::tiff, "tiff", Kind::float32, 1, true},
                      Row{imagetype::tiff, "tiff", Kind::cmyk8, 0, true}),
    [](const ::testing::TestParamInfo<Row>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "png-rgb8"
        // becomes "png_rgb8". Names must also be unique, so a pair of extension and kind can stand
        // in the table only once.
        std::string s = caseName(info.param);
        for (char& c : s)
            if (c == '-') c = '_';
        return s;
    });

// A CMYK JPEG must read back in its colours, not as their negative.
TEST(ImageWriterColours, CmykJpegIsNotANegative) {
    test::TempDir dir;
    Bitmap cmyk(32, 32, SampleType::uint8, ColorModel::cmyk, AlphaMode::none);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            std::uint8_t* p = cmyk.row(y) + x * 4;
            p[0] = y < 16 ? 0 : 255;  // the bottom half full cyan, the top half no ink
            p[1] = p[2] = p[3] = 0;
        }
    const auto file = dir / "cmyk.jpg";
    ImageDestination::write(cmyk, imagetype::jpeg, {}, file);
    const auto rgb = test::magickSamples(dir, file, "RGB");
    ASSERT_EQ(rgb.size(), 32u * 32 * 3);
    // Rows 4 and 28 lie well away from the border at row 16, where JPEG compression smears the two
    // halves into each other.
    const std::uint8_t* top = &rgb[(4 * 32 + 16) * 3];
    const std::uint8_t* bottom = &rgb[(28 * 32 + 16) * 3];
    // The limits are loose because the coding is lossy and the RGB values depend on how
    // ImageMagick converts ink. A negative would still fail clearly, with the empty top half
    // coming out black.
    EXPECT_GT(top[0], 230);
    EXPECT_GT(top[1], 230);
    EXPECT_GT(top[2], 230);
    EXPECT_LT(bottom[0], 100);  // cyan: little red, much blue
    EXPECT_GT(bottom[2], 180);
    const auto identify = dir / "id.txt";
    // An RGB JPEG in the right colours would pass the checks above, so the stored colour space is
    // checked as well.
    ASSERT_EQ(test::runShell("identify -format %[colorspace] " + quoted(file) + " >" + quoted(identify)), 0);
    EXPECT_EQ(test::readFile(identify), "CMYK");
}

TEST(ImageWriterLookup, OnlyTheFourWriteTypesHaveWriters) {
    for (const auto type : {imagetype::jpeg, imagetype::png, imagetype::heic, imagetype::tiff})
        EXPECT_TRUE(ImageDestination::canWrite(type)) << type;
    for (const auto type : {imagetype::avif, imagetype::bmp, imagetype::gif, imagetype::webp})
        EXPECT_FALSE(ImageDestination::canWrite(type)) << type;
    test::TempDir dir;
    Bitmap b(1, 1, SampleType::uint8, ColorModel::rgb, AlphaMode::none);
    // Refusal by canWrite() is matched by an exception from write(), so a caller who skips the
    // query still gets an error.
    EXPECT_THROW(ImageDestination::write(b, imagetype::bmp, {}, dir / "x.bmp"), ImageWriteError);
    // Into memory, several in one file, animations: each where a codec has it.
    EXPECT_TRUE(ImageDestination::canEncode(imagetype::jpeg) && ImageDestination::canEncode(imagetype::png));
    // HEIC can go to a file but not into memory, so canWrite() does not imply canEncode().
    EXPECT_FALSE(ImageDestination::canEncode(imagetype::heic));
    EXPECT_TRUE(ImageDestination::canWriteMany(imagetype::tiff) && ImageDestination::canWriteMany(imagetype::heic));
    EXPECT_FALSE(ImageDestination::canWriteMany(imagetype::png));
    // One image goes through any writer of the type.
    EXPECT_TRUE(ImageDestination::canCreate(imagetype::png, 1));
    // The answer depends on type and count together: PNG fails for two images, BMP even for one.
    EXPECT_FALSE(ImageDestination::canCreate(imagetype::png, 2) || ImageDestination::canCreate(imagetype::bmp, 1));
    EXPECT_TRUE(ImageDestination::canWriteAnimation(imagetype::png));
    EXPECT_FALSE(ImageDestination::canWriteAnimation(imagetype::heics));
    // The constructor refuses the count at once, before an image has been added.
    EXPECT_THROW(ImageDestination(imagetype::png, 2, dir / "x.png"), ImageWriteError);
}

TEST(ImageWriterLookup, EncodesIntoMemoryWhatItWritesToAFile) {
    test::TempDir dir;
    const ImageMetadata metadata = sampleMetadata();
    for (const auto type : {imagetype::jpeg, imagetype::png}) {
        const Bitmap b = make(Kind::rgba8);
        const WriteSettings settings{0.8, std::pair{300.0, 300.0}, &metadata};
        // The name has no extension, so the format must come from the type argument. The second
        // type overwrites the first one's file.
        const auto file = dir / "file";
        ImageDestination::write(b, type, settings, file);
        const std::vector<std::uint8_t> bytes = ImageDestination::encode(b, type, settings);
        // Comparing byte for byte requires an encoder to give the same output on every run, so a
        // time stamp in the file would break this test.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), test::readFile(file)) << type;
    }
}

TEST(ImageWriterLookup, SeveralImagesNeedTheCountAnnounced) {
    test::TempDir dir;
    const Bitmap b = make(Kind::rgb8);
    for (const auto type : {imagetype::tiff, imagetype::heic, imagetype::png}) {
        SCOPED_TRACE(std::string(type));
        // PNG skips this part, since its destination cannot be created for two images; it still
        // takes the single-image path below.
        if (ImageDestination::canWriteMany(type)) {
            ImageDestination two(type, 2, dir / "short");
            two.add(b, {});
            // Two images were announced and one was added, so finalize() must refuse to finish.
            EXPECT_THROW(two.finalize(), ImageWriteError);
        }
        const auto file = dir / "one";
        ImageDestination one(type, 1, file);
        one.add(b, {});
        // The surplus image is refused at add() and must not spoil the destination: finalize()
        // still succeeds, and the file holds the one image.
        EXPECT_THROW(one.add(b, {}), ImageWriteError);
        one.finalize();
        EXPECT_EQ(ImageSource::open(file)->count(), 1u);
        // Removing the file keeps the next type from passing on what this one left behind.
        std::filesystem::remove(file);
    }
}

// Several top-level images, the first one primary, each of its own size and
// with its own metadata.
TEST(ImageWriterLookup, WritesSeveralHeicImages) {
    test::TempDir dir;
    ImageMetadata first = sampleMetadata();
    const auto file = dir / "three.heic";
    {
        ImageDestination images(imagetype::heic, 3, file);
        for (std::uint32_t i = 0; i < 3; ++i) {
            // The widths 16, 24 and 32 tell the images apart in the heif-info listing.
            Bitmap b(16 + 8 * i, 16, SampleType::uint8, ColorModel::rgb, AlphaMode::none);
            // rowBytes() times the height covers whole rows; the three pictures are flat greys of
            // 0, 40 and 80.
            std::memset(b.data(), 40 * static_cast<int>(i), b.rowBytes() * b.height());
            images.add(b, WriteSettings{0.8, std::nullopt, i == 0 ? &first : nullptr});
        }
        // finalize() comes after the last add(), and the block ends the destination's life before
        // the file is read.
        images.finalize();
    }
    const std::string info = test::commandOutput("heif-info " + quoted(file));
    EXPECT_NE(info.find("image: 16x16"), std::string::npos) << info;
    EXPECT_NE(info.find("image: 24x16"), std::string::npos) << info;
    EXPECT_NE(info.find("image: 32x16"), std::string::npos) << info;
    const auto source = ImageSource::open(file);
    ASSERT_EQ(source->count(), 3u);
    EXPECT_EQ(source->containerProperties()["PrimaryImage"], 0);
    EXPECT_TRUE(source->metadata(0).has_value());
    // The first image's metadata must not spread to the others, which were added with a null
    // pointer.
    EXPECT_FALSE(source->metadata(1).has_value());
}

}  // namespace
}  // namespace tamarindle::image
