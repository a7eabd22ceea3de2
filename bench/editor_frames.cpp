// editor_frames FILE [START]
//
// Asks the program's engine workers for what a still-frame tool editor
// (Video Snapshots, Split Video, Crop Video) shows of a video, as the editor
// asks for it, and prints how long each took: the load (media facts and the
// first still), the Trim/Split timeline's eight thumbnails, twenty "Next
// frame" steps from START seconds (default 60) and twenty playhead moves
// to places spread over the video, each from its request to its PNG; and
// twenty probes of the file as a worker makes them, in this process (its
// freed memory kept for reuse as a worker keeps it). The
// workers are the build's (tamarindle-engine beside the program), the
// helpers its application folder's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/NumberFormat.h"
#include "core/sys/FreedMemory.h"
#include "entry/client/EngineClient.h"
#include "platform/media/LibraryMediaReader.h"

namespace fs = std::filesystem;
using namespace tamarindle;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%s: median %s s, min %s s, max %s s over %zu\n", what, formatFixed(times[times.size() / 2], 3).c_str(),
                formatFixed(times.front(), 3).c_str(), formatFixed(times.back(), 3).c_str(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    std::signal(SIGCHLD, SIG_DFL);
    freedMemory::keepForReuse();
    if (argc < 2) {
        std::fprintf(stderr, "usage: editor_frames FILE [START]\n");
        return 2;
    }
    const FileUrl source(fs::absolute(argv[1]));
    const double start = argc > 2 ? parseDouble(argv[2]).value_or(60) : 60;
    const fs::path folder = fs::temp_directory_path() / ("editor-frames-" + formatInteger(::getpid()));
    fs::create_directories(folder);
    const EngineClient client;

    auto began = Clock::now();
    const EditorLoadResult load =
        client.editorPreviews({{source}, source, ToolKind::videoSnapshots, folder}, nullptr);
    std::printf("load: %s s\n", formatFixed(seconds(began), 3).c_str());
    const double duration = load.media ? load.media->duration : 0;
    const double frame = load.media && load.media->frameRate > 0 ? 1 / load.media->frameRate : 1.0 / 30;

    began = Clock::now();
    int thumbnails = 0;
    client.timeline({source, duration, folder}, nullptr, [&](int, std::string) { ++thumbnails; });
    std::printf("timeline: %d thumbnails in %s s\n", thumbnails, formatFixed(seconds(began), 3).c_str());

    std::vector<double> steps;
    for (int i = 0; i < 20; ++i) {
        began = Clock::now();
        client.framePreview(folder, start + i * frame, source, nullptr);
        steps.push_back(seconds(began));
    }
    report("next frame", steps);

    std::vector<double> moves;
    for (int i = 0; i < 20; ++i) {
        began = Clock::now();
        // Spread over the video, out of order, as a playhead dragged about.
        client.framePreview(folder, duration * ((i * 7) % 20 + 0.5) / 20.5, source, nullptr);
        moves.push_back(seconds(began));
    }
    report("playhead move", moves);
    std::vector<double> probes;
    for (int i = 0; i < 20; ++i) {
        began = Clock::now();
        LibraryMediaReader::shared()->describe(source.path(), nullptr);
        probes.push_back(seconds(began));
    }
    report("probe", probes);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
