// The split-video tool: one file cut at chosen times into parts, each
// re-encoded so that a cut may fall on any frame.
#include <algorithm>

#include "core/ConversionFailure.h"
#include "core/ConversionSettings.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "engines/media/AnalysisRun.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/RunEncoder.h"
#include "engines/media/VideoSplitPlan.h"

namespace tamarindle {

namespace {

// Whole microseconds as seconds with six decimals ("12.345000").
std::string microsecondText(std::int64_t microseconds) {
    // Needs a value of zero or more, because the remainder of a negative one carries its own minus
    // sign. The padding to six digits keeps 5 microseconds as "0.000005".
    return formatInteger(microseconds / 1'000'000) + "." + formatInteger(microseconds % 1'000'000, 6);
}

}  // namespace

// Gathers the presentation time of every packet in the stream, keyframe or not, since nothing in
// the ffprobe arguments filters them. That lets a cut land on any frame.
std::vector<double> MediaToolJob::keyframeTimes(const MediaStream& stream) const {
    std::vector<double> times;
    scanWithFFprobe(runner,
                    {"-v", "error", "-select_streams", formatInteger(stream.index), "-show_entries", "packet=pts_time",
                     "-of", "csv=p=0"},
                    source, workspace, [&times](const std::string& line) {
                        std::string_view text = line;
                        const std::size_t first = text.find_first_not_of(" \t");
                        if (first == std::string_view::npos) return;
                        text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
                        // Packets without a time read "N/A".
                        if (const auto time = parseDouble(text)) times.push_back(*time);
                    });
    // Packets arrive in decoding order, which differs from presentation order when the stream has
    // B-frames. partBoundaries does a binary search on this list, so it has to be ascending.
    std::sort(times.begin(), times.end());
    return times;
}

void MediaToolJob::splitVideo() {
    const std::optional<MediaStream> video = probe.firstVideoStream();
    if (!video) throw ConversionFailure::invalid("This file has no video track.");
    // Checked before the output folder is created, so points that break the spacing rule leave no
    // empty folder behind.
    const std::vector<double> points = VideoSplitPlan::validated(options.times, probe.duration);
    createOutputFolder();
    const VideoSplitPlan::Parts plan = VideoSplitPlan::partBoundaries(points, keyframeTimes(*video), probe.duration);
    const std::vector<std::int64_t>& boundaries = plan.boundaries;
    // The boundaries include both 0 and the duration, so there is one part fewer than boundaries.
    // partBoundaries throws when no cut is left, which means at least two parts here.
    const int parts = int(boundaries.size()) - 1;
    const std::string partCount = formatInteger(parts) + " parts.";
    if (plan.sharedFrame > 0)
        notices.push_back("Some split points fell on the same video frame, so the video was split into " + partCount);
    if (plan.outsideFrames == 1)
        notices.push_back("A split point before the first video frame or after the start of the last one was left "
                          "out, so the video was split into " + partCount);
    else if (plan.outsideFrames > 1)
        notices.push_back("Split points before the first video frame or after the start of the last one were left "
                          "out, so the video was split into " + partCount);

    const std::string extension(familyExtension(containerFamily()));
    const int quality = segmentQuality(ConversionSettings::defaults(format).quality);
    for (int i = 0; i < parts; ++i) {
        if (const auto& token = runner.cancellation()) token->check();
        const std::filesystem::path file = output / ("Part " + formatInteger(i + 1, 3) + "." + extension);
        const std::int64_t start = boundaries[std::size_t(i)];
        const std::int64_t end = boundaries[std::size_t(i) + 1];
        const double length = double(end - start) / 1'000'000;
        const bool last = i == parts - 1;
        // The last part has no cut length and runs to the end of the source, so a reported
        // duration slightly too short does not cost it frames. Its computed length still serves
        // progress and the check after encoding.
        const std::optional<double> cutLength = last ? std::nullopt : std::optional<double>(length);

        const SubtitleSegment subtitles = extractSubtitleSegment(double(start) / 1'000'000, cutLength);
        ArgumentList beforeInput;
        // A boundary lies up to 1 ms before the frame that opens the part. With frames at 4.96 and
        // 5.0 and a point at 5.0, the cut is 4.999: the seek drops the frame at 4.96 and begins
        // with the one at 5.0.
        if (i > 0) beforeInput = {"-ss", microsecondText(start)};
        ArgumentList arguments =
            segmentArguments(*video, beforeInput, subtitles.arguments, {}, quality, std::nullopt, subtitles, cutLength);
        // The length is subtracted in whole microseconds, so this part stops exactly where the
        // next one seeks to, with no rounding gap or overlap between them.
        if (!last) appendArguments(arguments, {"-t", microsecondText(end - start)});
        runEncoder(runner, arguments, file, workspace, progress.child(i, parts), length);
        verifyDecodedLength(file, false, std::nullopt, length);
    }
}

}  // namespace tamarindle
