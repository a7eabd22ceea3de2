/*
 * Runs the editor's preview work on pool threads and reports each result through the answer given
 * with it. The public methods differ only in the renderer call they wrap; submit() carries the
 * request, turns a result or an exception into an outcome and passes it on. Answers normally
 * arrive on a pool thread, so they must not touch the interface directly.
 */
#include "app/editor/BackgroundEditorWork.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "core/WorkerPool.h"

namespace tamarindle {

// hardware_concurrency() may return 0 when the number is unknown; the minimum of four covers that
// too.
WorkerPool& BackgroundEditorWork::sharedPool() {
    // Leaked on purpose, as the engine's shared pool: a render still running
    // at exit must not hold the exit up.
    static WorkerPool* pool = new WorkerPool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}

template <typename T, typename Body>
void BackgroundEditorWork::submit(std::shared_ptr<PreviewRequest> request, Answer<T> answer, Body body) {
    // The answer is copied into the task, not moved, because the handler below still needs it if
    // the pool does not take the task.
    auto task = [request, answer, body = std::move(body)]() mutable {
        Outcome<T> outcome;
        try {
            outcome = body(*request);
        } catch (...) {
            // An exception is stored as the outcome, so the caller hears of a failure the same way
            // as of a result.
            outcome = std::current_exception();
        }
        try {
            answer(std::move(outcome));
        } catch (...) {
            // The answer only queues a call; if even that fails there is
            // nobody left to tell, and the request completes when released.
        }
        // Released here rather than with the pool's copy of the task, which
        // goes under the pool's lock.
        request.reset();
    };
    try {
        pool_.submit(std::move(task));
    } catch (...) {
        // The failure is answered on the calling thread, before submit() returns.
        answer(std::current_exception());
    }
}

void BackgroundEditorWork::makePreviews(std::shared_ptr<PreviewRequest> request, PreviewInput input,
                                        Answer<EditorLoadResult> answer) {
    // The closure holds its own copy of the renderer and its inputs, here and in the methods
    // below. It never refers to this object, which may be gone by the time the pool gets to the
    // task.
    submit(std::move(request), std::move(answer),
           [renderer = renderer_, input = std::move(input)](const PreviewRequest& request) {
               return renderer.makePreviews(request, input);
           });
}

void BackgroundEditorWork::renderTimeline(std::shared_ptr<PreviewRequest> request, TimelineInput input,
                                          Thumbnail thumbnail, Answer<std::monostate> answer) {
    submit(std::move(request), std::move(answer),
           [renderer = renderer_, input = std::move(input), thumbnail = std::move(thumbnail)](
               const PreviewRequest& request) {
               // The call's own result is not passed on; the monostate only tells the answer that
               // the work ended without throwing.
               renderer.renderTimeline(request, input, thumbnail);
               return std::monostate{};
           });
}

void BackgroundEditorWork::renderFramePreview(std::shared_ptr<PreviewRequest> request, std::filesystem::path folder,
                                              double time, FileUrl source, Answer<std::string> answer) {
    submit(std::move(request), std::move(answer),
           [renderer = renderer_, folder = std::move(folder), time,
            source = std::move(source)](const PreviewRequest& request) {
               return renderer.renderFramePreview(request, folder, time, source);
           });
}

void BackgroundEditorWork::renderCoverPreview(std::shared_ptr<PreviewRequest> request, FileUrl file,
                                              Answer<std::string> answer) {
    submit(std::move(request), std::move(answer),
           [renderer = renderer_, file = std::move(file)](const PreviewRequest& request) {
               return renderer.renderCoverPreview(request, file);
           });
}

void BackgroundEditorWork::detectSilence(std::shared_ptr<PreviewRequest> request, SilenceInput input,
                                         Answer<SoundRange> answer) {
    submit(std::move(request), std::move(answer),
           [renderer = renderer_, input = std::move(input)](const PreviewRequest& request) {
               return renderer.detectSilence(request, input);
           });
}

}  // namespace tamarindle
