// The second half of a link download: from the downloaded file in the
// workspace to one committed MP4 or MP3 in the request's folder.
#include "engines/download/LinkDownloadEngine.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/NumberFormat.h"
#include "core/OutputTransaction.h"
#include "core/ProcessCancellation.h"
#include "core/WholeFile.h"
#include "engines/media/EncoderArguments.h"
#include "engines/media/MediaProbe.h"

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

// Stays below the 255 bytes that Linux file systems commonly allow for a name, which leaves room
// for an extension.
constexpr std::size_t kMaximumNameBytes = 180;

// The downloader's title of the video, or the platform's name followed by
// " video" when its info file has none.
std::string videoTitle(const fs::path& workspace, const DownloadLink& link) {
    // A missing, unreadable or malformed info file does not fail the download; it only costs the
    // title.
    const std::string fallback = link.platform + " video";
    std::string text;
    try {
        text = readWholeFile(workspace / "source.info.json");
    } catch (const ConversionFailure&) {
        return fallback;
    }
    const auto info = nlohmann::json::parse(text, nullptr, false);
    if (info.is_discarded() || !info.is_object()) return fallback;
    const auto title = info.find("title");
    if (title == info.end() || !title->is_string()) return fallback;
    return title->get<std::string>();
}

// The pointer leads into probe.streams, so it is valid only while the probe lives and its streams
// stay unchanged. Null means that no stream has the type.
const MediaStream* firstStream(const MediaProbe& probe, std::string_view type) {
    const auto found = std::find_if(probe.streams.begin(), probe.streams.end(),
                                    [type](const MediaStream& stream) { return stream.type == type; });
    return found == probe.streams.end() ? nullptr : &*found;
}

// The format's "duration" text in seconds; 0 when it is missing, not text or
// not a complete decimal number.
double formatDuration(const nlohmann::json& probe) {
    const auto format = probe.find("format");
    if (format == probe.end() || !format->is_object()) return 0;
    const auto duration = format->find("duration");
    if (duration == format->end() || !duration->is_string()) return 0;
    // ffprobe writes the duration as text: "12.5" gives 12.5, while text such as "N/A" gives 0.
    return parseDouble(duration->get<std::string>(), NumberParsing{.allowPlus = true}).value_or(0);
}

void append(std::vector<std::string>& words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
}

}  // namespace

fs::path LinkDownloadEngine::save(const DownloadLink& link, DownloadFormat format, const fs::path& folder,
                                  const fs::path& workspace, const fs::path& downloaded,
                                  const std::shared_ptr<ProgressScope::Shared>& progress) const {
    // The cleaned name serves twice, as the title written into the file and as the base of the
    // file's name. The link matters only for the fallback title.
    const std::string baseName = fileName(videoTitle(workspace, link));
    const ProgressScope whole(progress, 0, 1);
    // Brings progress to 0.75 even when the downloader printed no usable progress line.
    whole.report(downloaderShare);

    // Conversion and both probes work in the transaction's own directory. The request's folder
    // gets its result from commit alone, after the output has been checked.
    OutputTransaction transaction(downloaded, folder);
    const fs::path output = transaction.directory() / ("output." + std::string(format.rawValue()));
    const nlohmann::json probe = runner_.probe(downloaded, transaction.directory());
    // The duration comes from the downloaded file and lets ffmpeg's position become a fraction.
    // Half of the conversion stands at 0.75 + 0.5 * 0.22 = 0.86 of the whole.
    runner_.ffmpeg(conversionArguments(probe, format, downloaded, output, baseName), transaction.directory(),
                   ProgressScope(progress, downloaderShare, ffmpegEnd), formatDuration(probe));

    const std::string_view expected = format == DownloadFormat::mp4 ? "h264" : "mp3";
    // Probes the written file itself rather than relying on ffmpeg having ended without an error.
    // One stream with the expected codec is enough.
    const MediaProbe result(runner_.probe(output, transaction.directory()));
    if (std::none_of(result.streams.begin(), result.streams.end(),
                     [expected](const MediaStream& stream) { return stream.codec == expected; }))
        throw ConversionFailure::engine("The downloaded file could not be verified. No result was saved.");

    throwWhenCancelled();
    // The cancellation goes along, so that commit can still see one that arrives after the check
    // above. The returned path is the one commit reports, not one rebuilt from baseName.
    fs::path committed = transaction.commit(output, baseName, format.rawValue(), runner_.cancellation());
    whole.report(1);
    return committed;
}

