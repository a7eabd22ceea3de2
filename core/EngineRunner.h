#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ProgressScope.h"

namespace tamarindle {

class MediaReader;
class ProcessCancellation;

// How every engine runs a helper program (ffmpeg, ffprobe, webpmux, zip,
// gzip, the downloader). A run starts the helper through the child guard
// (core/sys/Spawn.h), in a process group of its own, with standard input from
// /dev/null, collects its standard output under
// a cap and its diagnostics (standard error) either whole under a second cap
// or as their last 16,000 bytes, registers it with the cancellation token so
// that cancelling stops it, and turns a failed or killed helper into a
// ConversionFailure. Runs are synchronous and may happen on several threads
// at once. A plain value: copy it freely.
class EngineRunner {
public:
    // The caps of the conversion router's and the tool dispatcher's runners.
    static constexpr std::int64_t conversionOutputLimit = 67'108'864;
    static constexpr std::int64_t conversionDiagnosticLimit = 16'777'216;
    // The caps of the link downloader's runner.
    static constexpr std::int64_t downloadOutputLimit = 4'194'304;
    static constexpr std::int64_t downloadDiagnosticLimit = 16'777'216;

    // Called on the standard-output reader's thread, one line at a time, in
    // order, without the line feed (a carriage return stays). A handler that
    // throws stops the child, and the run fails with what it threw (mapped by
    // ConversionFailure::initFromError).
    using LineHandler = std::function<void(const std::string& line)>;

    // A missing directory means defaultDirectory(); a relative one is made
    // absolute against the current folder here. A missing token means the
    // runs cannot be cancelled.
    explicit EngineRunner(std::optional<std::filesystem::path> directory = std::nullopt,
                          std::shared_ptr<ProcessCancellation> cancellation = nullptr,
                          std::int64_t maximumOutputBytes = conversionOutputLimit,
                          std::int64_t maximumDiagnosticBytes = conversionDiagnosticLimit);

    // The application folder's "Contents/Helpers" when it exists, else a
    // "Tools" folder in its resources. The application folder is found from
    // this program's own path (<app>/bin/tamarindle), never from the current
    // directory or PATH.
    static std::filesystem::path defaultDirectory();
    // The same choice for the program at `program`.
    static std::filesystem::path defaultDirectoryFor(const std::filesystem::path& program);

    // The helper's path in `directory`; throws ConversionFailure::unavailable
    // ("The local <name> engine is missing. Reinstall Tamarindle.") when it is
    // not an executable file.
    std::filesystem::path executable(const std::string& name) const;

    // Runs the program to its end and returns its standard output, followed by
    // its whole diagnostics when `keepDiagnostics` is set. The run ends with
    // the child: whatever the child leaves running, in its group or beyond
    // it, is killed, and pipes still held open by a process out of the run's
    // reach are read for a short grace only (not at all once the run is
    // cancelled). With a line
    // handler, standard output goes to the handler instead and is neither kept
    // nor counted against the cap. The child works in `workingDirectory`, else
    // in `workspace`; `environment` is set over this process's environment
    // for the child only.
    std::string run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                    const std::filesystem::path& workspace,
                    const std::optional<std::filesystem::path>& workingDirectory = std::nullopt,
                    bool keepDiagnostics = false, const std::map<std::string, std::string>& environment = {},
                    const LineHandler& lineHandler = nullptr) const;

    // ffprobe's description of the file (format, streams, chapters) as a JSON
    // object. Output that is not JSON throws the parser's error. A file that
    // ffmpeg reads as a playlist or a list of other files (hls, concat, dash)
    // is refused as invalid before anything it names is opened. `more` adds
    // ffprobe options to the same run (the packets of a stream: "-select_streams",
    // "-show_entries packet=..."), so that one start of ffprobe answers both.
    // With a media reader in use (useMediaReader), the reader answers
    // instead of a run of ffprobe; of `more` it answers the first packets of
    // one stream ("-select_streams", "-read_intervals" "%+#N",
    // "-show_entries" "packet=pts").
    nlohmann::json probe(const std::filesystem::path& file, const std::filesystem::path& workspace,
                         const std::vector<std::string>& more = {}) const;
    // The probe for work that reads the file's audio alone: with a media
    // reader in use, its description for audio (MediaReader::
    // describeForAudio), which may lack what only a video stream's pictures
    // tell; else the whole probe.
    nlohmann::json probeForAudio(const std::filesystem::path& file, const std::filesystem::path& workspace) const;

