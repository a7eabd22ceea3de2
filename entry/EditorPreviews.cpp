#include "entry/EditorPreviews.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/FileFormat.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "core/RemoveItemQuietly.h"
#include "core/SecondsFormat.h"
#include "core/SourceStamp.h"
#include "core/Uuid.h"
#include "core/WholeFile.h"
#include "engines/image/ImageEngine.h"
#include "engines/media/MediaProbe.h"
#include "engines/media/MediaToolJob.h"
#include "platform/image/ImageDestination.h"
#include "platform/media/MediaInput.h"
#include "platform/media/OpenMediaFiles.h"
#include "platform/media/VideoFrames.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

// Image previews and the cover fit in this many pixels, never enlarged.
constexpr double kPreviewSide = 640;
constexpr int kTimelineThumbnails = 8;
constexpr const char* kStillFilter = "scale=640:-2";
constexpr const char* kTimelineFilter = "scale=96:64:force_original_aspect_ratio=increase,crop=96:64";
constexpr int kTimelineWidth = 96;
constexpr int kTimelineHeight = 64;
constexpr const char* kJoinFilter = "scale=96:64:force_original_aspect_ratio=decrease,pad=96:64:(ow-iw)/2:(oh-ih)/2";

std::vector<SourceStamp> stamps(const std::vector<FileUrl>& files) {
    std::vector<SourceStamp> taken;
    for (const auto& file : files) taken.push_back(SourceStamp::of(file.path()));
    return taken;
}

// The image drawn at most 640 pixels on its longer side, as PNG bytes; empty
// when it cannot be encoded.
std::string previewPng(const image::Bitmap& image) {
    const double width = image.width();
    const double height = image.height();
    const double scale = std::min(kPreviewSide / std::max(width, height), 1.0);
    const auto side = [scale](double length) { return std::max<std::int64_t>(1, std::int64_t(scale * length)); };
    const image::Bitmap drawn = ImageEngine::previewBitmap(image, side(width), side(height), false);
    try {
        const auto bytes = image::ImageDestination::encode(drawn, "public.png", {});
        return std::string(bytes.begin(), bytes.end());
    } catch (const image::ImageWriteError&) {
        return {};
    }
}

std::string pngOf(const RgbPicture& picture) {
    image::Bitmap bitmap(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height),
                         image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::none);
    const std::size_t rowLength = std::size_t(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.pixels.data() + rowLength * std::size_t(y), rowLength,
                    bitmap.row(static_cast<std::uint32_t>(y)));
    // Read once by the program and dropped: stored, not compressed.
    const auto bytes = image::ImageDestination::encode(bitmap, "public.png", {.transient = true});
    return std::string(bytes.begin(), bytes.end());
}