std::vector<std::string> LinkDownloadEngine::conversionArguments(const nlohmann::json& probe, DownloadFormat format,
                                                                 const fs::path& source, const fs::path& output,
                                                                 std::string_view title) {
    // firstStream reads from this object, so it has to stay alive for as long as audio and video
    // are used.
    const MediaProbe streams(probe);
    const MediaStream* audio = firstStream(streams, "audio");
    const MediaStream* video = firstStream(streams, "video");

    std::vector<std::string> words{"-i", source.string()};
    if (format == DownloadFormat::mp3) {
        if (!audio) throw ConversionFailure::invalid("This video has no audio to save as MP3.");
        // "-q:a 0" asks LAME for its highest variable bit rate quality, and "-vn" keeps cover
        // pictures and video out of the MP3.
        append(words, {"-map", "0:a:0", "-vn", "-c:a", "libmp3lame", "-q:a", "0", "-id3v2_version", "3"});
    } else {
        if (!video) throw ConversionFailure::invalid("This link does not contain a video to save as MP4.");
        // The index 0 selects the same streams that firstStream examined, so the codec choices
        // below fit what is mapped. The "?" makes audio optional, and a silent video still
        // converts.
        append(words, {"-map", "0:v:0", "-map", "0:a:0?"});
        // The codec alone does not decide: H.264 with another pixel format, such as yuv420p10le,
        // is encoded again.
        if (video->codec == "h264" && video->pixelFormat == "yuv420p") {
            append(words, {"-c:v", "copy"});
        } else {
            // 4:2:0 video needs even sides, so each is rounded down: 853x480 becomes 852x480,
            // since trunc(426.5) * 2 = 852.
            append(words, {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p"});
            append(words, videoEncoderArguments(std::nullopt, ContainerFamily::mp4, std::nullopt, false));
            append(words, {"-b:v", "8M"});
        }
        if (audio) {
            if (audio->codec == "aac") append(words, {"-c:a", "copy"});
            else append(words, aacArguments(192));
        }
        // Moves the index to the front of the file, so that playback can begin before all of it
        // has been read.
        append(words, {"-movflags", "+faststart"});
    }
    // ffmpeg applies options to the file that follows them, so the output has to stay the last
    // word. The title is a single argument and needs no quoting, whatever it contains.
    append(words, {"-map_metadata", "-1", "-metadata", "title=" + std::string(title), output.string()});
    return words;
}

std::string LinkDownloadEngine::fileName(std::string_view title) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
    // Control (Cc) and format (Cf) characters both go: a right-to-left
    // override would otherwise reverse how the extension is shown.
    icu::UnicodeString cleaned;
    // Steps by whole code points, so a character stored as a surrogate pair, such as an emoji, is
    // classified once and not split.
    for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
        const UChar32 c = text.char32At(at);
        const int8_t type = u_charType(c);
        const bool replaced = type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || c == '/' || c == '\\' || c == ':';
        cleaned.append(replaced ? UChar32(' ') : c);
    }

    // Trimming comes after the replacement, so spaces left by replaced characters at the ends go
    // too: "/a:b." becomes " a b." and then "a b". Without leading dots the result is not a hidden
    // file.
    auto trimmed = [](UChar32 c) { return u_isUWhiteSpace(c) || c == '.'; };
    int32_t start = 0;
    int32_t end = cleaned.length();
    while (start < end && trimmed(cleaned.char32At(start))) start = cleaned.moveIndex32(start, 1);
    // end is exclusive, so the character before it is tested, and end moves back only when that
    // character is trimmed.
    while (end > start) {
        const int32_t previous = cleaned.moveIndex32(end, -1);
        if (!trimmed(cleaned.char32At(previous))) break;
        end = previous;
    }
    // Reached for an empty title and for one made only of trimmed or replaced characters, such as
    // "...".
    if (start == end) return "Downloaded video";

    std::string name;
    cleaned.tempSubStringBetween(start, end).toUTF8String(name);
    // The limit counts UTF-8 bytes, so it is applied to the converted name and not to the UTF-16
    // text above.
    return OutputTransaction::candidateName(name, 1, "", kMaximumNameBytes);
}

}  // namespace tamarindle
