/*
 * Runs the downloader for one link and finds the media file it leaves behind. downloadParsed
 * checks the folder, makes a workspace and hands it to fetch, which builds the command line, runs
 * it with a private home and reads the file's path back from result.txt; save then converts and
 * commits that file. The workspace must outlive save, because the downloaded file lies in it, and
 * both halves report into one shared progress state. A downloader error other than cancellation is
 * turned into a message chosen by phrases in its text.
 */
#include "engines/download/LinkDownloadEngine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <utility>

#include <unicode/utf8.h>

#include "core/DisplayText.h"
#include "core/ProcessCancellation.h"
#include "core/WholeFile.h"
#include "engines/download/DownloadWorkspace.h"

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderMessage = "Choose an existing folder for the download.";
constexpr const char* kNoVideoMessage = "This link did not return a downloadable video. Try a direct video link.";
constexpr const char* kLocationMessage = "The download returned an unexpected file location.";

// The alternatives between slashes are tried from left to right: video merged with audio, then one
// combined file, then video alone. Each comes once by height and once by width, so a portrait
// video of 1080x1920 fails height<=1080 but is taken by width<=1080.
constexpr const char* kMp4Selector =
    "bv*[height<=1080]+ba/bv*[width<=1080]+ba/b[height<=1080]/b[width<=1080]/bv[height<=1080]/bv[width<=1080]";
// Audio alone is preferred, then a combined file. Video alone comes last, and conversionArguments
// then refuses it with a message about the missing audio.
constexpr const char* kMp3Selector = "bestaudio/best/bestvideo";

// The path with "." and ".." resolved by its text alone and no trailing
// slash.
fs::path standardised(const fs::path& path) {
    // lexically_normal keeps a trailing slash: "/a/b/../c/" becomes "/a/c/" here and "/a/c" after
    // the loop, whose size test leaves the root "/" whole. Callers take parent_path of the result,
    // which for "/a/c/" would be "/a/c" itself.
    std::string text = path.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The downloader reads "%" in an output template as the start of a field.
std::string templatePath(const fs::path& path) {
    // Doubling makes the sign literal: "/tmp/50% off" becomes "/tmp/50%% off".
    std::string escaped;
    for (const char c : path.native()) {
        escaped.push_back(c);
        if (c == '%') escaped.push_back('%');
    }
    return escaped;
}

// The search is case-sensitive and the phrases are lower case, so failure lowers its text before
// calling this.
bool containsAny(const std::string& text, std::initializer_list<const char*> phrases) {
    return std::any_of(phrases.begin(), phrases.end(),
                       [&text](const char* phrase) { return text.find(phrase) != std::string::npos; });
}

// The non-empty lines of UTF-8 text, split at every line-break character
// (LF, VT, FF, CR, NEL, LS, PS; CR LF gives an empty line between, which is
// dropped).
std::vector<std::string> nonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t lineStart = 0;
    for (int32_t at = 0; at < length;) {
        // U8_NEXT moves at past the character, so start marks where a line ends and at where the
        // next one begins. For "a", CR, LF, "b", the CR at 1 yields "a" and sets lineStart to 2;
        // the LF at 2 finds start equal to lineStart and yields nothing; "b" is added after the
        // loop. Malformed bytes give a negative c, which is not a line break.
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!lineBreak) continue;
        if (start > lineStart) lines.push_back(text.substr(lineStart, start - lineStart));
        lineStart = at;
    }
    if (length > lineStart) lines.push_back(text.substr(lineStart));
    return lines;
}

