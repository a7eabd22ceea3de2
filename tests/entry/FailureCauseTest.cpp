// What a failure says when the files around the work are the cause: a source
// that cannot be read or is deleted during the work, a destination folder
// removed or moved meanwhile, a destination disk that fills. Each reads as
// that cause, not as a damaged file or an engine that made nothing.

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/FailureCause.h"
#include "entry/ConversionEngine.h"
#include "entry/ToolEngine.h"
#include "tests/entry/EntryTestSupport.h"
#include "tests/support/FullDisk.h"

namespace tamarindle {
namespace {

using namespace test;

// Each value pairs one way of disturbing the files, set up in the test body, with one expected
// sentence. Removing and moving the destination are separate set-ups that share a sentence,
// because in both the folder is no longer at its path.
enum class Cause { unreadableSource, sourceDeleted, destinationRemoved, destinationMoved, diskFull };

// One row of the table. The extension of the source decides which sample makeSource builds, so a
// new row needs .mp4, .pdf or an image type that convert can write.
struct CauseCase {
    std::string name;
    std::string source;
    std::optional<FileFormat> target;  // a conversion, else the compress tool
    Cause cause;
};

// Takes the expected text from the same functions the program has for these causes, so a reworded
// sentence needs no change here. The path given is "/", while the runs use a temporary folder: the
// comparison holds only as long as the message doesn't name the path.
std::string expectedMessage(Cause cause) {
    switch (cause) {
    case Cause::unreadableSource: return ConversionFailure::posixMessage(EACCES)->message;
    case Cause::sourceDeleted: return sourceGoneFailure("/").message();
    case Cause::destinationRemoved:
    case Cause::destinationMoved: return destinationGoneFailure("/").message();
    case Cause::diskFull: return ConversionFailure::posixMessage(ENOSPC)->message;
    }
    // Each listed cause returns inside the switch, so this line only gives the function a value at
    // its end. A new cause without a case would expect an empty message here.
    return {};
}

// Three seconds of video and audio give the clip work during which progress can be reported. The
// noise image hardly compresses, so its converted file can't shrink enough to fit the few pages of
// the full-disk cases.
void makeSource(const fs::path& path) {
    if (path.extension() == ".mp4") {
        makeClip(path, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
                        "sine=duration=3", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac"});
    } else if (path.extension() == ".pdf") {
        makeSample(path, FileFormat::pdf);
    } else {
        mustRun("convert -size 300x300 xc: +noise Random " + quoted(path));
    }
}

// The failure's message of the conversion (or the compress tool) into the
// destination, with `during` called once the work has made progress.
std::string messageOf(const CauseCase& c, const fs::path& source, const fs::path& destination,
                      const std::function<void()>& during = nullptr) {
    // The disturbance may happen only once: a second fs::rename of a folder that has already moved
    // would throw from inside the progress callback.
    bool called = false;
    const auto progress = [&](double value) {
        // A report of 0 is passed over, since it may come before any work. The flag is set before
        // the call, so it holds even if the disturbance throws.
        if (during && value > 0 && !called) {
            called = true;
            during();
        }
    };
    try {
        if (c.target) {
            ConversionEngine(realHelpers, nullptr, FileUrl(destination))
                .convert(FileUrl(source), *c.target, ConversionSettings::standard(), progress);
        } else {
            ToolEngine(realHelpers, nullptr, FileUrl(destination))
                .run(ToolKind::compress, {FileUrl(source)}, ToolOptions{}, progress);
        }
    } catch (const ConversionFailure& failure) {
        // Only a ConversionFailure becomes text. Any other exception leaves this function and
        // fails the test by itself.
        return failure.message();
    }
    return "(no failure)";
}

// GoogleTest finds this overload by the argument's namespace and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class FailureCause : public testing::TestWithParam<CauseCase> {};

TEST_P(FailureCause, ReadsAsItsCause) {
    const CauseCase& c = GetParam();
    const TempDir dir;
    const fs::path source = dir / c.source;
    makeSource(source);
    const fs::path destination = dir / "results";
    fs::create_directory(destination);

    std::string message;
    switch (c.cause) {
    case Cause::unreadableSource:
        // As root every file is readable: the work runs as another user.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(destination.c_str(), 0777), 0);
        // Mode 0 comes last, after the folders are opened to everyone. The other user can then
        // reach the source and write results, so the only thing left to refuse is reading the
        // file, which gives EACCES.
        ASSERT_EQ(::chmod(source.c_str(), 0), 0);
        message = full_disk::runAsUnprivileged([&] { return messageOf(c, source, destination); });
        break;
    case Cause::sourceDeleted:
        // Runs inside the engine's progress call, while the work is under way. Had the engine
        // reported no value above 0, nothing would be deleted and the message would read "(no
        // failure)".
        message = messageOf(c, source, destination, [&] { fs::remove(source); });
        break;
    case Cause::destinationRemoved:
        message = messageOf(c, source, destination, [&] { fs::remove_all(destination); });
        break;
    case Cause::destinationMoved:
        // The new place lies in the same temporary folder, so this is a plain rename on one file
        // system and the old path vanishes in a single step.
        message = messageOf(c, source, destination, [&] { fs::rename(destination, dir / "moved"); });
        break;
    case Cause::diskFull: {
        // The message is made inside the callback, while the small disk is in place, and handed
        // back as the result. An empty result means the disk could not be set up, so the case is
        // skipped, not failed.
        const auto result = full_disk::runOnSmallDisk(destination, 4 * full_disk::pageBytes,
                                                      [&] { return messageOf(c, source, destination); });
        if (!result) GTEST_SKIP() << "this system refuses a mount namespace";
        message = *result;
        break;
    }
    }
    EXPECT_EQ(message, expectedMessage(c.cause));
    // After a removal or a move the folder is gone and there is nothing to list. In the other
    // cases it must be empty, without even a partial file.
    if (fs::exists(destination)) EXPECT_TRUE(namesIn(destination).empty());
}

// The last argument turns the row's name into the test's name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Causes, FailureCause,
    testing::Values(CauseCase{"UnreadableImage", "photo.png", FileFormat::jpg, Cause::unreadableSource},
                    CauseCase{"UnreadablePdf", "paper.pdf", std::nullopt, Cause::unreadableSource},
                    CauseCase{"ImageDeletedWhileConverted", "photo.png", FileFormat::tiff, Cause::sourceDeleted},
                    CauseCase{"ClipDeletedWhileConverted", "clip.mp4", FileFormat::mkv, Cause::sourceDeleted},
                    CauseCase{"ImageDestinationRemoved", "photo.png", FileFormat::tiff, Cause::destinationRemoved},
                    CauseCase{"ClipDestinationRemoved", "clip.mp4", FileFormat::mov, Cause::destinationRemoved},
                    CauseCase{"ClipDestinationMoved", "clip.mp4", FileFormat::mkv, Cause::destinationMoved},
                    CauseCase{"TiffOnAFullDisk", "photo.png", FileFormat::tiff, Cause::diskFull},
                    CauseCase{"JpegOnAFullDisk", "photo.png", FileFormat::jpg, Cause::diskFull}),
    [](const testing::TestParamInfo<CauseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tamarindle
