#include <optional>
#include <variant>

#include "app/editor/EditorModel.h"
#include "core/ConversionFailure.h"
#include "core/FileFormat.h"
#include "core/PreviewWorkspace.h"
#include "core/ProcessCancellation.h"

namespace tamarindle {

namespace {

// The player's position observer interval, seconds.
constexpr double kTickInterval = 0.03;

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
    const auto generation = ++generation_;
    const std::vector<FileUrl> files = urls_;
    const FileUrl first = files.front();

    std::optional<DragSelection> selection;
    std::shared_ptr<PreviewRequest> request;
    try {
        selection.emplace(paths(files));
        // The callers open editors only for files the tool accepts.
        if (!FileFormat::fromUrl(first))
            throw ConversionFailure::invalid("This tool is not available for the selected files.");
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
            if (model->generation_ == generation)
                model->applyLoadResult(selection, first, std::get<EditorLoadResult>(outcome));
            request->complete();
        });
    services_.work->makePreviews(request, {files, first, tool_, workspace_->directory()}, std::move(answer));
}

void EditorModel::applyLoadResult(const DragSelection& selection, const FileUrl& first,
                                  const EditorLoadResult& result) {
    loadedSelection_ = selection;
    const QList<QImage> images = decodePictures(result.pictures);
    setCollageImages(images);
    std::optional<QSize> displaySize;
    if (result.displayWidth > 0)
        displaySize = QSize(static_cast<int>(result.displayWidth), static_cast<int>(result.displayHeight));
    setImage(images.isEmpty() ? QImage() : images.front(), displaySize);
    setMedia(result.media);
    setWaveform(result.waveform);

    // Still loading: no undo step.
    const double end = result.media ? result.media->duration : 0;
    writeOption(&ToolOptions::end, end);
    manualEnd_ = end;
    // The layout the recording has not: Return right away changes it.
    if (tool_ == ToolKind::audioChannels && result.media && (result.media->channels == 1 || result.media->channels == 2))
        writeOption(&ToolOptions::channels, result.media->channels == 1 ? std::int64_t{2} : std::int64_t{1});

    if (result.media && tool_ != ToolKind::joinVideos) {
        setTimelineImages(images.mid(1));
        if (auto player = services_.makePlayer ? services_.makePlayer(result.playbackFile.value_or(first), tool_)
                                                : nullptr) {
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
    setLoading(false);
}

}  // namespace tamarindle