std::optional<std::string> resolved(const fs::path& path) {
    // With a null buffer realpath allocates the result with malloc, so it has to be released with
    // free. A path that does not exist gives none.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// The media file that the downloader named in "result.txt": one absolute
// path, directly inside the workspace (symbolic links in its folders
// resolved), not itself a symbolic link.
fs::path downloadedFile(const fs::path& workspace) {
    std::string text;
    try {
        text = readWholeFile(workspace / "result.txt");
    } catch (const ConversionFailure&) {
        // A downloader run can end without an error and still print no path, for instance when the
        // match filter skips a live stream. An unreadable result file is therefore reported as a
        // link without a video.
        throw ConversionFailure::engine(kNoVideoMessage);
    }
    // Text that displayText would alter is refused rather than repaired, since an altered path
    // would name a different file.
    if (displayText(text) != text) throw ConversionFailure::engine(kNoVideoMessage);
    const std::vector<std::string> lines = nonEmptyLines(text);
    // Refuses an empty file as well as two or more paths, so front() below has a line to return.
    if (lines.size() != 1) throw ConversionFailure::engine(kNoVideoMessage);

    const fs::path written(lines.front());
    if (!written.is_absolute()) throw ConversionFailure::engine(kLocationMessage);
    const fs::path file = standardised(written);
    // Only the parent is resolved. Resolving the file itself would follow the very link that lstat
    // has to detect. The workspace is resolved too, because its own path may run through a
    // symbolic link and the two texts would then differ for the same folder.
    const auto folder = resolved(file.parent_path());
    const auto expected = resolved(workspace);
    struct stat info {};
    // A file that was named but does not exist fails here as well, through lstat.
    if (!folder || !expected || *folder != *expected || ::lstat(file.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
        throw ConversionFailure::engine(kLocationMessage);
    return file;
}

}  // namespace

LinkDownloadEngine::LinkDownloadEngine(std::optional<fs::path> engineDirectory,
                                       std::shared_ptr<ProcessCancellation> cancellation)
    : runner_(std::move(engineDirectory), std::move(cancellation), EngineRunner::downloadOutputLimit,
              EngineRunner::downloadDiagnosticLimit) {}

FileUrl LinkDownloadEngine::download(const DownloadRequest& request, const ProgressScope::Handler& progress) const {
    // Only the address of the stored link is used. The platform comes from the new parse, and
    // videoTitle may put it into the file name.
    const DownloadLink link = DownloadLink::parsing(request.link.url);
    return downloadParsed(link, request.format, request.folder, progress);
}

FileUrl LinkDownloadEngine::downloadParsed(const DownloadLink& link, DownloadFormat format, const FileUrl& folder,
                                           const ProgressScope::Handler& progress) const {
    try {
        const fs::path destination = standardised(folder.path());
        struct stat info {};
        // stat follows symbolic links, so a link to a folder is accepted as the destination.
        if (::stat(destination.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw ConversionFailure::invalid(kFolderMessage);
        // Tested before the workspace exists, so a job that is already cancelled creates nothing
        // in the destination.
        throwWhenCancelled();

        const DownloadWorkspace workspace(destination);
        // Without a handler the shared state is null; the scopes in fetch and save are still built
        // over it and reported into.
        auto shared = progress ? std::make_shared<ProgressScope::Shared>(progress) : nullptr;
        const ProgressScope whole(shared, 0, 1);
        whole.report(0);
        const fs::path downloaded = fetch(link, format, workspace.path(), whole);
        return FileUrl(save(link, format, destination, workspace.path(), downloaded, shared));
    } catch (const ConversionFailure&) {
        // Rethrown unchanged so that cancelled and invalid failures keep their kind; the next
        // handler would otherwise catch them as std::exception and convert them.
        throw;
    } catch (const std::exception& error) {
        throw ConversionFailure::initFromError(error);
    }
}

fs::path LinkDownloadEngine::fetch(const DownloadLink& link, DownloadFormat format, const fs::path& workspace,
                                   const ProgressScope& progress) const {
    // This second runner only locates the executable in the downloader's folder. runner_ starts it
    // below, so the job's cancellation and the output limits set in the constructor apply to the
    // run.
    const fs::path downloader = EngineRunner(downloaderFolder()).executable(downloaderName);
    // The downloader gets the helper folder of runner_ as its ffmpeg location, not its own folder.
    const std::vector<std::string> words = arguments(link, format, workspace, runner_.directory());

    const fs::path home = workspace / "home";
    // mkdir fails when the folder already exists, so the downloader starts with a home that is new
    // and empty. The umask can take bits from the mode given here, which is why chmod sets it
    // again below.
    if (::mkdir(home.c_str(), 0700) != 0) {
        // Saved at once, because building the path string below may change errno.
        const int error = errno;
        throw posixFailure(error, home.string());
    }
    ::chmod(home.c_str(), 0700);

    try {
        runner_.run(downloader, words, workspace, std::nullopt, false, environment(home),
                    [progress](const std::string& line) { handleProgressLine(line, progress); });
    } catch (const std::exception& error) {
        // A cancellation must pass untouched; failure would turn it into a message about the site.
        if (isCancellation(error)) throw;
        throw failure(error);
    }
    // Catches a cancellation that arrived while the downloader was finishing without an error,
    // before its result is used.
    throwWhenCancelled();
    return downloadedFile(workspace);
}

fs::path LinkDownloadEngine::downloaderFolder() const {
    // Needs the form without a trailing slash, or parent_path below would return the helper folder
    // itself. With helpers in "/opt/app/bin", the choices are "/opt/app/bin/DownloadEngine" and
    // then "/opt/app/Resources/DownloadEngine".
    const fs::path helpers = standardised(runner_.directory());
    const fs::path beside = helpers / "DownloadEngine";
    struct stat info {};
    // lstat accepts any entry of that name, even a symbolic link whose target is missing, so the
    // second folder is used only when the name is absent.
    if (::lstat(beside.c_str(), &info) == 0) return beside;
    return helpers.parent_path() / "Resources" / "DownloadEngine";
}

void LinkDownloadEngine::throwWhenCancelled() const {
    if (runner_.cancellation() && runner_.cancellation()->isCancelled()) throw ConversionFailure::cancelled();
}

std::vector<std::string> LinkDownloadEngine::arguments(const DownloadLink& link, DownloadFormat format,
                                                       const fs::path& workspace, const fs::path& helperFolder) {
    const std::string workspaceTemplate = templatePath(workspace);
    // Several words are tied to code elsewhere and must change with it: "source.%(ext)s" leads to
    // the source.info.json that videoTitle reads, "TM_PROGRESS:" equals progressMarker, and
    // result.txt is read by downloadedFile. "--newline" puts each progress record on its own line
    // for the line handler. Matroska accepts nearly any pair of codecs, so merging needs no
    // encoding. The "--" ends the options, so an address that begins with "-" is not taken for
    // one.
    return {
        "--ignore-config",
        "--no-playlist",
        "--playlist-items", "1",
        "--no-overwrites",
        "--no-cache-dir",
        "--no-colors",
        "--newline",
        "--progress",
        "--socket-timeout", "20",
        "--retries", "2",
        "--fragment-retries", "2",
        "--abort-on-unavailable-fragments",
        "--ffmpeg-location", helperFolder.string(),
        "--downloader", "m3u8:native",
        "--match-filters", "!is_live & !is_upcoming",
        "--write-info-json",
        "--no-write-playlist-metafiles",
        "--no-simulate",
        "--merge-output-format", "mkv",
        "-f", format == DownloadFormat::mp4 ? kMp4Selector : kMp3Selector,
        "-S", "res:1080,vcodec:h264,acodec:aac",
        "-o", workspaceTemplate + "/source.%(ext)s",
        "--progress-template", "download:TM_PROGRESS:%(progress)j",
        "--print-to-file", "after_move:%(filepath)s", workspaceTemplate + "/result.txt",
        "--",
        link.url,
    };
}

std::map<std::string, std::string> LinkDownloadEngine::environment(const fs::path& home) {
    // The downloader imports plug-ins from every folder on Python's search
    // path and from its configuration folders under $HOME,
    // $XDG_CONFIG_HOME and $appdata, even with --ignore-config.
    return {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", home.string()},
        {"PYTHONNOUSERSITE", "1"},
        {"PYTHONSAFEPATH", "1"},
        {"PYTHONPATH", ""},
        {"appdata", ""},
    };
}

std::optional<double> LinkDownloadEngine::progress(std::string_view line) {
    if (!line.starts_with(progressMarker)) return std::nullopt;
    // The last argument turns exceptions off: malformed JSON gives a discarded value, and a broken
    // line is skipped instead of ending the download.
    const auto record = nlohmann::json::parse(line.substr(progressMarker.size()), nullptr, false);
    if (record.is_discarded() || !record.is_object()) return std::nullopt;
    const auto downloaded = record.find("downloaded_bytes");
    // An exact total wins; the estimate is looked up only when that key is absent.
    auto total = record.find("total_bytes");
    if (total == record.end()) total = record.find("total_bytes_estimate");
    if (downloaded == record.end() || !downloaded->is_number() || total == record.end() || !total->is_number())
        return std::nullopt;
    const double done = downloaded->get<double>();
    const double size = total->get<double>();
    // A size of 0 is refused before the division, and so are negative counts and values that are
    // not finite.
    if (!std::isfinite(done) || done < 0 || !std::isfinite(size) || size <= 0) return std::nullopt;
    // An estimated total can be too small, so 120 of 100 bytes gives 1 rather than 1.2. With 30 of
    // 120 bytes the result is 0.25, which handleProgressLine reports as 0.75 * 0.25 = 0.1875.
    return std::min(done / size, 1.0);
}

void LinkDownloadEngine::handleProgressLine(std::string_view line, const ProgressScope& download) {
    // A fraction of the downloader's share reported into the whole scope is
    // the same as the fraction reported into a child over that share.
    if (const auto fraction = progress(line)) download.report(downloaderShare * *fraction);
}

ConversionFailure LinkDownloadEngine::failure(const std::exception& error) {
    std::string detail = error.what();
    if (const auto* known = dynamic_cast<const ConversionFailure*>(&error)) {
        // Details are used only for a failure of kind failed; other kinds, and failures without
        // details, are judged by their description.
        const auto details = known->kind() == ConversionFailure::Kind::failed ? known->details() : std::nullopt;
        detail = details ? *details : known->errorDescription();
    }
    // Lowers ASCII letters only, which leaves the bytes of multi-byte UTF-8 characters as they
    // are. "HTTP Error 429: Too Many Requests" becomes "http error 429: too many requests" and
    // matches the second group below. The groups are tested in order, so a text that also holds
    // "login" gets the sign-in message.
    for (char& c : detail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    // "error 429" rather than "429": the downloader writes "HTTP Error 429:
    // ...", while post ids and the workspace's UUID may hold those digits.
    // The resolver's own texts count as an unreachable site.
    if (containsAny(detail, {"sign in", "login", "private", "cookies"}))
        return ConversionFailure::failed(
            "This site requires sign-in or has restricted this video. Try a public video that plays without "
            "signing in.");
    if (containsAny(detail, {"error 429", "rate limit", "too many requests"}))
        return ConversionFailure::failed("The site is limiting downloads. Wait a while, then try again.");
    if (containsAny(detail, {"timed out", "resolve", "network", "name or service not known",
                             "temporary failure in name resolution", "no address associated with hostname"}))
        return ConversionFailure::failed("The site could not be reached. Check your connection and try again.");
    return ConversionFailure::failed(
        "The site could not provide this video. It may be unavailable or require a downloader update. Try another "
        "public video.");
}

}  // namespace tamarindle
