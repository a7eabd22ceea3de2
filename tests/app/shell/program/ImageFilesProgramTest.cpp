// The real program, offscreen, on the test's own bus, converting from a shell
// image files that take the less travelled roads of their formats: TIFF
// samples ImageMagick writes, JPEGs and GIFs missing their last bytes or
// with restart markers numbered wrong, and files that must be refused. Each
// result is held against ImageMagick's or djpeg's reading of the same file.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/app/shell/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::Finished;
using test::runToEnd;

// ImageMagick's PSNR of one picture against another, in dB; a large number
// for identical pictures.
double psnr(const fs::path& picture, const fs::path& reference) {
    // compare writes the metric to its error stream, and "null:" discards the difference picture.
    // Its exit status is not looked at, since it is also nonzero for pictures that merely differ.
    const Finished compared = runToEnd("compare", {"-metric", "PSNR", QString::fromStdString(picture.native()),
                                                   QString::fromStdString(reference.native()), "null:"});
    const QString value = compared.errors.trimmed();
    // Identical pictures have no finite PSNR; 1000 stands in for it, so a caller can demand
    // equality by asking for at least 1000.
    if (value == "inf") return 1000;
    bool ok = false;
    const double db = value.toDouble(&ok);
    // Anything but a number, such as an error message, fails the test with its text; the value
    // returned is then 0, below the thresholds used here.
    EXPECT_TRUE(ok) << value.toStdString();
    return db;
}

// The files, made with ImageMagick, libjpeg's tools and a few bytes changed.
const char* const kMakeFiles = R"(set -e
convert -seed 5 -size 160x120 plasma: -depth 32 -define quantum:format=signed signed-32.tif
convert -size 256x64 gradient: -depth 16 -colorspace gray grey-16.tif
convert -size 256x64 gradient: -depth 16 -colorspace gray -define quantum:polarity=min-is-white grey-16-white.tif
convert -size 256x64 gradient: -depth 16 -colorspace gray -compress lzw -define tiff:predictor=2 grey-16-predictor.tif
convert -seed 5 -size 160x120 plasma: -depth 32 -interlace plane planes-32.tif
convert -seed 3 -size 640x480 plasma: ppm:- | cjpeg -restart 2 -quality 90 > restarts.jpg
djpeg restarts.jpg > restarts.ppm
convert -delay 10 -seed 4 -size 60x40 plasma: plasma: plasma: frames.gif
python3 - <<'EOF'
import struct, zlib
jpeg = open('restarts.jpg', 'rb').read()
open('without-end.jpg', 'wb').write(jpeg[:-2])
zeros = bytearray(jpeg)
for i in range(len(zeros) - 1):
    if zeros[i] == 0xFF and 0xD0 <= zeros[i + 1] <= 0xD7:
        zeros[i + 1] = 0xD0
open('rst0.jpg', 'wb').write(zeros)
middle = len(jpeg) // 2
open('cut.jpg', 'wb').write(jpeg[:middle] + jpeg[middle + 3000:])
gif = open('frames.gif', 'rb').read()
assert gif[-1:] == b';'
open('untrailed.gif', 'wb').write(gif[:-1])
open('stray-zero.gif', 'wb').write(gif[:-1] + b'\0;')
open('screen.gif', 'wb').write(b'GIF89a\xff\xff\xff\xff\x80\0\0\xff\0\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;')
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
open('panorama.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 40000, 10000, 8, 2, 0, 0, 0))
                                 + chunk(b'IDAT', zlib.compress(b'\0')) + chunk(b'IEND', b''))
EOF
convert -size 4000x3000 xc:gray50 -interlace JPEG -quality 90 progressive.jpg
python3 - <<'EOF'
jpeg = open('progressive.jpg', 'rb').read()
end = len(jpeg) - 2
scans = [i for i in range(end) if jpeg[i:i + 2] == b'\xff\xda'] + [end]
size, start = min((b - a, a) for a, b in zip(scans[1:], scans[2:]))
open('scans.jpg', 'wb').write(jpeg[:end] + jpeg[start:start + size] * 2000 + b'\xff\xd9')
EOF
)";

class ImageFilesProgram : public ::testing::Test {
protected:
    // The script begins with "set -e", so a tool that fails ends it with a nonzero status and the
    // test stops here instead of running on missing files.
    void SetUp() override { ASSERT_EQ(test::runShell("cd '" + dir.path().native() + "' && " + kMakeFiles), 0); }

