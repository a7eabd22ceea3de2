// Media read in the engine worker through FFmpeg's libraries, as the tool
// editor asks for it: hostile files fail their own request only, under the
// worker's ceiling, and the file the editor shows stays open for the next
// still.

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "entry/client/EngineClient.h"
#include "entry/client/EngineWorkers.h"
#include "tests/BuildPaths.h"
#include "tests/support/TempDir.h"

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

}  // namespace
}  // namespace tamarindle
