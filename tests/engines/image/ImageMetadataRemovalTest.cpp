// The remove-metadata tool over a privacy corpus made at test time: every
// output is read back by exiftool and by the tools of each format.
#include "core/ProcessCancellation.h"
#include "platform/image/JpegMarkers.h"
#include "tests/engines/image/ConversionFixtures.h"
#include "tests/engines/image/JpegSegments.h"
#include "tests/support/FailureOf.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace tamarindle {
namespace {

using test::commandOutput;
using test::mustRun;
using test::quoted;

// Values planted in the sources; none may be left in an output.
const std::string tagged =
    "exiftool -q -q -overwrite_original -GPSLatitude=12.3456 -GPSLatitudeRef=N -GPSLongitude=65.4321 "
    "-GPSLongitudeRef=E "
    "-Make=PlantedMake -Model=PlantedModel -Artist=PlantedArtist -DateTimeOriginal='2020:01:02 03:04:05' "
    "-XMP-dc:Creator=PlantedCreator -IPTC:Keywords=PlantedKeyword -Comment=PlantedComment ";
// Substrings looked for in tag values. The coordinates can be matched as plain decimals because
// exiftool is asked for numbers. In raw file bytes only the stem "Planted" is searched for, since
// EXIF stores a position as binary fractions and not as these digits.
const std::string planted[] = {"Planted", "12.3456", "65.4321", "2020:01:02"};

// The photo every source starts from: 64 × 48, 72 dpi.
const std::string photo = "convert -size 64x48 -seed 3 plasma: -depth 8 -density 72 base.png && ";

// What exiftool finds in a file, embedded documents included: one
// "[Group] Tag" per line, with the value as a number where it is one.
struct Tag {
    // The text between the brackets, which is exiftool's specific group: IFD0 or XMP-dc, not just
    // EXIF or XMP.
    std::string group;
    std::string name;
    // Text even where it is a number, so an orientation compares as "6".
    std::string value;
};

// The options matter to the checks: -a keeps duplicate tags, which could otherwise hide a second
// copy of a value, -ee goes into embedded documents, -G1 prints the group isPrivate() tests, and
// -n gives numbers in place of descriptions.
std::vector<Tag> exiftoolTags(const std::filesystem::path& file) {
    std::vector<Tag> tags;
    std::istringstream lines(commandOutput("exiftool -a -ee -G1 -s -n " + quoted(file)));
    for (std::string line; std::getline(lines, line);) {
        const auto close = line.find(']');
        // The first ": " after the bracket is the separator, so a value that holds ": " itself
        // stays whole. "[IFD0] Orientation : 6" gives the group "IFD0", the name "Orientation" and
        // the value "6".
        const auto colon = line.find(": ", close);
        // Lines of another shape are skipped. The test for an empty line has to come before the
        // look at its first character.
        if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
        std::string name = line.substr(close + 1, colon - close - 1);
        // exiftool pads names into a column, so both ends are trimmed. A name of spaces alone
        // becomes empty: the first erase clears it, and in the second npos + 1 wraps to 0.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        tags.push_back({line.substr(1, close - 1), name, line.substr(colon + 2)});
    }
    return tags;
}

// The layout tags of a TIFF directory and of a PNG's chunks, which say
// nothing about the picture's origin.
const std::set<std::string> layoutTags = {
    "SubfileType", "ImageWidth", "ImageHeight", "BitsPerSample", "Compression", "PhotometricInterpretation",
    "StripOffsets", "Orientation", "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "PlanarConfiguration",
    "XResolution", "YResolution", "ResolutionUnit", "InkSet", "ExtraSamples", "SampleFormat", "PageNumber",
    "BitDepth", "ColorType", "Filter", "Interlace", "Gamma", "WhitePointX", "WhitePointY", "RedX", "RedY",
    "GreenX", "GreenY", "BlueX", "BlueY", "BackgroundColor", "SRGBRendering", "ProfileName"};

// Whether the tag is metadata the tool must remove: GPS, EXIF, XMP, IPTC,
// Photoshop and MPF data, comments, thumbnails, PNG text and time chunks,
// and in IFD0 anything but the layout.
bool isPrivate(const Tag& tag) {
    // Planted values are tested before any group, so one that turns up in a group without a rule
    // of its own still counts.
    for (const std::string& value : planted)
        if (tag.value.find(value) != std::string::npos) return true;
    // Compared as prefixes because exiftool adds to these names: "XMP" also matches "XMP-dc", and
    // "MPImage" matches "MPImage2".
    for (const std::string_view group : {"GPS", "ExifIFD", "InteropIFD", "IFD1", "XMP", "IPTC", "Photoshop", "MPF",
                                         "MPImage", "MakerNotes"})
        if (tag.group.starts_with(group)) return true;
    // Matches by name whatever the group; "Comment" anywhere in the name also catches
    // "UserComment".
    if (tag.name.find("Comment") != std::string::npos || tag.name.starts_with("Thumbnail")) return true;
    // These two groups work from a list of what is allowed: a tag missing from layoutTags is
    // private. Other groups, such as an ICC profile's, pass unless a rule above matched. A new
    // harmless layout tag in an output therefore has to be added to layoutTags.
    return (tag.group == "IFD0" || tag.group == "PNG") && !layoutTags.contains(tag.name);
}

// Returns the first orientation in IFD0, or an empty string if there is none, which is how the
// cases write "no orientation". An orientation in another group is not taken for it.
std::string orientationTag(const std::vector<Tag>& tags) {
    for (const Tag& tag : tags)
        if (tag.group == "IFD0" && tag.name == "Orientation") return tag.value;
    return "";
}

// A tagged photo with everything else a JPEG may carry: a JFIF thumbnail,
// an extended XMP segment, an MPF index with a second image after the first
// (holding a GPS position of its own), and bytes after that.
void assembleJpeg(const test::TempDir& dir) {
    // Both images get the planted values, so a second image left behind shows up even if the first
    // was stripped properly.
    mustRun("cd " + quoted(dir.path()) + " && convert base.png -quality 90 primary.jpg && " + tagged +
            "-Orientation#=6 primary.jpg && convert -size 16x16 xc:gray second.jpg && " + tagged + "second.jpg");
    const std::string primary = test::readFile(dir / "primary.jpg");
    // The offsets below hold only if the JFIF segment comes directly after the two-byte start
    // marker.
    ASSERT_EQ(primary.substr(2, 2), "\xFF\xE0");
    // The segment's length is big-endian and counts its own two bytes but not the marker, hence
    // the 4. A length of 16 puts the end at 4 + 16 = 20. The casts to unsigned keep a byte above
    // 0x7F from turning negative.
    const std::size_t jfifEnd = 4 + (std::size_t(std::uint8_t(primary[4])) << 8 | std::uint8_t(primary[5]));
    // Version 1.01, no units, 1:1, and a 2 × 2 RGB thumbnail.
    const std::string jfif = test::jpegSegment(
        0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\x02\x02", 14) + std::string(12, '\x7F'));
    // Made of the 35-byte name with its zero, a 32-character identifier, the full length (0x20 =
    // 32), the offset 0 and 32 bytes of content. The explicit string lengths are needed because a
    // literal would otherwise end at its first zero byte.
    const std::string extendedXmp = test::jpegSegment(
        0xE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35) + std::string(32, 'A') +
                  std::string("\0\0\0\x20\0\0\0\0", 8) + "<x:PlantedExtended>xxxxxxxxxxxxx");
    // A bare little-endian header: its first directory would start at offset 8, which is where the
    // segment ends, so no image is listed.
    const std::string mpf = test::jpegSegment(0xE2, std::string("MPF\0II*\0\x08\0\0\0", 12));
    // The new JFIF segment replaces the primary's own, which is skipped by starting at jfifEnd.
    // The rest of the primary follows with its tags and end marker, so the second image and the
    // trailer lie beyond the end of the first picture.
    dir.write("assembled.jpg", primary.substr(0, 2) + jfif + extendedXmp + mpf + primary.substr(jfifEnd) +
                                   test::readFile(dir / "second.jpg") + "PlantedTrailer");
}

struct PrivacyCase {
    // The file that make or assemble has to leave in the folder; its extension chooses the format.
    std::string name;
    std::string make;  // shell commands run in the test's folder, from base.png
    // The IFD0 orientation of the output, empty for none.
    std::string orientation;
    // Called after make has run, for sources that shell commands alone don't build; null for the
    // others.
    void (*assemble)(const test::TempDir&) = nullptr;
};

// googletest finds this by argument type and prints the name in failure messages, where it would
// otherwise dump the struct's bytes.
void PrintTo(const PrivacyCase& c, std::ostream* out) { *out << c.name; }

// Each make is appended to photo, which ends in "&&", so base.png exists when it runs; "true" does
// nothing and leaves the work to assemble. The commands use tagged, which therefore has to be
// defined earlier in this file to be initialised first.
const PrivacyCase privacyCases[] = {
    {"turned.jpg", "convert base.png -quality 90 turned.jpg && " + tagged + "-Orientation#=6 turned.jpg", "6"},
    {"upright.jpg", "convert base.png -quality 90 upright.jpg && " + tagged + "upright.jpg", ""},
    {"assembled.jpg", "true", "6", assembleJpeg},
    {"turned.png",
     "cp base.png turned.png && " + tagged + "-PNG:CreationTime=PlantedTime -Orientation#=8 turned.png", "8"},
    {"turned.webp", "cwebp -quiet base.png -o turned.webp && " + tagged + "-Orientation#=3 turned.webp", "3"},
    {"upright.webp", "cwebp -quiet -lossless base.png -o upright.webp && " + tagged + "upright.webp", ""},
    // Re-encoded upright: orientation 1 in the file itself, no EXIF.
    {"turned.heic", "heif-enc -q 60 -o turned.heic base.png >/dev/null && " + tagged + "-Orientation#=6 turned.heic",
     ""},
    {"turned.tiff", "convert base.png -compress lzw turned.tiff && " + tagged + "-Orientation#=6 turned.tiff", "1"},
};

class PrivacyCorpus : public testing::TestWithParam<PrivacyCase> {};

TEST_P(PrivacyCorpus, LeavesNoPrivateMetadata) {
    const PrivacyCase& c = GetParam();
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && " + photo + c.make);
    if (c.assemble) c.assemble(dir);
    const auto source = dir / c.name;
    const std::string original = test::readFile(source);
    const auto tagsBefore = exiftoolTags(source);
    // Without this check, a source that failed to take its tags would pass the test with nothing
    // to remove.
    ASSERT_TRUE(std::any_of(tagsBefore.begin(), tagsBefore.end(), isPrivate));

    const FileFormat format = *FileFormat::fromFileName(c.name);
    const test::Staged staged = test::stageOutput(dir, "stage", format);
    const RouteOutcome outcome = ImageEngine::removeMetadata(source, format, staged.output,
                                                             EngineRunner(test::helperFolder), {});
    // A default outcome carries no notices: nothing was lost that the user should be told of.
    EXPECT_EQ(outcome, RouteOutcome{});
    const std::vector<Tag> tags = exiftoolTags(staged.output);
    for (const Tag& tag : tags) EXPECT_FALSE(isPrivate(tag)) << "[" << tag.group << "] " << tag.name << ": " << tag.value;
    // Not even where exiftool does not look (after the end of the image).
    EXPECT_EQ(test::readFile(staged.output).find("Planted"), std::string::npos);
    EXPECT_EQ(orientationTag(tags), c.orientation);
    EXPECT_EQ(test::readFile(source), original);
}

INSTANTIATE_TEST_SUITE_P(Sources, PrivacyCorpus, testing::ValuesIn(privacyCases), test::caseFileName<PrivacyCase>);

// Runs the tool the way the dispatcher does, into a staging folder of its
// own.
struct Removal {
    std::filesystem::path output;
    RouteOutcome outcome;
};

// The source's name must have an extension FileFormat knows, as the result is dereferenced
// unchecked. A test that calls this twice passes a different stage each time to keep the outputs
// apart.
Removal removeMetadata(const test::TempDir& dir, const std::filesystem::path& source, const std::string& stage,
                       const ProgressScope& progress = {},
                       const std::shared_ptr<ProcessCancellation>& cancellation = nullptr) {
    const FileFormat format = *FileFormat::fromFileName(source.filename().string());
    const test::Staged staged = test::stageOutput(dir, stage, format);
    Removal removal{staged.output, {}};
    removal.outcome = ImageEngine::removeMetadata(source, format, staged.output,
                                                  EngineRunner(test::helperFolder, cancellation), progress);
    return removal;
}

// The bytes from the first scan header to the end of the image.
std::string scans(const std::string& jpeg) {
    // Only a view of the caller's string. The pieces handed to the callback point into it, which
    // is what makes the subtraction below give an offset.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
    // These starting values make a file without a scan return an empty string: first stays at the
    // size, which end can't exceed.
    std::size_t first = jpeg.size();
    std::size_t end = 0;
    EXPECT_TRUE(image::walkJpegMarkers(bytes, [&](const image::JpegPiece& piece) {
        const auto at = static_cast<std::size_t>(piece.bytes.data() - bytes.data());
        // A progressive JPEG has several scan headers, and min keeps the earliest. The tables
        // between later scans fall inside the range and are compared too. With the first scan at
        // 600 and the last piece ending at 5000, the result is 4400 bytes from 600.
        if (piece.marker == 0xDA) first = std::min(first, at);
        end = at + piece.bytes.size();
    }));
    return first < end ? jpeg.substr(first, end - first) : "";
}

TEST(ImageMetadataRemoval, CopiesTheJpegScansByteForByte) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && " + photo + "convert base.png -quality 90 -interlace JPEG photo.jpg && " +
            tagged + "-Orientation#=6 photo.jpg");
    const Removal removal = removeMetadata(dir, dir / "photo.jpg", "stage");
    const std::string source = scans(test::readFile(dir / "photo.jpg"));
    // Two empty strings would compare equal, so the source must yield scans first.
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(scans(test::readFile(removal.output)), source);
    // compare prints the number of differing pixels on stderr and exits with a failure if there
    // are any; the redirection and "|| true" turn both into text to check.
    EXPECT_EQ(commandOutput("compare -metric AE " + quoted(dir / "photo.jpg") + " " + quoted(removal.output) +
                            " null: 2>&1 || true"),
              "0");
    // The pixels are copied unturned, so the orientation has to survive or the photo would be
    // shown on its side.
    EXPECT_EQ(commandOutput("exiftool -n -s3 -IFD0:Orientation " + quoted(removal.output)), "6\n");
}

