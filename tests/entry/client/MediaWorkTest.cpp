// Media read in the engine worker through FFmpeg's libraries, as the tool
// editor asks for it: hostile files fail their own request only, under the
// worker's ceiling, and the file the editor shows stays open for the next
// still.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "entry/client/EngineClient.h"
#include "entry/client/EngineWorkers.h"
#include "tests/BuildPaths.h"
#include "tests/support/TempDir.h"
#include "tests/support/Traces.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

fs::path makeClip(const test::TempDir& folder, const std::string& name, const std::string& options) {
    const fs::path file = folder / name;
    EXPECT_EQ(test::runShell("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i "
                             "sine=duration=3 -c:v libx264 -g 25 -pix_fmt yuv420p " +
                             options + " '" + file.native() + "'"),
              0);
    return file;
}

// The bytes of `file` with `change` made to them, as `name`.
fs::path patched(const test::TempDir& folder, const fs::path& file, const std::string& name,
                 const std::function<void(std::string&)>& change) {
    std::string bytes = test::readFile(file);
    change(bytes);
    return folder.write(name, bytes);
}

// Runs the request: it may fail as the file's own failure (the libraries
// read what they can of a damaged file), never by ending the worker.
void expectNoWorkerEnd(const std::function<void()>& request) {
    try {
        request();
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure.errorDescription().find("engine process"), std::string::npos) << failure.errorDescription();
        EXPECT_EQ(failure.details().value_or("").find("engine process"), std::string::npos) << *failure.details();
    }
}

// An EBML size of 2^55 bytes, in the eight-byte form.
const std::string kHugeSize("\x01\x80\x00\x00\x00\x00\x00\x00", 8);

TEST(MediaWork, HostileMediaFailsItsOwnRequestAndTheNextStillComesFromTheSameWorker) {
    test::TempDir folder;
    const fs::path good = makeClip(folder, "good.mp4", "");
    const fs::path movie = makeClip(folder, "tail.mp4", "");  // its index after the media data
    const fs::path matroska = makeClip(folder, "clip.mkv", "");
    const fs::path hostile[] = {
        // Cut short: the index is gone.
        patched(folder, movie, "truncated.mp4", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }),
        // The movie box claims more than the file holds, and the sample
        // sizes' box a count far beyond its own size.
        patched(folder, good, "claims.mp4",
                [](std::string& bytes) {
                    const auto moov = bytes.find("moov");
                    ASSERT_NE(moov, std::string::npos);
                    bytes.replace(moov - 4, 4, std::string("\x7f\xff\xff\xf0", 4));
                    const auto stsz = bytes.find("stsz");
                    ASSERT_NE(stsz, std::string::npos);
                    bytes.replace(stsz + 12, 4, std::string("\x7f\xff\xff\xff", 4));
                }),
        // The video track's codec data claiming 2^55 bytes.
        patched(folder, matroska, "huge.mkv",
                [](std::string& bytes) {
                    const auto tracks = bytes.find("\x63\xa2");
                    ASSERT_NE(tracks, std::string::npos);
                    const auto first = static_cast<unsigned char>(bytes[tracks + 2]);
                    std::size_t length = 1;
                    while (length < 8 && !(first & (0x80 >> (length - 1)))) ++length;
                    bytes.replace(tracks + 2, length, kHugeSize);
                }),
        folder.write("noise.mp4", std::string(4096, '\x5a')),
    };

    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers", workers);
    const std::string first = client.framePreview(folder.path(), 1.0, FileUrl(good), nullptr);
    ASSERT_TRUE(first.starts_with("\x89PNG"));
    for (const fs::path& file : hostile) {
        SCOPED_TRACE(file.filename().string());
        expectNoWorkerEnd([&] { client.framePreview(folder.path(), 0.5, FileUrl(file), nullptr); });
        const EditorPreviewInput input{{FileUrl(file)}, FileUrl(file), ToolKind::videoSnapshots, folder.path()};
        expectNoWorkerEnd([&] { client.editorPreviews(input, nullptr); });
        // The next request is answered as before, by a worker kept or new.
        EXPECT_EQ(client.framePreview(folder.path(), 1.0, FileUrl(good), nullptr), first);
    }
    // A seek in the file kept open: a frame on, back again, the same frame.
    const std::string next = client.framePreview(folder.path(), 1.04, FileUrl(good), nullptr);
    EXPECT_NE(next, first);
    EXPECT_EQ(client.framePreview(folder.path(), 1.0, FileUrl(good), nullptr), first);
    EXPECT_EQ(client.framePreview(folder.path(), 1.03, FileUrl(good), nullptr), next);
}

// The width and height a PNG's header gives.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& png) {
    const auto at = [&](std::size_t offset) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png.at(offset + i));
        return value;
    };
    return {at(16), at(20)};
}

// The most memory the process has held at once, in bytes.
std::int64_t peakMemory(pid_t pid) {
    const std::string status = test::readFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + 6) * 1024;
}

TEST(MediaWork, FramesOfExtremeShapesAreDrawnSmallWithinTheWorkersMemory) {
    test::TempDir folder;
    const fs::path films[] = {
        folder / "tall.mp4",
        folder / "wide.mkv",
    };
    ASSERT_EQ(test::runShell("ffmpeg -v error -f lavfi -i testsrc2=size=2x8192:rate=25:duration=1 -c:v libx264 "
                             "-pix_fmt yuv420p '" + films[0].native() + "'"),
              0);
    ASSERT_EQ(test::runShell("ffmpeg -v error -f lavfi -i color=size=65535x16:rate=25:duration=0.2 -c:v ffv1 "
                             "-pix_fmt yuv444p '" + films[1].native() + "'"),
              0);
    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers", workers);
    const auto expectSmall = [](const std::string& png) {
        ASSERT_TRUE(png.starts_with("\x89PNG"));
        const auto [width, height] = pngSize(png);
        EXPECT_GE(width, 2u);
        EXPECT_GE(height, 2u);
        EXPECT_LE(width, 640u);
        EXPECT_LE(height, 1280u);
    };
    for (const fs::path& film : films) {
        SCOPED_TRACE(film.filename().string());
        // Each film an editor of its own, with its own workspace.
        const EngineClient editor = client.forEditor();
        const fs::path workspace = folder / film.stem();
        fs::create_directory(workspace);
        const EditorPreviewInput input{{FileUrl(film)}, FileUrl(film), ToolKind::videoSnapshots, workspace};
        const EditorLoadResult load = editor.editorPreviews(input, nullptr);
        ASSERT_EQ(load.pictures.size(), 1u);
        expectSmall(load.pictures[0]);
        expectSmall(editor.framePreview(workspace, 0.1, FileUrl(film), nullptr));
        int thumbnails = 0;
        editor.timeline({FileUrl(film), 0.2, workspace}, nullptr, [&](int, std::string png) {
            ++thumbnails;
            EXPECT_EQ(pngSize(png), std::make_pair(96u, 64u));
        });
        EXPECT_EQ(thumbnails, 8);
    }
    const auto workersNow = test::descendantsOf(::getpid());
    for (const auto& [pid, command] : workersNow)
        if (command == "tamarindle-engi") EXPECT_LT(peakMemory(pid), std::int64_t{500} << 20) << pid;
}

}  // namespace
}  // namespace tamarindle
