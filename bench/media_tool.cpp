// media_tool [--quiet | --again] TOOL OUT SRC... [key=value...]
//
// Runs one media tool through MediaToolJob as the tool dispatcher does
// (probe, the tool's ffmpeg runs, the length check), or one of the editor's
// analyses, and prints the time it took and every ffmpeg command line it ran,
// quoted for a shell, for comparison with bare ffmpeg runs of those lines.
// With --quiet the helpers run as they are, without the stand-in that logs
// their lines, and only the time is printed, for timing the whole process
// beside the bare lines (bench/media-tools-bench.sh). With --again, also
// without the stand-in, the tool runs twice in the process, as a long-lived
// engine process meets it: the first call asks ffprobe for its formats, the
// second finds them known (see RunAgain.h; the CPU time counts the helpers
// that the call ran); OUT is removed after each.
//
// TOOL is a tool's name ("trimVideo", "normalizeAudio", ...) or one of the
// analyses "detectSilence" (the range and threshold from the options),
// "waveformPeaks" (prints the peaks) and "makePlaybackProxy". OUT is the
// result's path ("-" for the two analyses that write nothing). The options
// are the tool options' fields: start=10 end=50 channels=1
// automaticTrim=true silenceThreshold=-50 speed=2 times=1,2.5
// crop=0.25,0.25,0.5,0.5 cover=/path/cover.png canvasWidth=1280. The
// helpers are the build's application folder's, or those of the folder in
// TAMARINDLE_HELPERS; the build's own are asked nothing about a media file
// (as in an engine worker, FFmpeg's libraries answer in this process), the
// logging stand-in and other folders are. With MEDIA_TOOL_KEEP_WORKSPACE=1 the workspace stays
// (without the result) with the side files that the printed lines read, such
// as the cover frame; the caller removes it.
#include <stdlib.h>

#include <chrono>
#include <clocale>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/LoggedHelpers.h"
#include "bench/RunAgain.h"
#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/ToolOptions.h"
#include "core/WholeFile.h"
#include "engines/media/MediaToolJob.h"
#include "platform/media/LibraryMediaReader.h"

namespace fs = std::filesystem;
using namespace tamarindle;
using namespace tamarindle::bench;

namespace {

int usage() {
    std::fprintf(stderr, "usage: media_tool [--quiet | --again] TOOL OUT SRC... [key=value...]\n");
    return 2;
}

// Sets one option from its text, read by the type of its stored form.
void setOption(Json& options, const std::string& key, const std::string& value) {
    const auto number = [&](std::string_view text) {
        const auto parsed = parseDouble(text, {.allowPlus = true});
        if (!parsed) throw std::invalid_argument("not a number: " + std::string(text));
        return *parsed;
    };
    const auto numbers = [&](const std::string& text) {
        Json list = Json::array();
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find(',', start), text.size());
            list.push_back(number(std::string_view(text).substr(start, end - start)));
            start = end + 1;
        }
        return list;
    };
    if (key == "cover") {
        options[key] = FileUrl(fs::absolute(value)).absoluteString();
    } else if (key == "times") {
        options[key] = numbers(value);
    } else if (key == "crop") {
        const Json list = numbers(value);
        if (list.size() != 4) throw std::invalid_argument("crop takes x,y,width,height");
        options[key] = Json::array({Json::array({list[0], list[1]}), Json::array({list[2], list[3]})});
    } else if (!options.contains(key)) {
        throw std::invalid_argument("unknown option: " + key);
    } else if (options[key].is_boolean()) {
        options[key] = value == "true";
    } else if (options[key].is_number_integer()) {
        const auto parsed = parseInteger(value, {.allowPlus = true});
        if (!parsed) throw std::invalid_argument("not a whole number: " + value);
        options[key] = *parsed;
    } else if (options[key].is_number()) {
        options[key] = number(value);
    } else {
        options[key] = value;
    }
}

// The result's name in the staging folder, as the tool dispatcher gives it.
fs::path outputIn(const fs::path& workspace, const MediaToolJob& job) {
    switch (job.kind) {
    case ToolKind::joinVideos:
    case ToolKind::audioToVideo: return workspace / "output.mp4";
    case ToolKind::splitVideo:
    case ToolKind::videoSnapshots: return workspace / "output";
    default: break;
    }
    const std::string extension = job.format.isVideo()
                                      ? std::string(MediaToolJob::familyExtension(job.containerFamily()))
                                      : std::string(job.format.fileExtension());
    return workspace / ("output." + extension);
}

// What to run: the tool or analysis, where its result goes (empty for
// none) and what it reads.
struct Request {
    std::string tool;
    fs::path destination;
    std::vector<fs::path> sources;
    ToolOptions options;
};

// What one call leaves: its workspace, which the caller removes, what it
// prints besides the command lines, and its time.
struct Call {
    fs::path workspace;
    std::vector<std::string> printed;
    double seconds = 0;
};

