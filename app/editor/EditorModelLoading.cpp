/*
 * Loads an editor's files and publishes what its panels show. The load runs in two halves: the
 * main thread captures the files and a generation number and hands the rendering to the work
 * service, then a queued answer checks that the load is still current and stores the pictures,
 * media details, starting options and player. Timeline thumbnails follow as a second request of
 * their own, arriving one by one under the same generation number. Every store into the model
 * happens on the main thread, and a failure becomes the error shown in the window.
 */
#include <algorithm>
#include <optional>
#include <variant>

#include "app/editor/EditorModel.h"
#include "app/editor/Timecode.h"
#include "core/ConversionFailure.h"
#include "core/FileFormat.h"
#include "core/PreviewWorkspace.h"
#include "core/ProcessCancellation.h"

namespace tamarindle {

namespace {

// The player's position observer interval, seconds.
constexpr double kTickInterval = 0.03;
constexpr int kTimelineThumbnails = 8;

// Keeps the order, but the result can be shorter than the input: with three pictures of which the
// second is broken, the third lands at index 1.
QList<QImage> decodePictures(const std::vector<std::string>& pictures) {
    QList<QImage> images;
    for (const auto& bytes : pictures) {
        QImage image;
        // A picture that does not decode is left out.
        if (image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG"))
            images.append(std::move(image));
    }
    return images;
}

}  // namespace

void EditorModel::load() {
    assertMainThread();
    if (closed_) return;
    // Raising the number makes the answers of any earlier load stale, since each compares the
    // number it captured with the current one.
    const auto generation = ++generation_;
    // A copy, because the order in urls_ can change while the work runs; the answer must check the
    // same files that were rendered. front() relies on the constructor refusing an empty list.
    const std::vector<FileUrl> files = urls_;
    const FileUrl first = files.front();

    std::optional<DragSelection> selection;
    std::shared_ptr<PreviewRequest> request;
    EditorWork::PreviewInput input{files, first, tool_, workspace_->directory()};
    try {
        selection.emplace(paths(files));
        // The callers open editors only for files the tool accepts.
        const auto format = FileFormat::fromUrl(first);
        if (!format) throw ConversionFailure::invalid("This tool is not available for the selected files.");
        if (format->category() == "Video" && playsVideo() && services_.makePlayer && services_.playerCodecs) {
            // A player that decodes nothing cannot start at all, and a copy
            // would not help it.
            if (auto codecs = services_.playerCodecs(); !codecs.empty()) input.playerCodecs = std::move(codecs);
        }
        request = workspace_->begin("load");
    } catch (...) {
        const auto message = describe(std::current_exception());
        if (generation_ == generation) {
            setError(message);
            setLoading(false);
        }
        return;
    }

    auto answer = onMainThread<EditorWork::Outcome<EditorLoadResult>>(
        [request, selection = std::move(*selection), files, first, generation](
            EditorModel* model, EditorWork::Outcome<EditorLoadResult> outcome) {
            if (!model) return;  // releasing the request completes it
            try {
                if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
                // A throw from this check or from verify takes the same path as a failed render,
                // so nothing of the result is stored.
                request->cancellation()->check();
                selection.verify(paths(files));
            } catch (...) {
                request->complete();
                if (model->generation_ == generation) {
                    model->setError(describe(std::current_exception()));
                    model->setLoading(false);
                }
                return;
            }
            // A superseded result is dropped silently, yet its request is still completed below.
            if (model->generation_ == generation)
                model->applyLoadResult(selection, first, std::get<EditorLoadResult>(outcome));
            request->complete();
        });
    services_.work->makePreviews(request, std::move(input), std::move(answer));
}

void EditorModel::applyLoadResult(const DragSelection& selection, const FileUrl& first,
                                  const EditorLoadResult& result) {
    // loadFailed() reads this once loading ends: with a selection set, the load counts as having
    // succeeded.
    loadedSelection_ = selection;
    const QList<QImage> images = decodePictures(result.pictures);
    setCollageImages(images);
    std::optional<QSize> displaySize;
    // Without a positive width the size stays unset, and setImage falls back to the picture's own
    // size.
    if (result.displayWidth > 0)
        displaySize = QSize(static_cast<int>(result.displayWidth), static_cast<int>(result.displayHeight));
    setImage(images.isEmpty() ? QImage() : images.front(), displaySize);
    std::optional<MediaDetails> media = result.media;
    std::optional<QString> endsEarly;
    if (media && media->endsEarly && !media->frameTicks.empty()) {
        // What the file holds is offered: up to the end of its last frame.
        const auto last = static_cast<std::int64_t>(media->frameTicks.size()) - 1;
        // A frame lasts until one frame length after its stamp: at 25 frames per second a last
        // frame at 3.96 s gives 3.96 + 0.04 = 4.00 s, so a stated duration of 10 s shrinks to 4 s.
        // The min keeps the result from exceeding the stated duration.
        const double held = std::min(media->frameTime(last) + 1 / media->frameRate, media->duration);
        media->duration = held;
        media->videoDuration = std::min(media->videoDuration, held);
        endsEarly = tr("This file ends early, at %1. Only the part before it can be used.").arg(formatTimecode(held));
    }
    setMedia(media);
    setWaveform(result.waveform);

    // Still loading: no undo step.
    const double end = media ? media->duration : 0;
    writeOption(&ToolOptions::end, end);
    manualEnd_ = end;
    // The layout the recording has not: Return right away changes it.
    if (tool_ == ToolKind::audioChannels && media && (media->channels == 1 || media->channels == 2))
        writeOption(&ToolOptions::channels, media->channels == 1 ? std::int64_t{2} : std::int64_t{1});

    const bool hasTimeline = tool_ == ToolKind::trimVideo || tool_ == ToolKind::splitVideo;
    if (media && tool_ != ToolKind::joinVideos) {
        // The thumbnails fill their places as they come.
        if (hasTimeline && media->duration > 0) {
            // The eight null images must be in place first, as the thumbnail handler ignores an
            // index beyond the list's size.
            setTimelineImages(QList<QImage>(kTimelineThumbnails));
            // Rendered while the player is made.
            loadTimeline(first, media->duration, generation_);
        }
        if (auto player = services_.makePlayer ? services_.makePlayer(result.playbackFile.value_or(first), tool_)
                                                : nullptr) {
            // Registered before the player is moved into the model, because the local pointer is
            // empty afterwards.
            timer_ = player->addPeriodicObserver(kTickInterval, [model = QPointer<EditorModel>(this)](double time) {
                if (model) model->tick(time);
            });
            setPlayer(std::move(player));
        }
        if (tool_ == ToolKind::splitVideo) {
            writeOption(&ToolOptions::times, std::vector<double>{});
            setSplitRows({});
        }
    }
    // Comes after the option and row writes above, which would otherwise be recorded as undo
    // steps.
    setLoading(false);
    if (endsEarly) setError(*endsEarly);
}

void EditorModel::loadTimeline(const FileUrl& source, double duration, std::int64_t generation) {
    if (closed_) return;
    std::shared_ptr<PreviewRequest> request;
    try {
        request = workspace_->begin("timeline");
    } catch (...) {
        // Only the thumbnails are lost here: the caller goes on to make the player and finish the
        // load.
        setError(describe(std::current_exception()));
        return;
    }
    auto thumbnail = onMainThread<int, std::string>([generation](EditorModel* model, int index, std::string png) {
        if (!model || model->generation_ != generation || index < 0 || index >= model->timelineImages_.size()) return;
        // Changes a copy, so that setTimelineImages still finds a difference from the field and
        // signals it.
        QList<QImage> images = model->timelineImages_;
        // One that does not decode leaves its place empty.
        images[index].loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
        model->setTimelineImages(std::move(images));
    });
    auto answer = onMainThread<EditorWork::Outcome<std::monostate>>(
        [request, generation](EditorModel* model, EditorWork::Outcome<std::monostate> outcome) {
            // Completed before the checks, so the request ends even when the model is gone or has
            // started another load.
            request->complete();
            if (!model || model->generation_ != generation) return;
            if (auto* error = std::get_if<std::exception_ptr>(&outcome)) model->setError(describe(*error));
        });
    services_.work->renderTimeline(request, {source, duration, workspace_->directory()}, std::move(thumbnail),
                                   std::move(answer));
}

bool EditorModel::playsVideo() const { return !isStillFrameTool() && tool_ != ToolKind::joinVideos; }

// Decides from the first file's format and the tool alone, so it can answer before the load has
// produced media details or a player.
bool EditorModel::drawsVideoWithGL() const {
    const auto format = FileFormat::fromUrl(urls_.front());
    return services_.makePlayer && services_.playerDrawsWithGL && playsVideo() && format &&
           format->category() == "Video";
}

}  // namespace tamarindle