    // The reader that answers probes and packet scans in this process from
    // now on, in place of the ffprobe of `helpers`: a runner of another
    // helpers folder still asks its own ffprobe. None goes back to ffprobe.
    // An engine worker sets it once as it starts, for the program's own
    // helpers, whose FFmpeg is the one its libraries come from.
    static void useMediaReader(std::shared_ptr<const MediaReader> reader, const std::filesystem::path& helpers);
    // The reader in use for this runner's helpers, if any.
    std::shared_ptr<const MediaReader> mediaReader() const;

    // Runs ffmpeg with the given arguments after a fixed prefix (no banner, no
    // standard input, errors only, never overwrite) and maps its progress onto
    // the scope when the scope is not silent and the duration (seconds) is
    // positive. Input paths (the arguments after "-i") that hold a "%" are
    // handed over through InputAliases. Reports 1 at the end. A run that
    // ends with status 0 but reports that it could not write or close its
    // output ("Error writing trailer", "Error closing file", "No space left
    // on device") fails as a failed run with those diagnostics does.
    void ffmpeg(const std::vector<std::string>& arguments, const std::filesystem::path& workspace,
                const ProgressScope& progress, double duration) const;
    // The same for a run whose output begins only once its whole input has
    // been read (a filter that needs every frame first, as a GIF's palette
    // does), of which ffmpeg reports nothing until then: the first half of
    // the progress follows how much ffmpeg has read against `inputBytes`,
    // the input's size, as the system counts its reads while it runs; the
    // second half its output's time against the duration.
    void ffmpegReadingFirst(const std::vector<std::string>& arguments, const std::filesystem::path& workspace,
                            const ProgressScope& progress, double duration, std::uint64_t inputBytes) const;
    void ffmpegWithoutProgress(const std::vector<std::string>& arguments,
                               const std::filesystem::path& workspace) const;

    // One line of ffmpeg's "-progress" output: "out_time_us=<n>" reports n of
    // the total, "progress=end" reports 1, anything else is ignored.
    static void parseProgressLine(std::string_view line, const ProgressScope& scope, double totalMicroseconds);

    const std::filesystem::path& directory() const { return directory_; }
    const std::shared_ptr<ProcessCancellation>& cancellation() const { return cancellation_; }
    std::int64_t maximumOutputBytes() const { return maximumOutputBytes_; }
    std::int64_t maximumDiagnosticBytes() const { return maximumDiagnosticBytes_; }

private:
    // A run that ended with status 0: its standard output and its diagnostics
    // as kept (whole, or their last 16,000 bytes).
    struct Finished {
        std::string output;
        std::string diagnostics;
    };
    // Called while a child runs, on a thread of its own, with the child's
    // pid (its guard's); it only looks, and its faults are ignored.
    using ChildWatch = std::function<void(pid_t)>;
    Finished execute(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                     const std::filesystem::path& workspace,
                     const std::optional<std::filesystem::path>& workingDirectory, bool keepDiagnostics,
                     const std::map<std::string, std::string>& environment, const LineHandler& lineHandler,
                     const ChildWatch& watch = nullptr) const;
    void runFfmpeg(const std::vector<std::string>& arguments, const std::filesystem::path& workspace,
                   const ProgressScope& progress, double duration, std::uint64_t readingFirst) const;

    std::filesystem::path directory_;
    std::shared_ptr<ProcessCancellation> cancellation_;
    std::int64_t maximumOutputBytes_;
    std::int64_t maximumDiagnosticBytes_;
};

}  // namespace tamarindle
