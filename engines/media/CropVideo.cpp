// The crop-video tool: a rectangle of every frame, at a bit rate in
// proportion to the area kept.
#include <algorithm>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "engines/media/AnalysisRun.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/PacketTotals.h"
#include "engines/media/RunEncoder.h"
#include "engines/media/VideoCropPlan.h"

namespace tamarindle {

namespace {

std::string number(double pixels) { return formatInteger(std::llround(pixels)); }

// Changes only the ASCII letters, whatever the locale, and leaves the bytes of other characters
// alone.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}

}  // namespace

// Gives the bit rate that cropVideo scales down. A reported rate saves the scan; otherwise the
// packets of the first video stream are added up over the duration. The caller takes a result of 0
// or less as no estimate.
std::int64_t MediaToolJob::scanPackets(const std::filesystem::path& file, const MediaDetails& details,
                                       const std::filesystem::path& folder) const {
    if (details.bitrate >= 1) return details.bitrate;
    const EngineRunner& scanner = tools ? tools->runner() : runner;
    PacketTotals totals;
    // These options make ffprobe print one line per packet with named fields, such as
    // "pts_time=0.04|duration_time=0.04|size=1200", and leave out the section name.
    scanWithFFprobe(scanner,
                    {"-v", "error", "-select_streams", "v:0", "-show_packets", "-show_entries",
                     "packet=pts_time,duration_time,size", "-of", "compact=p=0:nk=0"},
                    file, folder, [&totals](const std::string& line) {
                        if (!line.empty()) accumulatePacketLine(line, totals);
                    });
    return packetBitRate(details.duration, totals);
}

void MediaToolJob::cropVideo() {
    const std::optional<MediaStream> video = probe.firstVideoStream();
    if (!video) throw ConversionFailure::invalid("This file has no video track.");
    const MediaDetails details = MediaDetails::parse(json);
    const ContainerFamily family = containerFamily();
    // The smallest side allowed depends on whether the encode will use HEVC, so the container
    // family has to be known first.
    const Rect pixels = VideoCropPlan::pixelRect(details.width, details.height, options.crop,
                                                 VideoCropPlan::minimumSide(encodesWithHEVC(video, family, true)));
    // The crop is in fractions of the frame, so this is the whole picture. Ignoring case,
    // "clip.MOV" to ".mov" counts as the same extension and is copied; a different extension still
    // needs the encode below.
    if (options.crop == Rect{0, 0, 1, 1} &&
        lowerCased(source.extension().string()) == lowerCased(output.extension().string())) {
        std::filesystem::copy_file(source, output);
        // No encoder runs on this path to report progress, so completion is reported here.
        progress.report(1);
        return;
    }
    // Comes after the copy shortcut, because it may have to read through every packet of a long
    // recording.
    const std::int64_t estimate = scanPackets(source, details, workspace);

    std::vector<std::string> filters;
    // Deinterlacing goes before the crop, since cutting at an odd row would swap the two fields.
    if (const auto deinterlace = deinterlaceFilter(*video)) {
        filters.push_back(*deinterlace);
        notices.emplace_back(deinterlacedNotice);
    }
    filters.push_back("crop=" + number(pixels.width) + ":" + number(pixels.height) + ":" + number(pixels.x) + ":" +
                      number(pixels.y));
    // The whole frame of an odd size loses its last row or column.
    filters.push_back("crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0");
    if (const auto tag = colorTagFilter(*video)) filters.push_back(*tag);

    ArgumentList arguments;
    if (video->codec == "av1") arguments = {"-c:v", "libdav1d"};
    appendArguments(arguments, {"-i", source.string(), "-map", "0:" + formatInteger(video->index)});
    // Numbers the output's audio streams in the order they are mapped, which may differ from their
    // index in the source.
    int k = 0;
    for (const MediaStream& audio : probe.audioStreams()) {
        // Each stream is planned by itself, so one file can mix several kinds. Only an AAC plan
        // gets a resampler here; the others go on without a filter.
        const AudioPlan plan = audioPlan(audio, family);
        appendArguments(arguments, {"-map", "0:" + formatInteger(audio.index)});
        appendArguments(arguments, audioStreamArguments(plan, k, audio, 256));
        if (plan.kind == AudioPlan::Kind::aac)
            if (const auto rate = nearestSampleRate(audio.sampleRate))
                appendArguments(arguments, {"-filter:a:" + formatInteger(k), resamplerFilter(*rate)});
        ++k;
    }
    appendArguments(arguments, subtitleArguments(probe, family, 0));
    noteDroppedSubtitles();
    appendArguments(arguments, {"-vf", filterChain(filters)});
    appendArguments(arguments, frameTimingArguments());
    // Without an estimate the encoder aims at a quality instead.
    appendArguments(arguments,
                    videoEncoderArguments(video, family, estimate <= 0 ? std::optional<int>(65) : std::nullopt, true));
    const bool matroska = family == ContainerFamily::matroska;
    appendArguments(arguments, containerArguments(probe, true, !matroska, !matroska));
    // ProRes has its own fixed rates per profile.
    if (std::find(arguments.begin(), arguments.end(), "prores_ks") == arguments.end() && estimate >= 1) {
        // The rate shrinks with the area: 8,000,000 b/s at 1920x1080 cropped to 960x540 keeps a
        // quarter, 2,000,000. The crop was computed from the same width and height, so the ratio
        // is consistent.
        const double target =
            double(estimate) * pixels.width * pixels.height / double(details.width) / double(details.height);
        // The floor matters for small crops: 192x108 from that same video would get 80,000 and is
        // raised to 100,000.
        appendArguments(arguments, {"-b:v", formatInteger(std::max<std::int64_t>(std::int64_t(target), 100'000))});
    }
    runEncoder(runner, arguments, output, workspace, progress, probe.duration);
    // A crop changes the picture but not the timeline, so the full source duration is expected.
    verifyDecodedLength(std::nullopt, false, std::nullopt, probe.duration);
}

}  // namespace tamarindle