// The plain copy drops the second image, and with it the gain map: the
// picture is encoded again at 0.95 and the run says what was lost.
TEST(ImageMetadataRemoval, ReencodesAJpegWhoseCopyLosesItsGainMap) {
    test::TempDir dir;
    const auto source = test::gainMapJpeg(dir, "hdr.jpg", true, test::isoGainMapXmp);
    const Removal removal = removeMetadata(dir, source, "stage");
    EXPECT_EQ(removal.outcome.notices, std::vector<std::string>{std::string(ImageEngine::hdrEditNotice)});
    EXPECT_EQ(commandOutput("identify -format '%Q %w %h' " + quoted(removal.output)), "95 16 16");
    EXPECT_EQ(test::readFile(removal.output).find("MPF"), std::string::npos);
    EXPECT_FALSE(ImageEngine::hasGainMap(ImageEngine::openSource(removal.output), 0));
    // Without a gain map the copy stands.
    EXPECT_EQ(removeMetadata(dir, test::gainMapJpeg(dir, "sdr.jpg", true, ""), "plain").outcome, RouteOutcome{});
}

// The chunk names a tool lists, in order: the four characters after
// `prefix` on each line that starts with it.
std::vector<std::string> listedChunks(const std::string& command, const std::string& prefix) {
    // With the prefix "  chunk ", a line "  chunk IHDR at offset" gives "IHDR". Names are cut at
    // four characters with no trimming, so WebP's "VP8 " and "XMP " keep their space.
    std::vector<std::string> chunks;
    std::istringstream lines(commandOutput(command));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(prefix)) chunks.push_back(line.substr(prefix.size(), 4));
    return chunks;
}

