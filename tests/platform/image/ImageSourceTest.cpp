/*
 * Makes small images with command-line tools in a temporary directory, opens them through
 * ImageSource and checks what comes back. The format table feeds one parameterized test, which
 * compares decoded samples with ImageMagick's own reading of the file. The remaining tests cover
 * recognition by content, profiles and thumbnails, concurrent decoding, delivery in bands, and a
 * fixture directory of malformed files. Each test asserts that the source opened, or skips it,
 * before using it. ImageMagick, exiftool, cwebp and the heif tools must be on the machine.
 */
#include "platform/image/ImageSource.h"

#include "tests/BuildPaths.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tamarindle::image {
namespace {

using test::magickSamples;
using test::maxDifference;
using test::mustRun;
using test::quoted;
using test::samples8;

// The fixed seed makes the plasma repeatable. Width and height are odd and unequal, so swapped
// dimensions, row padding (61 RGB pixels take 183 bytes, not a multiple of 4) and partial JPEG
// blocks all get exercised.
const std::string photo = "-seed 7 -size 61x47 plasma: -depth 8";
// The gradient is made 47x61 and turned by 90 degrees, so it covers the 61x47 plasma exactly.
// CopyOpacity then uses its grey levels as alpha, which therefore varies across the columns. The
// parentheses are escaped for the shell.
const std::string translucent =
    "-seed 7 -size 61x47 plasma: \\( -size 47x61 gradient: -rotate 90 \\) -alpha off -compose CopyOpacity -composite -depth 8";

// One row of the format table, filled by position, so a new field belongs at the end or every row
// must change.
struct FormatCase {
    const char* name;
    std::string makeArguments;  // ImageMagick arguments before the output
    const char* output;         // the output, with ImageMagick's format prefix
    std::string_view type;
    // Channel order given to both sample readers, so that the two sides line up byte for byte.
    const char* layout;
    // Largest difference allowed in any sample after both sides are brought to 8 bits.
    int tolerance;
    int depth;
    // When given, ImageMagick writes a PNG and this command (with SRC and
    // OUT in it) makes the file under test from it.
    std::string converter = {};
    // When given, the reference decode is this tool's PNG (SRC, OUT) read
    // by ImageMagick: ImageMagick 6 drops the alpha of HEIF files.
    std::string reference = {};
};

// Replaces every SRC, then every OUT. Each search restarts at the beginning of the command, so a
// value must not contain its own key, or the loop would never end; a source path containing OUT
// would be altered by the second pass.
std::string substituted(std::string command, const std::string& src, const std::string& out) {
    for (const auto& [key, value] : {std::pair{std::string("SRC"), src}, {std::string("OUT"), out}}) {
        for (auto at = command.find(key); at != std::string::npos; at = command.find(key)) command.replace(at, 3, value);
    }
    return command;
}

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatRoundTrip : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatRoundTrip, DecodesLikeImageMagick) {
    const FormatCase& c = GetParam();
    test::TempDir dir;
    const std::string output = c.output;
    // "PNG24:photo.png" splits at index 5: the file is photo.png in the temporary directory, and
    // the target keeps "PNG24:" in front of the quoted path. Without a colon the extension picks
    // the format.
    const auto colon = output.find(':');
    const auto file = dir / (colon == std::string::npos ? output : output.substr(colon + 1));
    const std::string target = colon == std::string::npos ? quoted(file) : output.substr(0, colon + 1) + quoted(file);
    if (c.converter.empty()) {
        mustRun("convert " + c.makeArguments + " " + target);
    } else {
        // PNG is lossless, so the converter starts from the exact generated pixels.
        const auto png = dir / "source.png";
        mustRun("convert " + c.makeArguments + " " + quoted(png));
        mustRun(substituted(c.converter, quoted(png), quoted(file)));
    }

    const auto source = ImageSource::open(file);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->typeIdentifier(), c.type);
    ASSERT_EQ(source->count(), 1u);
    const ImageProperties p = source->properties(0);
    EXPECT_EQ(p[property::pixelWidth], 61);
    EXPECT_EQ(p[property::pixelHeight], 47);
    EXPECT_EQ(p[property::depth], c.depth);

    const Bitmap bitmap = source->decode(0);
    ASSERT_EQ(bitmap.width(), 61u);
    ASSERT_EQ(bitmap.height(), 47u);
    EXPECT_EQ(bitmap.bitsPerComponent(), c.depth);
    // The reference is normally the encoded file itself, not the generated picture. Loss from
    // compression is thus present on both sides, and the tolerance has to cover only differences
    // between decoders.
    auto reference = file;
    if (!c.reference.empty()) {
        reference = dir / "reference.png";
        mustRun(substituted(c.reference, quoted(file), quoted(reference)));
    }
    EXPECT_LE(maxDifference(samples8(bitmap, c.layout), magickSamples(dir, reference, c.layout)), c.tolerance);
}

