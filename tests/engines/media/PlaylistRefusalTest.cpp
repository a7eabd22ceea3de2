#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/Descriptor.h"
#include "engines/media/MediaConversion.h"
#include "tests/engines/media/MediaTestSupport.h"

// A file that ffmpeg reads as a playlist or a list of other files, saved
// under a media name, must not pull the files it lists into an output.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;

// Counts the opens of one file from now on.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(fd_.get(), file.c_str(), IN_OPEN), 0);
    }
    int opens() const {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (ssize_t got; (got = ::read(fd_.get(), buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += (event->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return count;
    }

private:
    Descriptor fd_;
};

TEST(PlaylistRefusal, ListsUnderMediaNamesAreRefusedWithoutReadingWhatTheyList) {
    test::TempDir dir;
    const fs::path sibling = test::makeClip(
        dir / "holiday.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-pix_fmt", "yuv420p"});
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"x.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nholiday.mp4\n#EXT-X-ENDLIST\n"},
        {"y.mkv", "ffconcat version 1.0\nfile holiday.mp4\n"},
    };
    const EngineRunner runner(test::realHelpers);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = dir.write(c.name, c.text);
        const fs::path workspace = dir / (std::string(c.name) + " work");
        fs::create_directory(workspace);
        const OpenWatch watch(sibling);

        const fs::path output = workspace / "output.mp4";
        MediaConversion conversion{runner, source, *FileFormat::fromFileName(c.name), FileFormat::mp4,
                                   output, ConversionSettings::standard(), workspace, {}};
        const auto converted = test::failureOf([&] { conversion.run(); });
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->kind(), ConversionFailure::Kind::invalid);
        EXPECT_EQ(converted->errorDescription(), "This file is a playlist, not a media file.");

        // The tool dispatcher probes its first source the same way.
        const auto tool = test::failureOf([&] { test::makeJob(ToolKind::muteVideo, source, workspace, runner); });
        ASSERT_TRUE(tool);
        EXPECT_EQ(tool->errorDescription(), "This file is a playlist, not a media file.");

        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(watch.opens(), 0);
    }

    // The listed clip itself is an ordinary MP4 and still converts.
    const fs::path workspace = dir / "clip work";
    fs::create_directory(workspace);
    MediaConversion conversion{runner, sibling, FileFormat::mp4, FileFormat::mkv, workspace / "output.mkv",
                               ConversionSettings::standard(), workspace, {}};
    conversion.run();
    EXPECT_TRUE(test::probeOf(workspace / "output.mkv").firstVideoStream());
}

}  // namespace
}  // namespace tamarindle
