/*
 * Sets the trim range, by hand or from silence detection. The range set by hand is kept in
 * manualStart_ and manualEnd_; detection gets it as input, and it returns to the options when
 * automatic trimming is off. detectSilence queues detectSilenceTask, and its answer is written
 * into the step noted in silenceStep_. Each new run raises silenceGeneration_, which makes earlier
 * ones drop out.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "app/editor/EditorModel.h"
#include "core/PreviewWorkspace.h"
#include "core/ProcessCancellation.h"

namespace tamarindle {

namespace {

// The shortest trim range, seconds.
constexpr double kMinimumLength = 0.01;

}  // namespace

// Keeps the bounds kMinimumLength apart: with the end at 5, a start of 7 becomes 4.99.
void EditorModel::setTrimBound(TrimBound bound, double time) {
    assertMainThread();
    const double length = duration();
    // Written as a negation so that a NaN duration is refused too.
    if (!std::isfinite(time) || !(length > 0)) return;
    // The bound and the end of automatic trimming are one step.
    beginOptionsGesture();
    // The outer bound is applied last, so 0 and the duration always hold.
    if (bound == TrimBound::start)
        writeOption(&ToolOptions::start, std::max(0.0, std::min(time, options_.end - kMinimumLength)));
    else
        writeOption(&ToolOptions::end, std::min(length, std::max(time, options_.start + kMinimumLength)));
    // Must follow the write, since it copies the new range, and must stay inside the gesture,
    // since it may switch automaticTrim off.
    showTrimEdge(bound);
    endOptionsGesture();
}

void EditorModel::showTrimEdge(TrimBound edge) {
    assertMainThread();
    pausePlayer();
    setPlaying(false);
    // The panel's reaction to the switch cancels a running detection.
    if (options_.automaticTrim) writeOption(&ToolOptions::automaticTrim, false);
    // The range now in the options becomes the one that detectSilence restores or searches later.
    manualStart_ = options_.start;
    manualEnd_ = options_.end;
    seek(edge == TrimBound::end ? options_.end : options_.start, false);
}

void EditorModel::detectSilence() {
    assertMainThread();
    // Raised even when trimming is switched off, so that a queued task or a late answer of an
    // earlier run no longer matches.
    const auto generation = ++silenceGeneration_;
    // The change that called this is the last step done: the range joins it.
    silenceStep_ = currentStep();
    workspace_->cancel("silence");
    pausePlayer();
    setPlaying(false);
    if (options_.automaticTrim) {
        // The search covers the range set by hand, not the one in options_, which may already be
        // an earlier result.
        EditorWork::SilenceInput input{urls_.front(), workspace_->directory(), manualStart_, manualEnd_,
                                       options_.silenceThreshold};
        setDetectingSilence(true);
        setError(std::nullopt);
        // The queued call runs from the event loop after this method has returned; a further
        // detectSilence in between makes it outdated.
        QMetaObject::invokeMethod(
            this, [this, generation, input] { detectSilenceTask(generation, input); }, Qt::QueuedConnection);
    } else {
        setDetectingSilence(false);
        // Start and end are changed in one copy, so they reach the step in a single write.
        ToolOptions options = options_;
        options.start = manualStart_;
        options.end = manualEnd_;
        writeIntoStep(silenceStep_, std::move(options));
        seek(options_.start, false);
    }
}

void EditorModel::detectSilenceTask(std::int64_t generation, EditorWork::SilenceInput input) {
    assertMainThread();
    if (closed_ || silenceGeneration_ != generation) return;
    std::shared_ptr<PreviewRequest> request;
    try {
        request = workspace_->begin("silence");
    } catch (...) {
        setDetectingSilence(false);
        setError(describe(std::current_exception()));
        return;
    }
    auto answer = onMainThread<EditorWork::Outcome<EditorWork::SoundRange>>(
        [request, generation](EditorModel* model, EditorWork::Outcome<EditorWork::SoundRange> outcome) {
            if (model) {
                try {
                    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
                    request->cancellation()->check();
                    const auto [start, end] = std::get<EditorWork::SoundRange>(outcome);
                    // The switch is checked as well as the number, so a found range is not written
                    // over one set by hand.
                    if (model->silenceGeneration_ == generation && model->options_.automaticTrim) {
                        ToolOptions options = model->options_;
                        options.start = start;
                        options.end = end;
                        model->writeIntoStep(model->silenceStep_, std::move(options));
                        model->setDetectingSilence(false);
                        model->setError(std::nullopt);
                        // The seek comes after the write, because it reads the new start from the
                        // options.
                        model->seek(model->options_.start, false);
                    }
                } catch (...) {
                    // An outdated failure must not end the loading state of the run that replaced
                    // it.
                    if (model->silenceGeneration_ == generation) {
                        model->setDetectingSilence(false);
                        model->setError(describe(std::current_exception()));
                    }
                }
            }
            // Also completes the request when the model no longer exists.
            request->complete();
        });
    services_.work->detectSilence(request, std::move(input), std::move(answer));
}

}  // namespace tamarindle