// Each name becomes part of a test name, so it must be unique and free of spaces and punctuation.
// A later -depth 16 overrides the -depth 8 that the shared arguments end with. The lossless WebP
// case needs -exact: without it cwebp may change the colour under fully transparent pixels, and a
// tolerance of 0 would fail.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatRoundTrip,
    testing::Values(
        FormatCase{"jpeg", photo + " -quality 90", "photo.jpg", imagetype::jpeg, "RGB", 2, 8},
        FormatCase{"jpegProgressive", photo + " -interlace JPEG", "photo.jpg", imagetype::jpeg, "RGB", 2, 8},
        FormatCase{"jpegGrey", photo + " -colorspace Gray", "grey.jpg", imagetype::jpeg, "I", 2, 8},
        FormatCase{"png", photo, "PNG24:photo.png", imagetype::png, "RGB", 0, 8},
        FormatCase{"pngAlpha", translucent, "PNG32:alpha.png", imagetype::png, "RGBA", 0, 8},
        FormatCase{"png16", photo + " -depth 16", "PNG48:deep.png", imagetype::png, "RGB", 1, 16},
        FormatCase{"pngPalette", photo + " -colors 20", "PNG8:palette.png", imagetype::png, "RGBA", 0, 8},
        FormatCase{"pngGreyAlpha", translucent + " -colorspace Gray -depth 8", "grey.png", imagetype::png, "RGBA", 0, 8},
        FormatCase{"pngInterlaced", photo + " -interlace PNG", "PNG24:interlaced.png", imagetype::png, "RGB", 0, 8},
        FormatCase{"bmp24", photo, "BMP3:photo.bmp", imagetype::bmp, "RGB", 0, 8},
        FormatCase{"bmpAlpha", translucent, "BMP:alpha.bmp", imagetype::bmp, "RGBA", 0, 8},
        FormatCase{"bmpPalette", photo + " -colors 16 -type Palette", "BMP3:palette.bmp", imagetype::bmp, "RGB", 0, 8},
        FormatCase{"bmpRle8", photo + " -colors 16 -type Palette -compress RLE", "BMP3:rle.bmp", imagetype::bmp,
                   "RGB", 0, 8},
        FormatCase{"bmp565", photo + " -define bmp:subtype=RGB565", "BMP:565.bmp", imagetype::bmp, "RGB", 1, 8},
        FormatCase{"gif", photo + " -colors 64", "photo.gif", imagetype::gif, "RGB", 0, 8},
        FormatCase{"webpLossy", photo, "photo.webp", imagetype::webp, "RGB", 2, 8, "cwebp -quiet -q 80 SRC -o OUT"},
        FormatCase{"webpAlpha", translucent, "alpha.webp", imagetype::webp, "RGBA", 0, 8,
                   "cwebp -quiet -lossless -exact SRC -o OUT"},
        FormatCase{"tiffLzw", photo + " -compress LZW", "photo.tiff", imagetype::tiff, "RGB", 0, 8},
        FormatCase{"tiff16Alpha", translucent + " -depth 16 -compress Zip", "deep.tiff", imagetype::tiff, "RGBA", 1,
                   16},
        FormatCase{"tiffTiledGrey", photo + " -colorspace Gray -define tiff:tile-geometry=16x16", "tiled.tiff",
                   imagetype::tiff, "I", 0, 8},
        FormatCase{"tiffPalette", photo + " -colors 12 -type Palette", "palette.tiff", imagetype::tiff, "RGB", 1, 8},
        FormatCase{"heic", photo, "photo.heic", imagetype::heic, "RGB", 1, 8, "heif-enc -q 80 SRC -o OUT",
                   "heif-convert SRC OUT"},
        FormatCase{"heicAlpha", translucent, "alpha.heic", imagetype::heic, "RGBA", 1, 8, "heif-enc -q 80 SRC -o OUT",
                   "heif-convert SRC OUT"},
        FormatCase{"avif", photo, "photo.avif", imagetype::avif, "RGB", 1, 8, "heif-enc -A -q 80 SRC -o OUT",
                   "heif-convert SRC OUT"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(ImageSource, SniffsByContentNotByName) {
    test::TempDir dir;
    const auto file = dir / "actually-a-png.jpg";
    mustRun("convert -size 4x4 xc:red PNG24:" + quoted(file));
    const auto source = ImageSource::open(file);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->typeIdentifier(), imagetype::png);

    const auto text = dir.write("picture.png", "this is not an image");
    EXPECT_FALSE(ImageSource::open(text));
    EXPECT_FALSE(ImageSource::open(dir / "missing.png"));
    // A directory exists but has no bytes to sniff; it must give an empty result, just as a
    // missing file does.
    EXPECT_FALSE(ImageSource::open(dir.path()));
}


TEST(ImageSource, CarriesTheIccProfileAndMakesThumbnails) {
    test::TempDir dir;
    const auto file = dir / "profiled.jpg";
    mustRun("convert -size 90x60 gradient:red-blue -profile /usr/share/color/icc/ghostscript/a98.icc " + quoted(file));
    const auto source = ImageSource::open(file);
    ASSERT_TRUE(source);
    const ImageProperties p = source->properties(0);
    ASSERT_TRUE(p.contains(property::profileName));
    // Looks only for "98", leaving the rest of the profile's description free to vary.
    EXPECT_NE(p[property::profileName].get<std::string>().find("98"), std::string::npos);
    const Bitmap full = source->decode(0);
    EXPECT_EQ(full.iccProfile(), source->frameInfo(0)->icc);

    // The limit applies to the longer side: 90x60 scaled by a third gives 30x20.
    const Bitmap small = source->thumbnail(0, 30);
    EXPECT_EQ(small.width(), 30u);
    EXPECT_EQ(small.height(), 20u);
    EXPECT_EQ(small.iccProfile(), full.iccProfile());
    // Area averaging keeps the ends of the gradient.
    EXPECT_GT(small.row(0)[0], 200);
    // Row 19 is the last of 20, and byte 2 is the blue of its first pixel.
    EXPECT_GT(small.row(19)[2], 200);
    // A limit above the real size must not enlarge the picture.
    EXPECT_EQ(source->thumbnail(0, 500).width(), 90u);
}

TEST(ImageSource, DecodesFromSeveralThreadsAtOnce) {
    test::TempDir dir;
    const auto gif = dir / "anim.gif";
    const auto jpg = dir / "photo.jpg";
    mustRun("convert -delay 10 -size 32x32 xc:red xc:lime xc:blue xc:white " + quoted(gif));
    mustRun("convert -seed 4 -size 64x64 plasma: " + quoted(jpg));
    // The # makes exiftool take 6 as the raw orientation value. The XMP creator gives metadata()
    // something to return in the threads below.
    mustRun("exiftool -q -overwrite_original -XMP-dc:Creator=x -Orientation#=6 " + quoted(jpg));
    const auto animation = ImageSource::open(gif);
    const auto photo = ImageSource::open(jpg);
    ASSERT_TRUE(animation && photo);
    // Filled by this thread alone before the others start, then only read, so it needs no lock.
    std::vector<std::vector<std::uint8_t>> expected;
    for (std::size_t i = 0; i < 4; ++i) expected.push_back(test::samples8(animation->decode(i), "RGBA"));
    const auto expectedPhoto = test::samples8(photo->decode(0), "RGB");
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it; the rest can be captured by reference
        // since all threads are joined before those locals go away.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // The offset by t makes the threads ask for different frames in the same round: in
                // round 0 they take frames 0, 1, 2 and 3. Over 20 rounds each thread decodes each
                // frame five times.
                const std::size_t i = static_cast<std::size_t>((t + round) % 4);
                if (test::samples8(animation->decode(i), "RGBA") != expected[i]) ++mismatches;
                if (test::samples8(photo->decode(0), "RGB") != expectedPhoto) ++mismatches;
                if (!photo->metadata(0)) ++mismatches;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// What decodeStored gives, band after band; a JPEG's bands are small, so
// that a reducer fed from them never holds the whole frame.
TEST(ImageSource, HandsTheStoredFrameOverInBands) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string makeArguments;
        const char* file;
        // Compared exactly, not as an upper bound. With 47 rows, a largest band of 16 means at
        // least three calls, while 47 means the frame came in one piece.
        std::uint32_t largestBand;
    };
    for (const Case& c : std::vector<Case>{
             {"4:2:0 JPEG", "-seed 3 -size 61x47 plasma: -sampling-factor 2x2", "colour.jpg", 16},
             {"grey JPEG", "-seed 3 -size 61x47 plasma: -colorspace Gray", "grey.jpg", 16},
             {"Adobe CMYK JPEG", "-seed 3 -size 61x47 plasma: -colorspace CMYK", "ink.jpg", 16},
             {"PNG, one band", "-seed 3 -size 61x47 plasma:", "colour.png", 47},
         }) {
        SCOPED_TRACE(c.name);
        const auto file = dir / c.file;
        mustRun("convert " + c.makeArguments + " " + quoted(file));
        const auto source = ImageSource::open(file);
        ASSERT_TRUE(source);
        const Bitmap whole = source->decodeStored(0);
        std::vector<std::uint8_t> joined;
        std::uint32_t largest = 0;
        source->decodeStoredInBands(0, {}, [&](const Bitmap& band, std::uint32_t rows) {
            EXPECT_EQ(band.rowBytes(), whole.rowBytes());
            largest = std::max(largest, rows);
            // Appends just the number of rows reported, which may be smaller for the last band.
            // This works as a plain append because the band's row stride equals the whole frame's,
            // as checked above.
            joined.insert(joined.end(), band.data(), band.data() + band.rowBytes() * rows);
        });
        EXPECT_EQ(joined, std::vector<std::uint8_t>(whole.data(), whole.data() + whole.rowBytes() * whole.height()));
        EXPECT_EQ(largest, c.largestBand);
    }

    // Cut short: the rows that could be read, then the same failure as
    // decodeStored's.
    const auto full = dir / "long.jpg";
    mustRun("convert -seed 3 -size 64x256 plasma: " + quoted(full));
    std::string bytes = test::readFile(full);
    // Half the file still holds the headers, so opening succeeds and the shortage shows only while
    // decoding.
    bytes.resize(bytes.size() / 2);
    const auto cut = dir.write("cut.jpg", bytes);
    const auto source = ImageSource::open(cut);
    ASSERT_TRUE(source);
    std::uint32_t rows = 0;
    try {
        source->decodeStoredInBands(0, {}, [&](const Bitmap&, std::uint32_t count) { rows += count; });
        ADD_FAILURE() << "decoded whole";
    } catch (const ImageError& error) {
        EXPECT_EQ(error.reason(), ImageError::Reason::incomplete);
    }
    // The callback receives the full height of the 64x256 frame before the exception arrives. A
    // full row count is therefore no sign of success; a consumer must also wait for the call to
    // return normally.
    EXPECT_EQ(rows, 256u);
    EXPECT_THROW(source->decodeStoredInBands(0, DecodeLimits{100, 1e6}, [](const Bitmap&, std::uint32_t) {}),
                 ImageError);
}

// Files that once broke the reader (found by fuzzing) must read as well as
// they can and fail only with ImageError.
TEST(ImageSource, ReadsCraftedFilesSafely) {
    const std::filesystem::path fixtures = std::filesystem::path(TAMARINDLE_SOURCE_DIR) / "tests/fixtures/image";
    // Counts directory entries, so that an empty fixture directory fails the test instead of
    // passing with nothing read.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
        ++count;
        const auto source = ImageSource::open(entry.path());
        // Refusing to open a malformed file is an accepted outcome.
        if (!source) continue;
        // At most four frames per file, which bounds the work when a file claims a huge count.
        for (std::size_t i = 0; i < std::min<std::size_t>(source->count(), 4); ++i) {
            // Stands outside the try block: reading properties must not throw even ImageError,
            // whereas decoding may.
            EXPECT_TRUE(source->properties(i).is_object()) << entry.path();
            try {
                (void)source->decode(i, DecodeLimits{4096, 4'000'000.0});
            } catch (const ImageError&) {
            }
        }
    }
    EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace tamarindle::image