// One frame of `source` as a PNG: the frame the ffmpeg helper gives for
// "-ss <seek> -i <source> -frames:v 1" (the first frame without a seek)
// through `filter`. With the program's own helpers it is decoded here, from
// the file kept open since the last still of it (the helper's libraries are
// the ones loaded here); with other helpers, their ffmpeg writes it. The
// PNG is left in `output` when one is given.
std::string renderFrame(const EngineRunner& runner, const std::optional<std::string>& seek, const fs::path& source,
                        bool timeline, const fs::path& output, bool keepFile, const fs::path& folder) {
    if (!runner.mediaReader()) {
        std::vector<std::string> arguments;
        if (seek) arguments = {"-ss", *seek};
        arguments.insert(arguments.end(), {"-i", source.string(), "-frames:v", "1", "-vf",
                                           timeline ? kTimelineFilter : kStillFilter, "-update", "1",
                                           output.string()});
        try {
            runner.ffmpegWithoutProgress(arguments, folder);
            std::string bytes = readWholeFile(output);
            if (!keepFile) removeItemQuietly(output);
            return bytes;
        } catch (...) {
            if (!keepFile) removeItemQuietly(output);
            throw;
        }
    }
    std::string png;
    OpenMediaFiles::shared().withFrames(source, runner.cancellation().get(), [&](VideoFrames& frames) {
        const auto& frame = frames.frameAt(seek);
        png = pngOf(timeline ? frames.drawCovering(frame, kTimelineWidth, kTimelineHeight) : frames.drawStill(frame));
    });
    if (keepFile) writeWholeFile(output, png, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return png;
}

// One frame of `source` as a PNG in `output` through `filter`, read back.
// `-update 1`: the folder may hold a "%", which the image muxer would read
// as a frame number.
std::string renderStill(const EngineRunner& runner, std::vector<std::string> seek, const fs::path& source,
                        const char* filter, const fs::path& output, const fs::path& folder) {
    std::vector<std::string> arguments = std::move(seek);
    arguments.insert(arguments.end(),
                     {"-i", source.string(), "-frames:v", "1", "-vf", filter, "-update", "1", output.string()});
    runner.ffmpegWithoutProgress(arguments, folder);
    return readWholeFile(output);
}

// The tools whose playhead steps from frame to frame.
bool stepsFrames(ToolKind tool) {
    return tool == ToolKind::videoSnapshots || tool == ToolKind::trimVideo || tool == ToolKind::splitVideo ||
           tool == ToolKind::cropVideo;
}

// The frames' own time stamps, by which the editor counts frames, and
// whether the file ends before its promised end. Read from the file's
// packets when the program's own helpers are there.
VideoFrameStamps readFrameStamps(const EngineRunner& runner, const fs::path& file) {
    if (!runner.mediaReader()) return {};
    // Without them the editor counts frames at the frame rate.
    try {
        MediaInput input(file, runner.cancellation().get());
        return input.videoFrameStamps();
    } catch (const ConversionFailure& failure) {
        if (failure.isCancelled()) throw;
        return {};
    }
}

void addFrameStamps(VideoFrameStamps stamps, MediaDetails& media) {
    media.frameTicks = std::move(stamps.ticks);
    if (!stamps.cutShort || media.frameTicks.empty()) return;
    // A read that fails a frame or two before the end is a damaged
    // packet, not a file cut short.
    const double frame = 1 / media.frameRate;
    const double held = media.frameTime(static_cast<std::int64_t>(media.frameTicks.size()) - 1) + frame;
    const double promised = media.videoDuration > 0 ? media.videoDuration : media.duration;
    media.endsEarly = promised - held > 2 * frame;
}

// Whether a player that decodes `codecs` plays the streams it would pick:
// the first video stream and the first audio stream, which are also the
// ones a playback copy keeps.
bool playerDecodes(const std::set<std::string>& codecs, const MediaProbe& probe) {
    if (const auto video = probe.firstVideoStream(); video && !codecs.contains(video->codec)) return false;
    const auto audio = probe.audioStreams();
    return audio.empty() || codecs.contains(audio.front().codec);
}

}  // namespace

EditorPreviews::EditorPreviews(std::optional<fs::path> engineDirectory,
                               std::shared_ptr<ProcessCancellation> cancellation)
    : runner_(std::move(engineDirectory), std::move(cancellation)) {}