// One call as the tool dispatcher makes it, in a new workspace beside the
// result, with the helpers of `helpers`. Throws what the tool throws, after
// removing the workspace.
Call call(const Request& request, const fs::path& helpers) {
    const auto& [tool, destination, sources, options] = request;
    Call made;
    made.workspace =
        makeFolder(destination.empty() ? fs::temp_directory_path() : destination.parent_path(), ".media_tool");
    const fs::path& workspace = made.workspace;
    try {
        const EngineRunner runner(helpers);
        const RunnerToolHost host(runner);
        fs::path result;

        const auto started = std::chrono::steady_clock::now();
        if (tool == "detectSilence") {
            const double end =
                options.end == 0 ? MediaProbe(runner.probe(sources[0], workspace)).duration : options.end;
            const auto [first, last] = MediaToolJob::detectSilence(runner, sources[0], workspace, options.start, end,
                                                                   options.silenceThreshold);
            made.printed.push_back("sound: " + formatFixed(first, 6) + " " + formatFixed(last, 6));
        } else if (tool == "waveformPeaks") {
            std::string line = "peaks:";
            for (double peak : MediaToolJob::waveformPeaks(runner, sources[0], workspace))
                line += " " + formatFixed(peak, 4);
            made.printed.push_back(line);
        } else if (tool == "makePlaybackProxy") {
            result = MediaToolJob::makePlaybackProxy(runner, sources[0], workspace);
        } else {
            const auto kind = ToolKind::fromRawValue(tool);
            const auto format = FileFormat::fromFileName(sources[0].filename().string());
            if (!kind || !format) throw std::invalid_argument("unknown tool or source format");
            MediaToolJob job;
            job.runner = runner;
            job.tools = &host;
            job.kind = *kind;
            job.sources = sources;
            job.source = sources[0];
            job.format = *format;
            if (!(job.kind == ToolKind::removeMetadata && job.format == FileFormat::gif))
                job.json = runner.probe(job.source, workspace);
            job.probe = MediaProbe(job.json);
            job.output = outputIn(workspace, job);
            job.options = options;
            job.workspace = workspace;
            // Progress as the dispatcher reports it.
            job.progress = ProgressScope([](double) {});
            job.run();
            result = job.output;
            for (const std::string& notice : job.notices) made.printed.push_back("notice: " + notice);
        }
        made.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!result.empty() && !destination.empty()) fs::rename(result, destination);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(workspace, ignored);
        throw;
    }
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    std::signal(SIGCHLD, SIG_DFL);
    const bool again = argc > 1 && std::strcmp(argv[1], "--again") == 0;
    const bool quiet = again || (argc > 1 && std::strcmp(argv[1], "--quiet") == 0);
    if (quiet) {
        --argc;
        ++argv;
    }
    if (argc < 4) return usage();
    Request request;
    request.tool = argv[1];
    const std::string out = argv[2];
    request.destination = out == "-" ? fs::path() : fs::absolute(out);
    Json optionJson = ToolOptions().toJson();
    try {
        for (int i = 3; i < argc; ++i) {
            const std::string word = argv[i];
            const std::size_t equals = word.find('=');
            if (equals == std::string::npos || word.find('/') < equals)
                request.sources.push_back(fs::absolute(word));
            else
                setOption(optionJson, word.substr(0, equals), word.substr(equals + 1));
        }
        request.options = ToolOptions::fromJson(optionJson);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "media_tool: %s\n", error.what());
        return usage();
    }
    if (request.sources.empty()) return usage();
    if (!request.destination.empty() && fs::exists(request.destination)) {
        std::fprintf(stderr, "media_tool: %s already exists\n", request.destination.c_str());
        return 1;
    }
    const char* helpers = std::getenv("TAMARINDLE_HELPERS");
    const fs::path helperFolder = helpers ? fs::path(helpers) : fs::path(TAMARINDLE_APP_DIR) / "Contents/Helpers";
    // As in an engine worker: the build's own helpers' questions about a
    // media file are answered by FFmpeg's libraries in this process.
    EngineRunner::useMediaReader(LibraryMediaReader::shared(), fs::path(TAMARINDLE_APP_DIR) / "Contents/Helpers");
    const char* keep = std::getenv("MEDIA_TOOL_KEEP_WORKSPACE");
    const bool keepWorkspace = keep && std::string_view(keep) == "1";

    fs::path logFolder;
    try {
        if (again) {
            runAgain([&] { fs::remove_all(call(request, helperFolder).workspace); },
                     [&] {
                         if (!request.destination.empty()) fs::remove_all(request.destination);
                     });
            return 0;
        }
        if (!quiet) logFolder = makeFolder(fs::temp_directory_path(), "media_tool-helpers");
        const Call made = call(request, quiet ? helperFolder : loggingHelpers(helperFolder, logFolder));
        std::printf("workspace: %s\n", made.workspace.c_str());
        if (!quiet) printCommandLines(logFolder / "ffmpeg.log");
        for (const std::string& line : made.printed) std::printf("%s\n", line.c_str());
        std::printf("seconds: %s\n", formatFixed(made.seconds, 3).c_str());
        if (!keepWorkspace) fs::remove_all(made.workspace);
        if (!logFolder.empty()) fs::remove_all(logFolder);
        return 0;
    } catch (const ConversionFailure& failure) {
        std::fprintf(stderr, "media_tool: %s\n", failure.errorDescription().c_str());
        if (failure.details()) std::fprintf(stderr, "%s\n", failure.details()->c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "media_tool: %s\n", error.what());
    }
    std::error_code ignored;
    if (!logFolder.empty()) fs::remove_all(logFolder, ignored);
    return 1;
}
