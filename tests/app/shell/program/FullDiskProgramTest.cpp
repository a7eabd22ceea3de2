// The real program, offscreen on the test's own bus, whose output folder is a
// nearly full disk: a tmpfs of its own (in a mount namespace of the
// program's, where this system allows one) or, where none may be mounted,
// the preloaded shim that makes a plain folder behave like one. PDF
// compress, merge and split and an MKV conversion each fail with the
// disk-full sentence and leave nothing there, and the program keeps working.

#include <QDBusConnectionInterface>
#include <gtest/gtest.h>

#include "entry/ConversionEngine.h"
#include "tests/BuildPaths.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Finished;
using test::runToEnd;
using test::waitUntil;

const fs::path kHelpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

QString text(const fs::path& path) { return QString::fromStdString(path.native()); }

QProcessEnvironment offscreen() {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

bool nameOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered("com.tamarindle.Tamarindle").value();
}

enum class Disk { tmpfs, shim };

class FullDiskProgram : public testing::TestWithParam<Disk> {
protected:
    void SetUp() override {
        // PDFs of noise at 72 pixels per inch, which stay large whatever is
        // done to them, and a clip whose MKV is smaller than either. The
        // clip is coarse enough that copying its streams gives the smallest
        // MKV: once the copy has failed, the encoding tried next needs more
        // room still.
        ASSERT_EQ(test::runShell("cd '" + sources_.path().native() +
                                 "' && convert -size 500x500 xc: +noise Random xc: +noise Random -depth 8"
                                 " -units PixelsPerInch -density 72 pages.tif"
                                 " && tiff2pdf -o a.pdf pages.tif && cp a.pdf b.pdf"
                                 " && qrencode -s 6 -o qr.png 'still working'"
                                 " && ffmpeg -v error -f lavfi -i testsrc2=duration=8:size=320x240:rate=25"
                                 " -f lavfi -i sine=duration=8 -c:v libx264 -crf 38 -pix_fmt yuv420p"
                                 " -c:a aac -b:a 32k clip.mp4"),
                  0);
        fs::create_directory(disk_);
    }

    void TearDown() override {
        if (program_.state() != QProcess::NotRunning) {
            program_.terminate();
            if (!program_.waitForFinished(30000)) program_.kill();
        }
    }

    // Starts the program with the disk as its output folder, the disk having
    // room for `bytes` bytes; false when the disk cannot be made here.
    bool start(std::uintmax_t bytes) {
        test::writeProgramSettings(R"({"outputLocation": "folder", "outputFolderPath": ")" + disk_.native() +
                                   R"("})");
        QProcessEnvironment environment = offscreen();
        QStringList words;
        if (GetParam() == Disk::tmpfs) {
            const auto command = test::full_disk::smallDiskCommand(disk_, bytes);
            if (!command) return false;
            for (const std::string& word : *command) words.append(QString::fromStdString(word));
        } else {
            for (const auto& [name, value] : test::full_disk::shimEnvironment(disk_, bytes))
                environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        words.append(text(test::kProgram));
        program_.setProcessEnvironment(environment);
        program_.start(words.takeFirst(), words);
        EXPECT_TRUE(waitUntil([] { return nameOwned(); })) << "the program did not take its bus name";
        return true;
    }

    // What is in the disk folder as the program sees it.
    std::vector<std::string> leftOnDisk() const {
        if (GetParam() == Disk::tmpfs) return test::full_disk::namesSeenBy(program_.processId(), disk_);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(disk_)) names.push_back(entry.path().filename().string());
        return names;
    }

    test::TempDir sources_;
    test::TempDir folder_;
    const fs::path disk_ = folder_ / "disk";
    QProcess program_;
};

TEST_P(FullDiskProgram, EachJobFailsWithTheDiskFullSentenceAndLeavesNothing) {
    // The MKV the program will write, made here on a disk with room. The
    // full disk holds its whole blocks of 32 KiB, through which ffmpeg
    // writes, but not the rest: ffmpeg runs out of room as it writes the
    // trailer, which it reports but still ends with status 0.
    const test::TempDir roomy;
    const FileUrl mkv = ConversionEngine(kHelpers, nullptr, FileUrl(roomy.path()))
                            .convertSync(FileUrl(sources_ / "clip.mp4"), FileFormat::mkv,
                                         ConversionSettings::standard());
    constexpr std::uintmax_t block = 32'768;
    const std::uintmax_t bytes = (fs::file_size(mkv.path()) - 1) / block * block;
    ASSERT_LT(bytes, fs::file_size(sources_ / "a.pdf"));
    if (!start(bytes)) GTEST_SKIP() << "this system refuses a mount namespace; the shim covers it";

    const QStringList jobs[] = {
        {"tool", "compress", text(sources_ / "a.pdf")},
        {"tool", "mergePDF", text(sources_ / "a.pdf"), text(sources_ / "b.pdf")},
        {"tool", "splitPDF", text(sources_ / "a.pdf")},
        {"convert", "--to", "mkv", text(sources_ / "clip.mp4")},
    };
    for (const QStringList& job : jobs) {
        SCOPED_TRACE(job.join(' ').toStdString());
        const Finished run = runToEnd(text(test::kProgram), job, {}, offscreen(), 120s);
        EXPECT_EQ(run.status, 1);
        // The sentence and its hint; the system's own words follow.
        EXPECT_TRUE(run.errors.startsWith("tamarindle: There isn’t enough free space on the disk.\n"
                                          "tamarindle: Free up some space on the destination disk and try again.\n"))
            << run.errors.toStdString();
        EXPECT_EQ(run.output.toStdString(), "");
        EXPECT_EQ(leftOnDisk(), std::vector<std::string>{});
    }

    const Finished read = runToEnd(text(test::kProgram), {"read-qr", text(sources_ / "qr.png")}, {}, offscreen(), 60s);
    EXPECT_EQ(read.status, 0) << read.errors.toStdString();
    EXPECT_EQ(read.output.toStdString(), "still working\n");
    EXPECT_EQ(program_.state(), QProcess::Running);
}

void PrintTo(Disk disk, std::ostream* out) { *out << (disk == Disk::tmpfs ? "tmpfs" : "shim"); }

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskProgram, testing::Values(Disk::tmpfs, Disk::shim),
                         [](const testing::TestParamInfo<Disk>& info) {
                             return info.param == Disk::tmpfs ? "Tmpfs" : "Shim";
                         });

}  // namespace
}  // namespace tamarindle
