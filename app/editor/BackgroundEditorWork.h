#pragma once

#include <memory>

#include "app/editor/EditorWork.h"
#include "app/editor/PreviewRenderer.h"

namespace tamarindle {

class WorkerPool;

// The editor's preview work as the program runs it: each piece on a worker
// pool of the editors' own, not on the job center's engine queue, where a
// few long encodes could hold an editor's load for minutes. What a piece
// throws becomes its answer; nothing leaves a pool thread.
class BackgroundEditorWork final : public EditorWork {
public:
    // The editors' pool: as many threads as processors, at least four;
    // started on first use and never joined.
    static WorkerPool& sharedPool();

    // The renderer's work goes to an engine worker of this editor's own
    // (PreviewRenderer::forEditor), which ends with close.
    explicit BackgroundEditorWork(PreviewRenderer renderer = PreviewRenderer(), WorkerPool& pool = sharedPool())
        : renderer_(renderer.forEditor()), pool_(pool) {}

    void makePreviews(std::shared_ptr<PreviewRequest> request, PreviewInput input,
                      Answer<EditorLoadResult> answer) override;
    void renderTimeline(std::shared_ptr<PreviewRequest> request, TimelineInput input, Thumbnail thumbnail,
                        Answer<std::monostate> answer) override;
    void renderFramePreview(std::shared_ptr<PreviewRequest> request, std::filesystem::path folder, double time,
                            FileUrl source, Answer<std::string> answer) override;
    void renderCoverPreview(std::shared_ptr<PreviewRequest> request, FileUrl file,
                            Answer<std::string> answer) override;
    void detectSilence(std::shared_ptr<PreviewRequest> request, SilenceInput input,
                       Answer<SoundRange> answer) override;
    void close() override { renderer_.closeEditor(); }

private:
    // Runs body(request) on the pool and answers with its outcome.
    template <typename T, typename Body>
    void submit(std::shared_ptr<PreviewRequest> request, Answer<T> answer, Body body);

    PreviewRenderer renderer_;
    WorkerPool& pool_;
};

}  // namespace tamarindle