std::vector<std::string> pngChunks(const std::filesystem::path& file) {
    return listedChunks("pngcheck -v " + quoted(file), "  chunk ");
}

std::vector<std::string> webpChunks(const std::filesystem::path& file) {
    return listedChunks("webpinfo " + quoted(file), "Chunk ");
}

TEST(ImageMetadataRemoval, DropsPngTextAndTimeChunksAndKeepsTheProfile) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && " + photo +
            "cp base.png photo.png && exiftool -q -q -overwrite_original "
            "'-ICC_Profile<=/usr/share/color/icc/ghostscript/a98.icc' -PNG:Comment=PlantedComment "
            "-PNG:ModifyDate='2020:01:02 03:04:05' -Orientation#=8 photo.png");
    const std::vector<std::string> before = pngChunks(dir / "photo.png");
    // All four must be in the source, or their absence or survival afterwards would prove nothing.
    for (const char* chunk : {"tEXt", "tIME", "eXIf", "iCCP"})
        ASSERT_NE(std::find(before.begin(), before.end(), chunk), before.end()) << chunk;

    const Removal removal = removeMetadata(dir, dir / "photo.png", "stage");
    // The orientation chunk is expected right after IHDR, wherever the source had it, and the rest
    // in source order. IHDR, iCCP, tEXt, tIME, eXIf, IDAT, IEND becomes IHDR, eXIf, iCCP, IDAT,
    // IEND. Repeated IDAT chunks are listed one by one, so their number must match as well.
    std::vector<std::string> expected = {"IHDR", "eXIf"};
    for (const std::string& chunk : before)
        if (chunk != "IHDR" && chunk != "tEXt" && chunk != "tIME" && chunk != "eXIf") expected.push_back(chunk);
    EXPECT_EQ(pngChunks(removal.output), expected);
    EXPECT_EQ(commandOutput("exiftool -n -s3 -Orientation " + quoted(removal.output)), "8\n");
    EXPECT_EQ(test::readFile(removal.output).find("Planted"), std::string::npos);
    EXPECT_EQ(commandOutput("exiftool -b -ICC_Profile " + quoted(removal.output)),
              test::readFile("/usr/share/color/icc/ghostscript/a98.icc"));
}

