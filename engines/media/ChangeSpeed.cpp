// The change-speed tool: the whole video played faster or slower, its audio
// at the same pitch, its subtitles and chapters retimed.
#include <algorithm>
#include <cmath>

#include "core/ConversionFailure.h"
#include "core/ConversionSettings.h"
#include "core/NumberFormat.h"
#include "core/SecondsFormat.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/RunEncoder.h"

namespace tamarindle {

// Finds an exact fraction over 1 or 1001 for a decimal rate: 25 gives 25/1, and 29.97003 times
// 1001 is 30000.00003, so it gives 30000/1001. Both tolerances are about 0.00001 frames a second,
// the second being scaled by 1001. Other rates, such as 12.5, give none.
std::optional<std::pair<std::int64_t, std::int64_t>> rationalFrameRate(double rate) {
    if (!std::isfinite(rate) || !(rate > 0)) return std::nullopt;
    const double whole = std::round(rate);
    if (std::abs(rate - whole) < 0.000011) return std::pair{std::llround(whole), std::int64_t(1)};
    const double thousandths = rate * 1001;
    const double wholeThousandths = std::round(thousandths);
    if (std::abs(thousandths - wholeThousandths) < 0.010011)
        return std::pair{std::llround(wholeThousandths), std::int64_t(1001)};
    return std::nullopt;
}

// Needs each gap between neighbouring times to be within 1.5 ms of den/num seconds; at 25/1 that
// is 38.5 to 41.5 ms. Fewer than two times leave no gap to judge and give false, and the negated
// comparison makes a NaN gap fail too.
bool MediaToolJob::hasConstantFrameRate(const MediaStream& stream, std::int64_t num, std::int64_t den) const {
    const std::vector<double> times = keyframeTimes(stream);
    if (times.size() < 2) return false;
    const double interval = double(den) / double(num);
    for (std::size_t i = 1; i < times.size(); ++i)
        if (!(std::abs(times[i] - times[i - 1] - interval) <= 0.0015)) return false;
    return true;
}

void MediaToolJob::changeSpeed() {
    const double speed = options.speed;
    if (!(speed >= 0.25 && speed <= 4))
        throw ConversionFailure::invalid("Choose a speed between 0.25\u00d7 and 4\u00d7.");
    const std::optional<MediaStream> video = probe.firstVideoStream();
    if (!video) throw ConversionFailure::invalid("This file has no video track.");

    // Subtracting the start makes the timeline begin at zero before it is scaled: at speed 2, a
    // frame 10 s after the start is shown at 5 s.
    std::vector<std::string> filters = {"setpts=(PTS-STARTPTS)/" + formatSignedSeconds(speed)};
    // A large speed-up would make more frames a second than any screen
    // shows; a constant rate stays exact rather than rounded per frame.
    const double cap = std::max(video->nominalFrameRate, 60.0);
    // A 30 fps source at speed 4 would reach 120 and is held to 60, while a source with a nominal
    // rate of 120 may keep 120.
    if (speed * video->frameRate > cap + 0.01) {
        filters.push_back("fps=" + formatSignedSeconds(cap));
    } else if (const auto rate = rationalFrameRate(video->nominalFrameRate);
               rate && hasConstantFrameRate(*video, rate->first, rate->second)) {
        // The speed is taken in whole thousandths so that the rate stays a ratio of integers:
        // 30000/1001 at 1.5 becomes 45000000/1001000.
        filters.push_back("fps=" + formatInteger(rate->first * std::llround(speed * 1000)) + "/" +
                          formatInteger(rate->second * 1000));
    }

    const std::optional<std::filesystem::path> chapters = writeSpeedChapterMetadata(speed);
    ArgumentList extraInputs;
    if (chapters) extraInputs = {"-f", "ffmetadata", "-i", chapters->string()};
    // The source is input 0 and the chapter file, when there is one, input 1, so the subtitles'
    // inputs begin at 2 or 1. The chapter file must stay first among the extra inputs, as
    // "-map_chapters 1" below names it by number.
    const SubtitleSegment subtitles = retimedSubtitleSegment(speed, chapters ? 2 : 1);
    appendArguments(extraInputs, subtitles.arguments);

    // From here on lengths are in output time: 60 s at speed 1.5 gives 40 s for the cut, the
    // progress and the final check.
    const double duration = probe.duration / speed;
    const int quality = segmentQuality(ConversionSettings::defaults(format).quality);
    ArgumentList arguments = segmentArguments(*video, {}, extraInputs, filters, quality, speed, subtitles, duration);
    appendArguments(arguments, {"-t", formatSeconds(duration)});
    if (chapters) appendArguments(arguments, {"-map_chapters", "1"});
    runEncoder(runner, arguments, output, workspace, progress, duration);
    verifyDecodedLength(std::nullopt, false, std::nullopt, duration);
}

}  // namespace tamarindle
