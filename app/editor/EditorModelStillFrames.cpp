/*
 * Finds where the picture ends and shows the still at the playhead. loadFrame limits the time,
 * moves the playhead and leaves a task in pendingFrame_; startFrameTask takes that task and hands
 * it to the work service, whose answer sets the image. Each loadFrame raises frameSerial_, so
 * tasks and answers with an older number are dropped.
 */
#include <algorithm>
#include <string>
#include <variant>

#include "app/editor/EditorModel.h"
#include "core/PreviewWorkspace.h"

namespace tamarindle {

double EditorModel::videoEnd() const {
    const double whole = duration();
    double video = media_ ? media_->videoDuration : 0;
    // Where no stream tells its length, the last frame's stamp ends it.
    if (video <= 0 && media_ && !media_->frameTicks.empty() && media_->frameRate > 0)
        video = media_->frameTime(static_cast<std::int64_t>(media_->frameTicks.size()) - 1) + 1 / media_->frameRate;
    // With a duration of 10, a video length of 9.5 gives 9.5, while an unknown length or one of 12
    // gives 10.
    return video > 0 && video < whole ? video : whole;
}

double EditorModel::lastFrameTime() const {
    assertMainThread();
    if (media_ && !media_->frameTicks.empty())
        return std::min(media_->frameTime(static_cast<std::int64_t>(media_->frameTicks.size()) - 1), videoEnd());
    // Without stamps the last frame is taken to start one frame length before the end: 10 seconds
    // at 25 frames give 9.96. A rate of 0 makes this infinite, and the result becomes 0.
    const double frame = media_ ? 1.0 / media_->frameRate : 1.0 / 30;
    const double last = videoEnd() - frame;
    return last >= 0 ? last : 0;  // also for NaN
}

void EditorModel::loadFrame(double time) {
    assertMainThread();
    const double last = lastFrameTime();
    double target = time < last ? time : last;  // NaN gives the last frame
    if (target < 0) target = 0;
    // The playhead moves at once to the limited time, before the still for it exists.
    setPosition(target);
    setFrameLoading(true);
    pausePlayer();
    setPlaying(false);
    // Supersedes the pending task, which is still waiting or whose render
    // the channel terminates.
    ++frameSerial_;
    workspace_->cancel("frame");
    // The task keeps the source and both counters as they are now, for the comparison when it
    // starts and when it is answered. There must be at least one file here.
    pendingFrame_ = FrameTask{target, urls_.front(), generation_, frameSerial_};
    frameWait_.start();
}

void EditorModel::startFrameTask() {
    assertMainThread();
    if (!pendingFrame_) return;
    // Taking the task out empties pendingFrame_, so a second call finds nothing to start.
    const FrameTask task = *std::exchange(pendingFrame_, std::nullopt);
    // After close nothing is rendered or shown.
    if (closed_ || task.serial != frameSerial_) return;

    std::shared_ptr<PreviewRequest> request;
    try {
        request = workspace_->begin("frame");
    } catch (...) {
        if (generation_ == task.generation) {
            setError(describe(std::current_exception()));
            setFrameLoading(false);
        }
        return;
    }
    auto answer = onMainThread<EditorWork::Outcome<std::string>>(
        [request, task](EditorModel* model, EditorWork::Outcome<std::string> outcome) {
            // The request is completed before the checks below, which may return early for a
            // closed or changed model.
            request->complete();
            if (!model || task.serial != model->frameSerial_ || task.generation != model->generation_) return;
            if (auto* bytes = std::get_if<std::string>(&outcome)) {
                QImage frame;
                frame.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()),
                                   "PNG");
                std::optional<QSize> displaySize;
                if (model->media_)
                    displaySize = QSize(static_cast<int>(model->media_->width), static_cast<int>(model->media_->height));
                model->setImage(std::move(frame), displaySize);
                // The still of the playhead stands again: its old failure
                // no longer holds.
                if (model->frameFailed_) model->setError(std::nullopt);
            } else {
                model->setError(describe(std::get<std::exception_ptr>(outcome)), true);
            }
            // An outdated answer has returned above, so the loading state stays on for the newer
            // task.
            model->setFrameLoading(false);
        });
    services_.work->renderFramePreview(request, workspace_->directory(), task.time, task.source, std::move(answer));
}

}  // namespace tamarindle
