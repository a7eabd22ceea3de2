#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/InputAliases.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "engines/media/MediaProbe.h"
#include "engines/media/MediaToolJob.h"
#include "tests/BuildPaths.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/DemuxerListing.h"
#include "tests/support/TempDir.h"

// What the media engine's tests share: the build's real helper folder, clips
// made with ffmpeg's test sources, and a recording stand-in for ffmpeg and
// ffprobe that pins the exact command lines.
namespace tamarindle::test {

namespace fs = std::filesystem;

inline const fs::path realHelpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

inline std::optional<ConversionFailure> failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const ConversionFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// A folder whose name ffmpeg would read as a frame pattern, for the fixtures
// and workspaces of real runs; removed with everything in it.
class PercentFolder {
public:
    PercentFolder() { fs::create_directory(path_); }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // A new empty folder inside, for one run's workspace.
    fs::path workspace() {
        const fs::path folder = path_ / ("work " + std::to_string(++runs_));
        fs::create_directory(folder);
        return folder;
    }

private:
    TempDir dir_;
    fs::path path_ = dir_ / "media 100%d";
    int runs_ = 0;
};

struct CancelledRun {
    std::optional<ConversionFailure> failure;
    double reached = 0;  // the last progress reported
};

// Runs the work on a thread of its own with a progress scope to report into,
// cancels the token once the progress reaches `at` (or the work has ended),
// and returns the work's failure.
inline CancelledRun cancelAtProgress(ProcessCancellation& token, double at,
                                     const std::function<void(const ProgressScope&)>& work) {
    std::atomic<double> reached = 0;
    // The worker's result is read only after the join; the flag is what the
    // waiting loop may read meanwhile.
    std::atomic<bool> finished = false;
    std::optional<ConversionFailure> failure;
    const ProgressScope scope([&reached](double value) { reached = value; });
    std::thread worker([&] {
        failure = failureOf([&] { work(scope); });
        finished = true;
    });
    while (reached < at && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    token.cancel();
    worker.join();
    return {failure, reached};
}

// Makes a fixture with the real ffmpeg: the words (inputs, filters, codecs)
// then the output path.
inline fs::path makeClip(const fs::path& output, const std::vector<std::string>& words) {
    std::vector<std::string> arguments = words;
    arguments.push_back(output.string());
    EngineRunner(realHelpers).ffmpegWithoutProgress(arguments, output.parent_path());
    return output;
}

// A 160×120 clip whose frame n has luma `lumaStep` × n, losslessly coded,
// with a tone when `withAudio`.
inline fs::path makeLumaRamp(const fs::path& output, int frameRate, int seconds, int lumaStep, bool withAudio) {
    const std::string length = std::to_string(seconds);
    std::vector<std::string> words = {"-f", "lavfi", "-i",
                                      "color=size=160x120:rate=" + std::to_string(frameRate) + ":duration=" + length +
                                          ",format=yuv420p,geq=lum=N*" + std::to_string(lumaStep) + ":cb=128:cr=128"};
    if (withAudio) words.insert(words.end(), {"-f", "lavfi", "-i", "sine=duration=" + length, "-c:a", "aac"});
    words.insert(words.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p"});
    return makeClip(output, words);
}

// Changes the bytes of a fixture in place: a header that lies, a field left
// out, as other programs write them.
inline void patchFile(const fs::path& file, const std::function<void(std::string&)>& change) {
    std::string bytes = readFile(file);
    change(bytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Every position of `marker` in the bytes.
inline std::vector<std::size_t> positionsOf(const std::string& bytes, std::string_view marker) {
    std::vector<std::size_t> positions;
    for (std::size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1))
        positions.push_back(at);
    return positions;
}

inline nlohmann::json probeJson(const fs::path& file) {
    return EngineRunner(realHelpers).probe(file, file.parent_path());
}

inline MediaProbe probeOf(const fs::path& file) { return MediaProbe(probeJson(file)); }

// The probe of an output with one video stream that lasts `duration`
// seconds, as ffprobe writes it.
inline nlohmann::json pictureOutput(const std::string& duration) {
    return {{"streams", {{{"index", 0}, {"codec_type", "video"}, {"codec_name", "h264"}}}},
            {"format", {{"duration", duration}}}};
}

// A stand-in helper folder. "ffmpeg" appends its arguments, separated by
// 0x1F, as one line to calls.log in this folder and then writes its output
// (the last argument), refusing an existing one as "-n" does; with a file
// "fail-copy" present, a run that copies streams writes a partial output and
// fails. A run whose output is "-" (an analysis) writes nothing and prints
// analysis.txt on its diagnostics. "ffprobe" lists one demuxer (unlogged),
// answers a packet scan with packets.csv (one of a file named "output..."
// with output-packets.csv, when set), a probe ("-show_format", packets asked
// along or not) of a file given its own answer (setProbe) with that, of a
// file named "output..." with output.json, and any other probe with
// source.json.
class FakeHelpers {
public:
    FakeHelpers() {
        script("ffmpeg", "dir=$(dirname \"$0\")\n"
                         "for a; do printf '%s\\037' \"$a\"; done >> \"$dir/calls.log\"; echo >> \"$dir/calls.log\"\n"
                         "for last; do :; done\n"
                         "if [ \"$last\" = - ]; then cat \"$dir/analysis.txt\" >&2 2>/dev/null; exit 0; fi\n"
                         "[ -e \"$last\" ] && { echo \"File '$last' already exists. Exiting.\" >&2; exit 1; }\n"
                         "case \" $* \" in *' copy '*) if [ -e \"$dir/fail-copy\" ]; then echo partial > \"$last\";"
                         " echo 'Could not write header' >&2; exit 1; fi;; esac\n"
                         "echo encoded > \"$last\"\n");
        script("ffprobe", "dir=$(dirname \"$0\")\n"
                          + std::string(demuxerListingLine) +
                          "for a; do printf '%s\\037' \"$a\"; done >> \"$dir/probes.log\"\n"
                          "echo >> \"$dir/probes.log\"\n"
                          "for last; do :; done\n"
                          "name=$(basename \"$last\")\n"
                          "case \" $* \" in *' -show_format '*) ;; *' -show_entries '*)\n"
                          "  case $name in output*) [ -e \"$dir/output-packets.csv\" ] &&"
                          " { cat \"$dir/output-packets.csv\"; exit 0; };; esac\n"
                          "  cat \"$dir/packets.csv\"; exit 0;;\nesac\n"
                          "[ -e \"$dir/probe-$name.json\" ] && { cat \"$dir/probe-$name.json\"; exit 0; }\n"
                          "case $name in\n"
                          "  output*) cat \"$dir/output.json\";;\n"
                          "  *) cat \"$dir/source.json\";;\n"
                          "esac\n");
        // Unless a test says otherwise, an output states a length no check
        // finds short, and holds a picture where one is due.
        setOutput(pictureOutput("100000.000000"));
    }

    const fs::path& path() const { return dir_.path(); }
    EngineRunner runner(std::shared_ptr<ProcessCancellation> token = nullptr,
                        std::int64_t outputLimit = EngineRunner::conversionOutputLimit) const {
        return EngineRunner(dir_.path(), std::move(token), outputLimit);
    }

    void setSource(const nlohmann::json& json) const { dir_.write("source.json", json.dump()); }
    void setOutput(const nlohmann::json& json) const { dir_.write("output.json", json.dump()); }
    // The answer to a probe of any file named `fileName`.
    void setProbe(const std::string& fileName, const nlohmann::json& json) const {
        dir_.write("probe-" + fileName + ".json", json.dump());
    }
    void setPackets(const std::string& lines) const { dir_.write("packets.csv", lines); }
    void setOutputPackets(const std::string& lines) const { dir_.write("output-packets.csv", lines); }
    void failCopies() const { dir_.write("fail-copy", ""); }
    void setAnalysis(const std::string& diagnostics) const { dir_.write("analysis.txt", diagnostics); }

    // Every ffmpeg run so far, its arguments after the fixed prefix
    // ("-hide_banner" ... "-n") and the progress words of EngineRunner::ffmpeg;
    // a run without that prefix (an analysis) with all its arguments.
    std::vector<std::vector<std::string>> calls() const { return logged("calls.log", true); }
    // Every ffprobe run so far, all its arguments.
    std::vector<std::vector<std::string>> probes() const { return logged("probes.log", false); }

private:
    std::vector<std::vector<std::string>> logged(const std::string& name, bool ffmpeg) const {
        std::vector<std::vector<std::string>> result;
        const std::string log = readFile(dir_ / name);
        std::size_t start = 0;
        while (start < log.size()) {
            const std::size_t end = log.find('\n', start);
            std::vector<std::string> words;
            std::size_t wordStart = start;
            for (std::size_t at = start; at < end; ++at) {
                if (log[at] != '\x1f') continue;
                words.push_back(log.substr(wordStart, at - wordStart));
                wordStart = at + 1;
            }
            // -hide_banner -nostdin -loglevel error -n
            const bool prefixed = ffmpeg && words.size() >= 5 && words[2] == "-loglevel" && words[4] == "-n";
            std::size_t skip = prefixed ? 5 : 0;
            if (prefixed && words.size() > 7 && words[5] == "-progress") skip += 3;
            words.erase(words.begin(), words.begin() + std::ptrdiff_t(std::min(skip, words.size())));
            result.push_back(std::move(words));
            start = end + 1;
        }
        return result;
    }

    void script(const std::string& name, const std::string& body) const {
        const fs::path file = dir_.write(name, "#!/bin/sh\n" + body);
        fs::permissions(file, fs::perms::owner_all);
    }

    TempDir dir_;
};

// An audio stream as a probe describes it.
inline MediaStream audio(std::string codec, std::int64_t channels, std::int64_t bitRate = 0, std::string layout = "") {
    MediaStream stream;
    stream.type = "audio";
    stream.codec = std::move(codec);
    stream.channels = channels;
    stream.bitRate = bitRate;
    stream.channelLayout = std::move(layout);
    return stream;
}

// A job as the tool dispatcher builds it: the first source probed (except a
// GIF whose metadata goes), the output named as the dispatcher names it, or a
// folder.
inline MediaToolJob makeJob(ToolKind kind, const std::vector<fs::path>& sources, const fs::path& workspace,
                            const EngineRunner& runner = EngineRunner(realHelpers)) {
    MediaToolJob job;
    job.runner = runner;
    job.kind = kind;
    job.sources = sources;
    job.source = sources.front();
    job.format = *FileFormat::fromFileName(job.source.filename().string());
    if (!(kind == ToolKind::removeMetadata && job.format == FileFormat::gif))
        job.json = runner.probe(job.source, workspace);
    job.probe = MediaProbe(job.json);
    std::string name = "output.";
    if (kind == ToolKind::joinVideos || kind == ToolKind::audioToVideo)
        name += "mp4";
    else if (job.format.isVideo())
        name += MediaToolJob::familyExtension(job.containerFamily());
    else
        name += job.format.fileExtension();
    // The tools that write several files put them into one folder.
    if (kind == ToolKind::splitVideo || kind == ToolKind::videoSnapshots) name = "output";
    job.output = workspace / name;
    job.workspace = workspace;
    return job;
}

inline MediaToolJob makeJob(ToolKind kind, const fs::path& source, const fs::path& workspace,
                            const EngineRunner& runner = EngineRunner(realHelpers)) {
    return makeJob(kind, std::vector<fs::path>{source}, workspace, runner);
}

// Runs the checks once more with a decimal comma in the process's locale:
// nothing that reaches a helper may change.
inline void underDecimalComma(const std::function<void()>& checks) {
    DecimalCommaLocale locale;
    ASSERT_TRUE(locale.active()) << "the de_DE.UTF-8 locale is missing: run scripts/install-deps";
    checks();
}

// The average luma of every frame, in order, after the filters (a "crop=…"
// to measure part of the frame), when there are any.
inline std::vector<double> lumaOfFrames(const fs::path& file, const std::string& filters = "") {
    const EngineRunner runner(realHelpers);
    // The image reader would take a "%d" in the path for a frame number.
    InputAliases aliases;
    const std::string measured = (filters.empty() ? "" : filters + ",") +
                                 "signalstats,metadata=print:key=lavfi.signalstats.YAVG";
    const std::string report = runner.run(
        runner.executable("ffmpeg"),
        {"-nostdin", "-i", aliases.alias(file.string()), "-vf", measured, "-f", "null", "-"}, file.parent_path(),
        std::nullopt, true);
    std::vector<double> luma;
    constexpr std::string_view key = "lavfi.signalstats.YAVG=";
    for (std::size_t at = report.find(key); at != std::string::npos; at = report.find(key, at + 1)) {
        const std::size_t start = at + key.size();
        luma.push_back(parseDouble(report.substr(start, report.find_first_of("\r\n", start) - start)).value_or(-1));
    }
    return luma;
}

struct Cue {
    double start, end;
    std::string text;
};

// The cues of the first subtitle stream, as SubRip gives them.
inline std::vector<Cue> cuesOf(const fs::path& file) {
    const EngineRunner runner(realHelpers);
    const std::string srt = runner.run(
        runner.executable("ffmpeg"),
        {"-nostdin", "-v", "error", "-i", file.string(), "-map", "0:s:0", "-f", "srt", "-"}, file.parent_path());
    const auto seconds = [](std::string_view time) {
        return double(*parseInteger(time.substr(0, 2))) * 3600 + double(*parseInteger(time.substr(3, 2))) * 60 +
               double(*parseInteger(time.substr(6, 2))) + double(*parseInteger(time.substr(9, 3))) / 1000;
    };
    std::vector<Cue> cues;
    for (std::size_t at = srt.find(" --> "); at != std::string::npos; at = srt.find(" --> ", at + 1)) {
        const std::size_t textStart = srt.find('\n', at) + 1;
        cues.push_back({seconds(std::string_view(srt).substr(at - 12, 12)),
                        seconds(std::string_view(srt).substr(at + 5, 12)),
                        srt.substr(textStart, srt.find('\n', textStart) - textStart)});
    }
    return cues;
}

// The processes this test program started that are still there (zombies
// included).
inline std::vector<pid_t> childProcesses() {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto pid = parseInteger(entry.path().filename().string());
        if (!pid) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const std::string stat = readFile(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size()) continue;
        const std::size_t ppidStart = close + 4;
        const auto ppid = parseInteger(stat.substr(ppidStart, stat.find(' ', ppidStart) - ppidStart));
        if (ppid && *ppid == getpid()) children.push_back(pid_t(*pid));
    }
    return children;
}

inline std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace tamarindle::test