TEST(ImageMetadataRemoval, RefusesAPngWithAWrongChecksum) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && " + photo + "exiftool -q -q -overwrite_original -PNG:Comment=x base.png");
    std::string png = test::readFile(dir / "base.png");
    const std::size_t text = png.find("tEXt");
    ASSERT_NE(text, std::string::npos);
    // The chunk's length is the big-endian number just before its type. Its two low bytes are
    // enough for a text this short.
    const std::size_t length = std::size_t(std::uint8_t(png[text - 1])) | std::size_t(std::uint8_t(png[text - 2])) << 8;
    // The checksum follows the four type bytes and the data: with 9 bytes of data it starts 13
    // after the type. Flipping bits with a nonzero mask is sure to change it. The chunk is one the
    // tool would drop, yet its checksum still counts.
    png[text + 4 + length] ^= 0x55;
    const auto broken = dir.write("broken.png", png);
    EXPECT_EQ(test::failureOf([&] { removeMetadata(dir, broken, "stage"); }),
              ConversionFailure::invalid("PNG chunk checksum is invalid."));
}

TEST(ImageMetadataRemoval, KeepsOnlyAnOrientationChunkInWebP) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && " + photo + "cwebp -quiet base.png -o turned.webp && cp turned.webp " +
            "upright.webp && " + tagged + "-Orientation#=6 turned.webp && " + tagged + "upright.webp");
    // Shows that the source carries both EXIF and XMP; below, the first must shrink to the
    // orientation and the second must go.
    EXPECT_EQ(webpChunks(dir / "turned.webp"), (std::vector<std::string>{"VP8X", "VP8 ", "EXIF", "XMP "}));
    const Removal turned = removeMetadata(dir, dir / "turned.webp", "turned");
    EXPECT_EQ(webpChunks(turned.output), (std::vector<std::string>{"VP8X", "VP8 ", "EXIF"}));
    EXPECT_EQ(commandOutput("exiftool -n -s3 -Orientation " + quoted(turned.output)), "6\n");
    const Removal upright = removeMetadata(dir, dir / "upright.webp", "upright");
    const std::vector<std::string> chunks = webpChunks(upright.output);
    // With no orientation to keep, both a simple WebP and an extended one without metadata chunks
    // are accepted.
    EXPECT_TRUE(chunks == std::vector<std::string>{"VP8 "} || chunks == (std::vector<std::string>{"VP8X", "VP8 "}))
        << testing::PrintToString(chunks);
}

