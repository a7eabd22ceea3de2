// editor_load TOOL FILE...
//
// Runs the background half of a tool editor's load (the previews, the media
// facts, the waveform and the playback copy) on the files as an editor of
// TOOL ("trimVideo", "cropVideo", ...) does, and prints the time it took and
// every ffmpeg command line it ran, quoted for a shell, for comparison with
// bare ffmpeg runs of those lines. The helpers are the build's application
// folder's, or those of the folder in TAMARINDLE_HELPERS. The files go into a
// folder of their own ("workspace: ..."); with EDITOR_LOAD_KEEP_WORKSPACE=1
// it stays for the caller to remove.
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/editor/PreviewRenderer.h"
#include "bench/LoggedHelpers.h"
#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/PreviewWorkspace.h"

namespace fs = std::filesystem;
using namespace tamarindle;
using namespace tamarindle::bench;

int main(int argc, char** argv) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    std::signal(SIGCHLD, SIG_DFL);
    const auto tool = argc >= 3 ? ToolKind::fromRawValue(argv[1]) : std::nullopt;
    if (!tool) {
        std::fprintf(stderr, "usage: editor_load TOOL FILE...\n");
        return 2;
    }
    std::vector<FileUrl> files;
    for (int i = 2; i < argc; ++i) files.emplace_back(fs::absolute(argv[i]));
    const char* helpers = std::getenv("TAMARINDLE_HELPERS");
    const fs::path helperFolder = helpers ? fs::path(helpers) : fs::path(TAMARINDLE_APP_DIR) / "Contents/Helpers";

    fs::path folder;
    fs::path logFolder;
    try {
        folder = makeFolder(fs::temp_directory_path(), "editor_load");
        logFolder = makeFolder(fs::temp_directory_path(), "editor_load-helpers");
        const PreviewRenderer renderer(loggingHelpers(helperFolder, logFolder));
        // Only for the request and its cancellation; the files go to `folder`.
        const auto workspace = PreviewWorkspace::create(fs::temp_directory_path());
        const auto request = workspace->begin("load");

        const auto started = std::chrono::steady_clock::now();
        const EditorLoadResult result = renderer.makePreviews(*request, {files, files.front(), *tool, folder});
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

        std::printf("workspace: %s\n", folder.c_str());
        printCommandLines(logFolder / "ffmpeg.log");
        std::printf("pictures: %zu\n", result.pictures.size());
        std::printf("seconds: %s\n", formatFixed(elapsed.count(), 3).c_str());
        const char* keep = std::getenv("EDITOR_LOAD_KEEP_WORKSPACE");
        if (!keep || std::string_view(keep) != "1") fs::remove_all(folder);
        fs::remove_all(logFolder);
        return 0;
    } catch (const ConversionFailure& failure) {
        std::fprintf(stderr, "editor_load: %s\n", failure.errorDescription().c_str());
        if (failure.details()) std::fprintf(stderr, "%s\n", failure.details()->c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "editor_load: %s\n", error.what());
    }
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
    if (!logFolder.empty()) fs::remove_all(logFolder, ignored);
    return 1;
}