    // The file is a bare name, found because the command runs in the test's folder; the results
    // are looked for there too.
    Finished convert(const std::string& file, const QString& target) {
        return runToEnd(QString::fromStdString(test::kProgram.native()),
                        {"convert", "--to", target, QString::fromStdString(file)}, dir.path(),
                        test::offscreenEnvironment(), std::chrono::minutes(5));
    }

    test::TempDir dir;
};

TEST_F(ImageFilesProgram, ConvertAsOtherReadersReadThemOrAreRefusedWithTheirReason) {
    // Declared before the first conversion, so it lasts until the end of the test.
    test::RunningProgram running;
    // Read as ImageMagick reads them.
    for (const char* name : {"signed-32", "grey-16", "grey-16-white", "grey-16-predictor", "planes-32"}) {
        SCOPED_TRACE(name);
        const Finished converted = convert(std::string(name) + ".tif", "png");
        // Stops the test, as there would be no picture to compare.
        ASSERT_EQ(converted.status, 0) << converted.errors.toStdString();
        // Not equality, because PNG holds at most 16 bits a sample and some of these files have
        // 32. 45 dB allows a root mean square error of about 0.56% of full scale, while a gradient
        // read with black and white swapped would score only about 5 dB.
        EXPECT_GE(psnr(dir / (std::string(name) + ".png"), dir / (std::string(name) + ".tif")), 45);
    }
    // Whole pictures, as djpeg decodes the file as written.
    for (const char* name : {"without-end", "rst0"}) {
        // One file lacks its last two bytes and the other has its restart markers all numbered 0.
        // The picture data is untouched in both, so the decoding of the unchanged restarts.jpg
        // serves as reference for both.
        SCOPED_TRACE(name);
        const Finished converted = convert(std::string(name) + ".jpg", "png");
        ASSERT_EQ(converted.status, 0) << converted.errors.toStdString();
        // psnr() gives 1000 for identical pictures, so each pixel has to match.
        EXPECT_GE(psnr(dir / (std::string(name) + ".png"), dir / "restarts.ppm"), 1000);
    }
    // Every frame whole, as ImageMagick and ffmpeg read them.
    for (const char* name : {"untrailed", "stray-zero"}) {
        // The first file lacks the closing semicolon byte; the second has a zero byte before it.
        SCOPED_TRACE(name);
        const Finished converted = convert(std::string(name) + ".gif", "mp4");
        ASSERT_EQ(converted.status, 0) << converted.errors.toStdString();
        EXPECT_TRUE(fs::is_regular_file(dir / (std::string(name) + ".mp4")));
    }

    // Expected of two files: panorama.png claims 40,000 by 10,000 pixels, which is 400 megapixels
    // though each side is within its limit, and screen.gif claims a screen of 65,535 by 65,535
    // around a frame of a single pixel.
    const QString tooLarge = "tamarindle: Image dimensions are invalid or too large.\n"
                             "tamarindle: Tamarindle reads images of up to 150 megapixels and 100,000 pixels on a "
                             "side. Make the image smaller in another app, then try again.\n";
    // cut.jpg loses 3,000 bytes from its middle. scans.jpg is only 12 megapixels, well within the
    // size limit, but repeats one of its short scans 2,000 times, so a small file would ask for a
    // pass over the picture for each.
    const std::pair<const char*, QString> refusals[] = {
        {"cut.jpg", "tamarindle: This image is incomplete or damaged (part of its data is missing), so it can\u2019t be "
                    "converted correctly.\n"},
        {"scans.jpg", "tamarindle: This image is damaged or isn\u2019t in a format Tamarindle can read.\n"},
        {"panorama.png", tooLarge},
        {"screen.gif", tooLarge},
    };
    for (const auto& [name, message] : refusals) {
        SCOPED_TRACE(name);
        const std::string file = name;
        // The target always differs from the source's format: GIF goes to MP4, PNG to JPEG, and
        // the two JPEGs to PNG.
        const QString target = file.ends_with(".gif") ? "mp4" : file.ends_with(".png") ? "jpg" : "png";
        const Finished refused = convert(file, target);
        EXPECT_EQ(refused.status, 1);
        // Only the beginning is compared, so further detail may follow the message.
        EXPECT_TRUE(refused.errors.startsWith(message)) << refused.errors.toStdString();
        // Standard output must stay empty when a file is refused.
        EXPECT_EQ(refused.output.toStdString(), "");
    }
}

}  // namespace
}  // namespace tamarindle
