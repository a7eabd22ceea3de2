// media_tool TOOL OUT SRC... [key=value...]
//
// Runs one media tool through MediaToolJob as the tool dispatcher does
// (probe, the tool's ffmpeg runs, the length check), or one of the editor's
// analyses, and prints the time it took and every ffmpeg command line it ran,
// quoted for a shell, for comparison with bare ffmpeg runs of those lines.
//
// TOOL is a tool's name ("trimVideo", "normalizeAudio", ...) or one of the
// analyses "detectSilence" (the range and threshold from the options),
// "waveformPeaks" (prints the peaks) and "makePlaybackProxy". OUT is the
// result's path ("-" for the two analyses that write nothing). The options
// are the tool options' fields: start=10 end=50 channels=1
// automaticTrim=true silenceThreshold=-50 speed=2 times=1,2.5
// crop=0.25,0.25,0.5,0.5 cover=/path/cover.png canvasWidth=1280. The
// helpers are the build's application folder's, or those of the folder in
// TAMARINDLE_HELPERS. With MEDIA_TOOL_KEEP_WORKSPACE=1 the workspace stays
// (without the result) with the side files that the printed lines read, such
// as the cover frame; the caller removes it.
#include <stdlib.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/LoggedHelpers.h"
#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/ToolOptions.h"
#include "core/WholeFile.h"
#include "engines/media/MediaToolJob.h"

namespace fs = std::filesystem;
using namespace tamarindle;
using namespace tamarindle::bench;

namespace {

int usage() {
    std::fprintf(stderr, "usage: media_tool TOOL OUT SRC... [key=value...]\n");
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

}  // namespace

int main(int argc, char** argv) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    std::signal(SIGCHLD, SIG_DFL);
    if (argc < 4) return usage();
    const std::string tool = argv[1];
    const std::string out = argv[2];
    const fs::path destination = out == "-" ? fs::path() : fs::absolute(out);
    std::vector<fs::path> sources;
    Json optionJson = ToolOptions().toJson();
    try {
        for (int i = 3; i < argc; ++i) {
            const std::string word = argv[i];
            const std::size_t equals = word.find('=');
            if (equals == std::string::npos || word.find('/') < equals)
                sources.push_back(fs::absolute(word));
            else
                setOption(optionJson, word.substr(0, equals), word.substr(equals + 1));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "media_tool: %s\n", error.what());
        return usage();
    }
    if (sources.empty()) return usage();
    if (!destination.empty() && fs::exists(destination)) {
        std::fprintf(stderr, "media_tool: %s already exists\n", destination.c_str());
        return 1;
    }
    const char* helpers = std::getenv("TAMARINDLE_HELPERS");
    const fs::path helperFolder = helpers ? fs::path(helpers) : fs::path(TAMARINDLE_APP_DIR) / "Contents/Helpers";

    fs::path workspace;
    fs::path logFolder;
    try {
        const ToolOptions options = ToolOptions::fromJson(optionJson);
        workspace =
            makeFolder(destination.empty() ? fs::temp_directory_path() : destination.parent_path(), ".media_tool");
        logFolder = makeFolder(fs::temp_directory_path(), "media_tool-helpers");
        const EngineRunner runner(loggingHelpers(helperFolder, logFolder));
        const RunnerToolHost host(runner);
        std::vector<std::string> printed;
        fs::path result;

        const auto started = std::chrono::steady_clock::now();
        if (tool == "detectSilence") {
            const double end =
                options.end == 0 ? MediaProbe(runner.probe(sources[0], workspace)).duration : options.end;
            const auto [first, last] = MediaToolJob::detectSilence(runner, sources[0], workspace, options.start, end,
                                                                   options.silenceThreshold);
            printed.push_back("sound: " + formatFixed(first, 6) + " " + formatFixed(last, 6));
        } else if (tool == "waveformPeaks") {
            std::string line = "peaks:";
            for (double peak : MediaToolJob::waveformPeaks(runner, sources[0], workspace))
                line += " " + formatFixed(peak, 4);
            printed.push_back(line);
        } else if (tool == "makePlaybackProxy") {
            result = MediaToolJob::makePlaybackProxy(runner, sources[0], workspace);
        } else {
            const auto kind = ToolKind::fromRawValue(tool);
            const auto format = FileFormat::fromFileName(sources[0].filename().string());
            if (!kind || !format) {
                std::fprintf(stderr, "media_tool: unknown tool or source format\n");
                fs::remove_all(workspace);
                fs::remove_all(logFolder);
                return 2;
            }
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
            for (const std::string& notice : job.notices) printed.push_back("notice: " + notice);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

        if (!result.empty() && !destination.empty()) fs::rename(result, destination);
        std::printf("workspace: %s\n", workspace.c_str());
        printCommandLines(logFolder / "ffmpeg.log");
        for (const std::string& line : printed) std::printf("%s\n", line.c_str());
        std::printf("seconds: %s\n", formatFixed(elapsed.count(), 3).c_str());
        const char* keep = std::getenv("MEDIA_TOOL_KEEP_WORKSPACE");
        if (!keep || std::string_view(keep) != "1") fs::remove_all(workspace);
        fs::remove_all(logFolder);
        return 0;
    } catch (const ConversionFailure& failure) {
        std::fprintf(stderr, "media_tool: %s\n", failure.errorDescription().c_str());
        if (failure.details()) std::fprintf(stderr, "%s\n", failure.details()->c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "media_tool: %s\n", error.what());
    }
    std::error_code ignored;
    if (!workspace.empty()) fs::remove_all(workspace, ignored);
    if (!logFolder.empty()) fs::remove_all(logFolder, ignored);
    return 1;
}
