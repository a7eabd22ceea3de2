// The two media tools that copy streams without re-encoding them: removing
// metadata and removing the audio.
#include <fcntl.h>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/WholeFile.h"
#include "engines/media/GIFMetadata.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/RunEncoder.h"

namespace tamarindle {

namespace {

std::string number(std::int64_t value) { return formatInteger(value); }

// Cover pictures count as metadata and go. Of the attachments only fonts stay, told by their MIME
// type, because styled subtitles may need them to be drawn. Data streams and other types are
// dropped.
bool keepsStream(const MediaStream& stream) {
    if (stream.type == "video") return !stream.attachedPicture;
    if (stream.type == "audio" || stream.type == "subtitle") return true;
    if (stream.type != "attachment") return false;
    const auto mimetype = stream.tags.find("mimetype");
    return mimetype != stream.tags.end() && mimetype->second.find("font") != std::string::npos;
}

}  // namespace

void MediaToolJob::removeMetadata() {
    // A GIF is rewritten in memory without ffmpeg. This branch must return before anything below
    // reads the probe, which has no streams to offer here.
    if (format == FileFormat::gif) {
        writeWholeFile(output, stripGIFMetadata(readWholeFile(source)), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        progress.report(1);
        return;
    }
    const ContainerFamily family = containerFamily();
    ArgumentList arguments = {"-i", source.string()};
    // Both counters number output streams, while stream.index numbers the source's. If source
    // stream 0 is a dropped cover, 1 the video and 2 the audio, the audio is mapped as "0:2" but
    // its language is set on "s:1".
    std::int64_t kept = 0;
    std::int64_t videoKept = 0;
    for (const MediaStream& stream : probe.streams) {
        if (!keepsStream(stream)) continue;
        appendArguments(arguments, {"-map", "0:" + number(stream.index)});
        // Every tag goes, but a stream's language is what players pick
        // tracks by.
        if (const auto language = stream.tags.find("language");
            language != stream.tags.end() && !language->second.empty())
            appendArguments(arguments, {"-metadata:s:" + number(kept), "language=" + language->second});
        if (stream.type == "video") {
            // Apple's players take HEVC in MP4 and MOV only under the tag hvc1; Matroska has no
            // such tag.
            if (stream.codec == "hevc" && family != ContainerFamily::matroska)
                appendArguments(arguments, {"-tag:v:" + number(videoKept), "hvc1"});
            ++videoKept;
        }
        ++kept;
    }
    if (kept == 0) throw ConversionFailure::invalid("This file has no audio or video to keep.");
    // "-map_metadata -1" stops the copying of source tags but leaves the languages set explicitly
    // above. The bitexact flag keeps the muxer from writing its own version into the file.
    appendArguments(arguments, {"-c", "copy", "-fflags", "+bitexact", "-map_metadata", "-1", "-map_chapters", "-1"});
    const bool quickTimeFamily = format == FileFormat::m4a || format == FileFormat::mp4 || format == FileFormat::mov ||
                                 format == FileFormat::m4v;
    // Moves the index to the front of the file, so that playback can begin before all of it has
    // loaded.
    if (quickTimeFamily) appendArguments(arguments, {"-movflags", "+faststart"});
    // Version 0 turns off the ID3v2 header altogether.
    if (format == FileFormat::mp3) appendArguments(arguments, {"-id3v2_version", "0"});
    runEncoder(runner, arguments, output, workspace, progress, probe.duration);
    verifyDecodedLength(std::nullopt, true, std::nullopt, probe.duration);
}

// Maps only the first real video stream and the subtitles that fit. The audio checks come first,
// so a silent video fails here instead of being copied unchanged.
void MediaToolJob::muteVideo() {
    const std::optional<MediaStream> video = probe.firstVideoStream();
    if (!video) throw ConversionFailure::invalid("This file has no video track.");
    if (probe.audioStreams().empty()) throw ConversionFailure::invalid("This video has no audio to remove.");
    const ContainerFamily family = containerFamily();
    const bool matroska = family == ContainerFamily::matroska;
    ArgumentList arguments = {"-i", source.string(), "-map", "0:" + number(video->index), "-c:v", "copy"};
    if (video->codec == "hevc" && !matroska) appendArguments(arguments, {"-tag:v", "hvc1"});
    appendArguments(arguments, subtitleArguments(probe, family, 0));
    noteDroppedSubtitles();
    arguments.push_back("-an");
    appendArguments(arguments, containerArguments(probe, true, !matroska, !matroska));
    runEncoder(runner, arguments, output, workspace, progress, probe.duration);
    // Without audio the output lasts only as long as its video track. A 10 s file with 9 s of
    // video is checked against 9 s, where 10 s would count as damaged.
    verifyDecodedLength(std::nullopt, true, std::nullopt, video->duration > 0 ? video->duration : probe.duration);
}

}  // namespace tamarindle