TEST(ImageMetadataRemoval, ReencodesEveryHeicImageWithProgress) {
    test::TempDir dir;
    // Three different sizes let the output's images be told apart, so one that is missing or
    // written twice is noticed.
    mustRun("cd " + quoted(dir.path()) + " && convert -size 32x24 xc:red red.png && convert -size 24x32 xc:lime "
            "lime.png && convert -size 16x16 xc:blue blue.png && heif-enc -q 60 -o three.heic red.png lime.png "
            "blue.png >/dev/null && " + tagged + "three.heic");
    std::vector<double> reported;
    const Removal removal = removeMetadata(dir, dir / "three.heic", "stage",
                                           ProgressScope([&](double value) { reported.push_back(value); }));
    EXPECT_EQ(removal.outcome, RouteOutcome{});
    // One report after each image, ending at 1. The doubles are compared exactly, so the tool has
    // to arrive at the same values as these divisions.
    EXPECT_EQ(reported, (std::vector<double>{1.0 / 3.0, 2.0 / 3.0, 1.0}));
    const std::string info = commandOutput("heif-info " + quoted(removal.output));
    for (const char* image : {"image: 32x24", "image: 24x32", "image: 16x16"})
        EXPECT_NE(info.find(image), std::string::npos) << info;
    EXPECT_EQ(ImageEngine::openSource(removal.output)->count(), 3u);
    EXPECT_EQ(test::readFile(removal.output).find("Planted"), std::string::npos);
}

