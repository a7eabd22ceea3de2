#pragma once

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/FileUrl.h"
#include "core/ProgressScope.h"
#include "engines/download/DownloadFormat.h"
#include "engines/download/DownloadLink.h"
#include "engines/download/DownloadRequest.h"

namespace tamarindle {

class ProcessCancellation;

// Performs one link download for a job, synchronously on the calling thread:
// runs the downloader (Debian's yt-dlp, staged as DownloadEngine/yt-dlp_linux)
// in a private workspace on the destination's volume, has ffmpeg write a
// fresh MP4 or MP3 of what it fetched, checks that with ffprobe and commits
// it into the request's folder under the video's title. Nothing else ever
// reaches the folder: every way out removes the workspace and the staging
// folder. A plain value that keeps no state between calls.
class LinkDownloadEngine {
public:
    static constexpr const char* downloaderName = "yt-dlp_linux";
    static constexpr std::string_view progressMarker = "TM_PROGRESS:";
    // The downloader's share of the download's progress; ffmpeg fills the
    // rest up to ffmpegEnd, the commit reports 1.
    static constexpr double downloaderShare = 0.75;
    static constexpr double ffmpegEnd = 0.97;

    // The helper folder holds ffmpeg and ffprobe (none: the application
    // folder's); the cancellation is the job's. The runner keeps 4 MiB of
    // standard output and 16 MiB of diagnostics.
    explicit LinkDownloadEngine(std::optional<std::filesystem::path> engineDirectory = std::nullopt,
                                std::shared_ptr<ProcessCancellation> cancellation = nullptr);

    const EngineRunner& runner() const { return runner_; }

    // Parses the stored link again (a record is not trusted), then goes on as
    // downloadParsed. The progress handler gets rising fractions from 0 to 1,
    // on any thread, with the progress lock held. Throws ConversionFailure
    // only; a cancelled job throws ConversionFailure::cancelled().
    FileUrl download(const DownloadRequest& request, const ProgressScope::Handler& progress = nullptr) const;
    // The same from the folder check on, for a link that has been parsed.
    FileUrl downloadParsed(const DownloadLink& link, DownloadFormat format, const FileUrl& folder,
                           const ProgressScope::Handler& progress = nullptr) const;

    // The downloader's command line (40 words). Every "%" of the workspace
    // path is doubled where the downloader reads an output template.
    static std::vector<std::string> arguments(const DownloadLink& link, DownloadFormat format,
                                              const std::filesystem::path& workspace,
                                              const std::filesystem::path& helperFolder);
    // What the downloader's environment gets over ours: an empty private home
    // and no Python search path, so that no user configuration or plug-in is
    // loaded.
    static std::map<std::string, std::string> environment(const std::filesystem::path& home);

    // The fraction (0 to 1) of one "TM_PROGRESS:" line of the downloader, or
    // none for any other line.
    static std::optional<double> progress(std::string_view line);
    // Reports the line's fraction into the downloader's share of the scope.
    static void handleProgressLine(std::string_view line, const ProgressScope& download);
    // The failure to show for a downloader run that failed other than by
    // cancellation, chosen by phrases in its error output.
    static ConversionFailure failure(const std::exception& error);

    // The result's base name for a video title: control and format
    // characters, "/", "\" and ":" become spaces, white space and dots go
    // from both ends, and the name is cut to 180 bytes.
    static std::string fileName(std::string_view title);
    // ffmpeg's words that turn the downloaded file (described by its ffprobe
    // JSON) into the output: H.264 4:2:0 and AAC are copied, anything else is
    // encoded; metadata is dropped and the title written. Throws
    // ConversionFailure::invalid when the file lacks the stream the format
    // needs.
    static std::vector<std::string> conversionArguments(const nlohmann::json& probe, DownloadFormat format,
                                                        const std::filesystem::path& source,
                                                        const std::filesystem::path& output,
                                                        std::string_view title);

private:
    // The folder of the downloader: "DownloadEngine" in the helper folder,
    // else in "Resources" beside it.
    std::filesystem::path downloaderFolder() const;
    void throwWhenCancelled() const;
    // Runs the downloader and returns the file it reports in "result.txt".
    std::filesystem::path fetch(const DownloadLink& link, DownloadFormat format,
                                const std::filesystem::path& workspace, const ProgressScope& progress) const;
    // Converts, checks and commits the downloaded file.
    std::filesystem::path save(const DownloadLink& link, DownloadFormat format,
                               const std::filesystem::path& folder, const std::filesystem::path& workspace,
                               const std::filesystem::path& downloaded,
                               const std::shared_ptr<ProgressScope::Shared>& progress) const;

    EngineRunner runner_;
};

}  // namespace tamarindle