EditorLoadResult EditorPreviews::makePreviews(const EditorPreviewInput& input) const {
    const auto& cancellation = *runner_.cancellation();
    cancellation.check();
    const auto before = stamps(input.files);
    const auto format = FileFormat::fromUrl(input.first);
    if (!format) throw ConversionFailure::invalid("This tool is not available for the selected files.");
    EditorLoadResult result;

    if (format->category() == "Images") {
        const std::vector<FileUrl> sources =
            input.tool == ToolKind::createCollage ? input.files : std::vector<FileUrl>{input.first};
        for (const auto& source : sources) {
            cancellation.check();
            const image::Bitmap image = ImageEngine::loadImage(source.path());
            if (result.pictures.empty()) {
                result.displayWidth = image.width();
                result.displayHeight = image.height();
            }
            std::string png = previewPng(image);
            if (png.empty()) throw ConversionFailure::engine("Unable to create preview.");
            result.pictures.push_back(std::move(png));
        }
        if (stamps(input.files) != before) throw ConversionFailure::changedSource();
        cancellation.check();
        return result;
    }

    const EngineRunner& runner = runner_;
    const fs::path& folder = input.folder;
    const fs::path first = input.first.path();
    // The frames' stamps take a read through the whole file: it runs beside
    // the probe and the first still.
    std::future<VideoFrameStamps> frameStamps;
    if (stepsFrames(input.tool) && format->category() == "Video")
        frameStamps = std::async(std::launch::async, [&runner, first] { return readFrameStamps(runner, first); });
    const nlohmann::json probe = runner.probe(first, folder);
    result.media = MediaDetails::parse(probe);

    if (format->category() == "Audio") {
        if (input.tool == ToolKind::trimAudio) result.waveform = MediaToolJob::waveformPeaks(runner, first, folder);
        return result;
    }

    if (input.tool == ToolKind::joinVideos) {
        for (std::size_t i = 0; i < input.files.size(); ++i) {
            // Each clip passes the probe's checks before ffmpeg reads it, as
            // in the join itself; the first already has.
            if (i > 0) runner.probe(input.files[i].path(), folder);
            const fs::path thumbnail = folder / ("join-" + formatUnsigned(i) + ".png");
            result.pictures.push_back(renderStill(runner, {}, input.files[i].path(), kJoinFilter, thumbnail, folder));
        }
        return result;
    }

    const fs::path still = folder / ("preview-" + Uuid::random().text() + ".png");
    result.pictures.push_back(renderFrame(runner, std::nullopt, first, false, still, true, folder));
    if (frameStamps.valid()) addFrameStamps(frameStamps.get(), *result.media);
    // The player opens both itself; a copy only for codecs it lacks.
    if ((*format == FileFormat::mkv || *format == FileFormat::webm) && input.playerCodecs &&
        !playerDecodes(*input.playerCodecs, MediaProbe(probe)))
        result.playbackFile = FileUrl(MediaToolJob::makePlaybackProxy(runner, first, folder));
    result.displayWidth = result.media->width;
    result.displayHeight = result.media->height;
    return result;
}

void EditorPreviews::renderTimeline(const EditorTimelineInput& input, const Thumbnail& thumbnail) const {
    const fs::path source = input.source.path();
    for (int i = 0; i < kTimelineThumbnails; ++i) {
        runner_.cancellation()->check();
        const fs::path output = input.folder / ("timeline-" + formatInteger(i) + ".png");
        const std::string time = formatShortest(input.duration * i * (1.0 / kTimelineThumbnails));
        thumbnail(i, renderFrame(runner_, time, source, true, output, true, input.folder));
    }
}

std::string EditorPreviews::renderFramePreview(const fs::path& folder, double time, const FileUrl& source) const {
    const fs::path output = folder / ("snapshot-preview-" + Uuid::random().text() + ".png");
    return renderFrame(runner_, formatSeconds(time), source.path(), false, output, false, folder);
}

std::string EditorPreviews::renderCoverPreview(const FileUrl& file) const {
    runner_.cancellation()->check();
    const SourceStamp before = SourceStamp::of(file.path());
    const image::Bitmap image = ImageEngine::loadImage(file.path());
    std::string png = previewPng(image);
    if (SourceStamp::of(file.path()) != before || png.empty())
        throw ConversionFailure::invalid("The cover image changed or cannot be previewed.");
    return png;
}

void EditorPreviews::drawNeighbours(const FileUrl& source, const std::function<bool()>& asked) {
    try {
        OpenMediaFiles::shared().withOpenFrames(source.path(),
                                                [&](VideoFrames& frames) { frames.drawNeighbours(asked); });
    } catch (...) {
        // Nothing was asked for yet.
    }
}

EditorSoundRange EditorPreviews::detectSilence(const EditorSilenceInput& input) const {
    return MediaToolJob::detectSilence(runner_, input.source.path(), input.folder, input.start, input.end,
                                       input.threshold);
}

}  // namespace tamarindle