TEST(ImageMetadataRemoval, KeepsACmykTiffCmykAndItsResolution) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && " + photo +
            "convert base.png -colorspace CMYK -density 300 -units PixelsPerInch cmyk.tiff && " + tagged + "cmyk.tiff");
    const Removal removal = removeMetadata(dir, dir / "cmyk.tiff", "stage");
    const std::string info = commandOutput("tiffinfo " + quoted(removal.output) + " 2>&1");
    // "Separated" is TIFF's term for CMYK inks, and row 0 top, column 0 left is orientation 1. The
    // 300 differs from base.png's 72, so a resolution taken from elsewhere would show.
    for (const char* line : {"Photometric Interpretation: separated", "Compression Scheme: LZW",
                             "Resolution: 300, 300 pixels/inch", "Orientation: row 0 top, col 0 lhs"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    EXPECT_EQ(test::readFile(removal.output).find("Planted"), std::string::npos);
}

TEST(ImageMetadataRemoval, StopsBeforeTheNextFrameOnceCancelled) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && convert -size 8x8 xc:red xc:lime xc:blue pages.tiff");
    // Shared by the runner, which the tool watches, and the progress callback below, which cancels
    // it.
    const auto cancellation = ProcessCancellation::create();
    std::vector<double> reported;
    const ConversionFailure failure = test::failureOf([&] {
        removeMetadata(dir, dir / "pages.tiff", "stage", ProgressScope([&](double value) {
                           reported.push_back(value);
                           // Cancelling from inside the first report fixes the moment: one page of
                           // three is done. A second report would mean that the tool went on to
                           // another page.
                           cancellation->cancel();
                       }),
                       cancellation);
    });
    EXPECT_TRUE(failure.isCancelled());
    EXPECT_EQ(reported, std::vector<double>{1.0 / 3.0});
}

TEST(ImageMetadataRemoval, RefusesFormatsItCannotWrite) {
    test::TempDir dir;
    mustRun("cd " + quoted(dir.path()) + " && convert -size 8x8 xc:red photo.bmp");
    // BMP is a format FileFormat recognises, so the refusal comes from the tool itself, as an
    // unavailable encoder and not as a damaged file.
    EXPECT_EQ(test::failureOf([&] { removeMetadata(dir, dir / "photo.bmp", "stage"); }),
              ConversionFailure::unavailable("BMP encoding is unavailable on this computer."));
}

}  // namespace
}  // namespace tamarindle
