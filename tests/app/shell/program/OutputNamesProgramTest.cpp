// The real program, offscreen, on the test's own bus, driven through its
// command-line verbs from a shell: the names of its results keep the bytes
// of their sources, whether or not they are UTF-8, and lose only as much of
// the source's name as 255 bytes need; and files made to stall or exhaust a
// conversion are dealt with as they are met.

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/shell/ProgramRun.h"
#include "tests/support/ImageTools.h"
#include "tests/support/TempDir.h"
#include "tests/support/Traces.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Finished;
using test::runToEnd;
using test::RunningProgram;

std::string repeat(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

std::string quote(const fs::path& path) { return "'" + path.native() + "'"; }

QProcessEnvironment offscreen() {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// What a verb printed, as bytes.
struct VerbRun {
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs `tamarindle WORDS…` in the folder. The words go through a file of
// NUL-separated words to xargs, so that names keep whatever bytes they have
// (Qt's arguments are text).
VerbRun verb(const fs::path& folder, const std::vector<std::string>& words) {
    const test::TempDir scratch;
    std::string list;
    for (const std::string& word : words) list += word + '\0';
    const fs::path arguments = scratch.write("arguments", list);
    const fs::path output = scratch / "output";
    const fs::path errors = scratch / "errors";
    const Finished run = runToEnd("/bin/sh",
                                  {"-c", "xargs -0 -a \"$1\" \"$0\" >\"$2\" 2>\"$3\"",
                                   QString::fromStdString(test::kProgram.native()),
                                   QString::fromStdString(arguments.native()), QString::fromStdString(output.native()),
                                   QString::fromStdString(errors.native())},
                                  folder, offscreen(), 300s);
    // xargs answers 123 for a command that failed.
    return {run.status == 123 ? 1 : run.status, test::readFile(output), test::readFile(errors)};
}

std::string lines(const fs::path& folder, const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (folder / name).native() + '\n';
    return text;
}

std::set<std::string> entriesOfArchive(const fs::path& archive, const fs::path& into) {
    fs::create_directories(into);
    EXPECT_EQ(test::runShell("bsdtar -xf " + quote(archive) + " -C " + quote(into)), 0);
    return test::entriesOf(into);
}

class OutputNamesProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(test::runShell("cd " + quote(fixtures.path()) +
                                 " && convert -size 32x24 gradient:red-blue -strip image.png"
                                 " && printf 'some text\\n' > a.txt && printf 'more\\n' > b.txt"
                                 " && zip -q pack.zip a.txt b.txt && gzip -n -c < a.txt > text.gz"),
                  0);
    }

    // A copy of a fixture under the name, in the work folder.
    void place(const std::string& fixture, const std::string& name) const {
        fs::copy_file(fixtures / fixture, dir / name);
    }

    test::TempDir fixtures;
    test::TempDir dir;
};

// A name that is not UTF-8, one of 246 bytes of two-byte characters, and
// one at the limit: each output keeps the source's bytes, its tool's tag
// and its number whole, cut only where 255 bytes need it, one file at a time
// and several at once.
TEST_F(OutputNamesProgram, ResultsKeepTheSourcesBytesAndTheirTags) {
    const std::string latin = "caf\xE9";                 // not UTF-8
    const std::string accented = repeat("\u00E9", 123);  // 246 bytes
    const std::string longest = repeat("a", 251);        // 255 bytes with ".png"
    for (const std::string& stem : {latin, accented, longest}) place("image.png", stem + ".png");
    place("image.png", "\xFF\xFE.png");
    RunningProgram running;

    const VerbRun jpeg = verb(dir.path(), {"convert", "--to", "jpg", latin + ".png"});
    EXPECT_EQ(jpeg.status, 0) << jpeg.errors;
    EXPECT_EQ(jpeg.output, lines(dir.path(), {latin + ".jpg"}));

    const VerbRun jpegs =
        verb(dir.path(), {"convert", "--to", "jpg", accented + ".png", longest + ".png", "\xFF\xFE.png"});
    EXPECT_EQ(jpegs.status, 0) << jpegs.errors;
    EXPECT_EQ(jpegs.output, lines(dir.path(), {accented + ".jpg", longest + ".jpg", "\xFF\xFE.jpg"}));

    const VerbRun pdfs = verb(dir.path(), {"convert", "--to", "pdf", latin + ".png", accented + ".png"});
    EXPECT_EQ(pdfs.status, 0) << pdfs.errors;
    EXPECT_EQ(pdfs.output, lines(dir.path(), {latin + ".pdf", accented + ".pdf"}));

    const VerbRun cleaned = verb(dir.path(), {"tool", "removeMetadata", latin + ".png"});
    EXPECT_EQ(cleaned.status, 0) << cleaned.errors;
    EXPECT_EQ(cleaned.output, lines(dir.path(), {latin + " Cleaned.png"}));

    // The tag stays whole; the stem loses whole characters, and more for a
    // number.
    const VerbRun cleanedAll = verb(dir.path(), {"tool", "removeMetadata", accented + ".png", longest + ".png"});
    EXPECT_EQ(cleanedAll.status, 0) << cleanedAll.errors;
    EXPECT_EQ(cleanedAll.output,
              lines(dir.path(), {repeat("\u00E9", 121) + " Cleaned.png", repeat("a", 243) + " Cleaned.png"}));
    const VerbRun cleanedAgain = verb(dir.path(), {"tool", "removeMetadata", longest + ".png"});
    EXPECT_EQ(cleanedAgain.status, 0) << cleanedAgain.errors;
    EXPECT_EQ(cleanedAgain.output, lines(dir.path(), {repeat("a", 241) + " Cleaned 2.png"}));
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_LE(entry.path().filename().native().size(), 255u) << entry.path();
}

TEST_F(OutputNamesProgram, ArchivesAndTheirEntriesKeepTheSourcesBytes) {
    const std::string latin = "caf\xE9";
    const std::string accented = repeat("\u00E9", 123);
    place("pack.zip", latin + ".zip");
    place("pack.zip", accented + ".zip");
    place("text.gz", latin + ".txt.gz");
    RunningProgram running;

    const VerbRun extracted = verb(dir.path(), {"tool", "extractArchive", latin + ".zip", accented + ".zip"});
    EXPECT_EQ(extracted.status, 0) << extracted.errors;
    EXPECT_EQ(extracted.output, lines(dir.path(), {latin, accented}));
    EXPECT_EQ(test::entriesOf(dir / latin), (std::set<std::string>{"a.txt", "b.txt"}));

    const VerbRun tars = verb(dir.path(), {"convert", "--to", "tar", latin + ".zip", latin + ".txt.gz"});
    EXPECT_EQ(tars.status, 0) << tars.errors;
    EXPECT_EQ(tars.output, lines(dir.path(), {latin + ".tar", latin + ".txt.tar"}));
    // A single compressed file's entry is named after it, bytes and all.
    const test::TempDir unpacked;
    EXPECT_EQ(entriesOfArchive(dir / (latin + ".txt.tar"), unpacked / "single"), std::set<std::string>{latin + ".txt"});
    EXPECT_EQ(test::readFile(unpacked / "single" / (latin + ".txt")), "some text\n");

    const VerbRun tar = verb(dir.path(), {"convert", "--to", "tar", accented + ".zip"});
    EXPECT_EQ(tar.status, 0) << tar.errors;
    EXPECT_EQ(tar.output, lines(dir.path(), {accented + ".tar"}));
}

// A .tar.xz written with a dictionary beyond the archive ceiling reads as
// xz itself reads it: its decoder gets the room the file declares.
TEST_F(OutputNamesProgram, AnXzArchiveWithALargeDictionaryConverts) {
    ASSERT_EQ(test::runShell("cd " + quote(dir.path()) +
                             " && mkdir folder && cp " + quote(fixtures / "a.txt") + " " + quote(fixtures / "b.txt") +
                             " folder/ && tar cf - folder | xz --lzma2=dict=1536MiB > big.tar.xz && rm -r folder"),
              0);
    RunningProgram running;
    const VerbRun zipped = verb(dir.path(), {"convert", "--to", "zip", "big.tar.xz"});
    EXPECT_EQ(zipped.status, 0) << zipped.errors;
    EXPECT_EQ(zipped.output, lines(dir.path(), {"big.zip"}));
    const std::string fromXz = test::commandOutput("xz -dc " + quote(dir / "big.tar.xz") + " | tar -tf - | sort");
    const std::string fromZip = test::commandOutput("unzip -Z1 " + quote(dir / "big.zip") + " | sort");
    EXPECT_EQ(fromZip, fromXz);
    EXPECT_EQ(test::commandOutput("unzip -p " + quote(dir / "big.zip") + " folder/a.txt"), "some text\n");
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
}

// Images whose headers claim more pixels than any conversion takes are
// refused by Remove Metadata too, which copies their data without decoding
// it; an SVG that names a FIFO beside it fails at once instead of waiting.
TEST_F(OutputNamesProgram, ImpossibleImagesAndStallingSVGsAreRefused) {
    ASSERT_EQ(test::runShell("cd " + quote(fixtures.path()) + " && convert image.png image.jpg"), 0);
    // PNG: IHDR's width and height, then its CRC.
    std::string png = test::readFile(fixtures / "image.png");
    putBigEndian(png, 16, 100000, 4);
    putBigEndian(png, 20, 100000, 4);
    putBigEndian(png, 29, crc32(std::string_view(png).substr(12, 17)), 4);
    dir.write("huge.png", png);
    // JPEG: the height and width of its first frame header (SOF0).
    std::string jpeg = test::readFile(fixtures / "image.jpg");
    const auto frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    putBigEndian(jpeg, frame + 5, 65535, 2);
    putBigEndian(jpeg, frame + 7, 65535, 2);
    dir.write("huge.jpg", jpeg);

    dir.write("drawing.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
              "<rect width='20' height='20' fill='red'/><image href='pipe' width='10' height='10'/></svg>");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    RunningProgram running;

    for (const char* name : {"huge.png", "huge.jpg"}) {
        const VerbRun cleaned = verb(dir.path(), {"tool", "removeMetadata", name});
        EXPECT_EQ(cleaned.status, 1) << name;
        EXPECT_EQ(cleaned.output, "") << name;
        EXPECT_NE(cleaned.errors.find("Image dimensions are invalid or too large."), std::string::npos)
            << name << ": " << cleaned.errors;
    }

    const VerbRun drawn = verb(dir.path(), {"convert", "--to", "png", "drawing.svg"});
    EXPECT_EQ(drawn.status, 1) << drawn.output;
    EXPECT_NE(drawn.errors.find("\u201Cpipe\u201D, which is not a regular file."), std::string::npos) << drawn.errors;
    EXPECT_EQ(test::entriesOf(dir.path()), (std::set<std::string>{"drawing.svg", "huge.jpg", "huge.png", "pipe"}));
}

}  // namespace
}  // namespace tamarindle
