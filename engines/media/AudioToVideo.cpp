// The audio-to-video tool: a recording as an MP4 that shows one still
// picture, the chosen cover drawn on a black frame, for the whole recording.
#include <algorithm>
#include <cmath>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/SecondsFormat.h"
#include "engines/image/ImageEngine.h"
#include "engines/media/CoverVideoRenderer.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/RunEncoder.h"

namespace tamarindle {

void MediaToolJob::audioToVideo() {
    const std::optional<MediaStream> audio = probe.chosenAudioStream(std::nullopt);
    if (!audio || !(std::isfinite(probe.duration) && probe.duration > 0) || !options.cover)
        throw ConversionFailure::invalid("Choose a local cover image and a recording with audio.");

    const image::Bitmap frame =
        CoverVideoRenderer::renderUnchanged(options.cover->path(), options.canvasWidth, options.canvasHeight);
    const std::filesystem::path canvas = workspace / "cover-canvas.png";
    image::WriteSettings settings;
    settings.quality = 0.82;
    ImageEngine::writeImage(frame, FileFormat::png, canvas, settings);

    const double length = probe.gaplessDuration(*audio).value_or(probe.duration);
    const double tailStart = std::max(0.0, length - 1.0 / 30 - 0.0005);
    // The picture repeats with frame n at n/30 s; one frame a second is kept,
    // and every frame from the tail on, so the video ends within a frame of
    // the audio.
    const std::string filters = filterChain({
        "loop=loop=-1:size=1",
        "settb=1/30000",
        "setpts=N*1000",
        "select='not(mod(n,30))+gte(t," + formatSignedSeconds(tailStart) + ")'",
        "trim=duration=" + formatSeconds(length),
        "scale=out_color_matrix=bt709:out_range=tv:flags=lanczos",
        "format=yuv420p",
        "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv",
    });

    const AudioPlan plan = audioPlan(*audio, ContainerFamily::mp4);
    if (plan.kind == AudioPlan::Kind::alac)
        notices.push_back("The " + format.displayName() +
                          " audio was stored as Apple Lossless (no quality loss), which MP4 can carry.");

    ArgumentList arguments = {"-framerate", "30", "-i", canvas.string(), "-i", source.string(), "-filter_complex",
                              "[0:v]" + filters + "[v]", "-map", "[v]", "-map", "1:" + formatInteger(audio->index)};
    appendArguments(arguments, audioStreamArguments(plan, 0, *audio, 256));
    appendArguments(arguments, videoEncoderArguments(std::nullopt, ContainerFamily::mp4, 65, true));
    appendArguments(arguments, {"-g", "2", "-fps_mode:v", "vfr", "-map_metadata", "1", "-map_chapters", "1"});
    appendArguments(arguments, containerArguments(probe, true, true, true));

    runEncoder(runner, arguments, output, workspace, progress, length);
    verifyDecodedLength(std::nullopt, true, "a:0", length);
}

}  // namespace tamarindle
