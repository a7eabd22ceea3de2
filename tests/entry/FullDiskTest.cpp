// Every file the engines write themselves, and the media engine's ffmpeg
// output, onto a destination disk that is too small: each fails with the
// disk-full sentence and leaves nothing in the destination.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "entry/ConversionEngine.h"
#include "entry/ToolEngine.h"
#include "tests/entry/EntryTestSupport.h"
#include "tests/support/FullDisk.h"

namespace tamarindle {
namespace {

using namespace test;

constexpr std::uintmax_t kSmallDisk = 4 * full_disk::pageBytes;
const std::string kNoSpace = "There isn’t enough free space on the disk.";

// What a full-disk run reports: the failure's message, then the names left
// in the destination.
std::string outcome(const std::function<void()>& run, const fs::path& disk) {
    std::string message = "(no failure)";
    try {
        run();
    } catch (const ConversionFailure& failure) {
        message = failure.message();
    }
    for (const std::string& name : namesIn(disk)) message += " | " + name;
    return message;
}

// A disk for the file's whole blocks of 32 KiB but not for the rest: ffmpeg
// writes through a buffer of that size, so it runs out of room only when it
// writes the last of it with the container's trailer.
std::uintmax_t trailerFailingSize(const fs::path& file) {
    constexpr std::uintmax_t block = 32'768;
    return (fs::file_size(file) - 1) / block * block;
}

struct Case {
    std::string name;
    std::vector<std::string> sources;
    std::optional<FileFormat> target;  // a conversion, else the tool
    ToolKind tool = ToolKind::compress;
    bool trailer = false;  // the disk ends within the encoder's trailer
};

// Makes the named sample in the folder: images, an animation and PDFs of
// noise, which hardly compress, a text of many pages, a coarse clip.
void makeNamedSample(const fs::path& folder, const std::string& name) {
    const std::string in = "cd " + quoted(folder) + " && ";
    if (name == "noise.png") mustRun(in + "convert -size 300x300 xc: +noise Random noise.png");
    if (name == "noise.jpg") mustRun(in + "convert -size 300x300 xc: +noise Random -quality 95 noise.jpg");
    if (name == "anim.webp")
        mustRun(in + "ffmpeg -v error -f lavfi -i \"color=size=200x200:rate=10:duration=0.3,geq=lum='random(1)*255'"
                     ":cb=128:cr=128\" -c:v libwebp_anim -lossless 1 -loop 0 anim.webp");
    if (name == "noise.pdf" || name == "other.pdf")
        mustRun(in + "convert -size 300x300 xc: +noise Random xc: +noise Random -depth 8 pages.tif && tiff2pdf -o " +
                name + " pages.tif");
    if (name == "long.txt") {
        std::string text;
        for (int line = 0; line < 3000; ++line) text += "A line of text that fills the pages of the PDF.\n";
        writeText(folder / name, text);
    }
    // Coarse enough that the stream copy is the smallest result: once the
    // copy has failed, the encoding tried next needs more room still.
    if (name == "clip.mp4")
        makeClip(folder / name, {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-f", "lavfi", "-i",
                                 "sine=duration=8", "-c:v", "libx264", "-crf", "38", "-pix_fmt", "yuv420p", "-c:a",
                                 "aac", "-b:a", "32k"});
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FullDisk : public testing::TestWithParam<Case> {};

TEST_P(FullDisk, FailsWithTheDiskFullSentenceAndLeavesNothing) {
    const Case& c = GetParam();
    const TempDir samples;
    std::vector<FileUrl> sources;
    for (const std::string& name : c.sources) {
        makeNamedSample(samples.path(), name);
        sources.emplace_back(samples / name);
    }
    const TempDir mountPoint;
    const fs::path disk = mountPoint / "disk";
    fs::create_directory(disk);

    std::uintmax_t size = kSmallDisk;
    if (c.trailer) {
        // The same conversion on a disk with room gives the size it needs.
        const TempDir roomy;
        const FileUrl written =
            ConversionEngine(realHelpers, nullptr, FileUrl(roomy.path())).convertSync(sources[0], *c.target,
                                                                                     ConversionSettings::standard());
        size = trailerFailingSize(written.path());
    }
    const auto run = [&] {
        if (c.target) {
            ConversionEngine(realHelpers, nullptr, FileUrl(disk)).convert(sources[0], *c.target,
                                                                          ConversionSettings::standard());
        } else {
            ToolEngine(realHelpers, nullptr, FileUrl(disk)).run(c.tool, sources, ToolOptions{});
        }
    };
    const auto result = full_disk::runOnSmallDisk(disk, size, [&] { return outcome(run, disk); });
    if (!result) GTEST_SKIP() << "this system refuses a mount namespace";
    EXPECT_EQ(*result, kNoSpace);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FullDisk,
    testing::Values(Case{"Png", {"noise.jpg"}, FileFormat::png}, Case{"Heic", {"noise.png"}, FileFormat::heic},
                    Case{"AnimatedPng", {"anim.webp"}, FileFormat::png}, Case{"WebP", {"noise.png"}, FileFormat::webp},
                    Case{"ImagePdf", {"noise.png"}, FileFormat::pdf}, Case{"Docx", {"noise.png"}, FileFormat::docx},
                    Case{"TextPdf", {"long.txt"}, FileFormat::pdf},
                    Case{"PdfCompress", {"noise.pdf"}, std::nullopt, ToolKind::compress},
                    Case{"PdfMerge", {"noise.pdf", "other.pdf"}, std::nullopt, ToolKind::mergePDF},
                    Case{"PdfSplit", {"noise.pdf"}, std::nullopt, ToolKind::splitPDF},
                    Case{"PdfClean", {"noise.pdf"}, std::nullopt, ToolKind::removeMetadata},
                    Case{"CreatePdf", {"noise.png", "noise.jpg"}, std::nullopt, ToolKind::createPDF},
                    Case{"Collage", {"noise.png", "noise.jpg"}, std::nullopt, ToolKind::createCollage},
                    Case{"PngCompress", {"noise.png"}, std::nullopt, ToolKind::compress},
                    Case{"MkvTrailer", {"clip.mp4"}, FileFormat::mkv, ToolKind::compress, true},
                    Case{"MovTrailer", {"clip.mp4"}, FileFormat::mov, ToolKind::compress, true}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tamarindle
