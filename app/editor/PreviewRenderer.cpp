/*
 * Forwards each kind of preview work to the engine client, together with the request's
 * cancellation, so that cancelling the request reaches the work under way. The calls give their
 * result on the calling thread, or let the client's exception pass, and the only state is the
 * client.
 */
#include "app/editor/PreviewRenderer.h"

#include "core/PreviewWorkspace.h"

namespace tamarindle {

EditorLoadResult PreviewRenderer::makePreviews(const PreviewRequest& request,
                                               const EditorWork::PreviewInput& input) const {
    return client_.editorPreviews(input, request.cancellation());
}

// Results leave through the callback alone: if the client throws after three thumbnails, the
// caller already has those three and must cope with a partial strip.
void PreviewRenderer::renderTimeline(const PreviewRequest& request, const EditorWork::TimelineInput& input,
                                     const EditorWork::Thumbnail& thumbnail) const {
    client_.timeline(input, request.cancellation(), thumbnail);
}

std::string PreviewRenderer::renderFramePreview(const PreviewRequest& request, const std::filesystem::path& folder,
                                                double time, const FileUrl& source) const {
    return client_.framePreview(folder, time, source, request.cancellation());
}

std::string PreviewRenderer::renderCoverPreview(const PreviewRequest& request, const FileUrl& file) const {
    return client_.coverPreview(file, request.cancellation());
}

EditorWork::SoundRange PreviewRenderer::detectSilence(const PreviewRequest& request,
                                                      const EditorWork::SilenceInput& input) const {
    return client_.detectSilence(input, request.cancellation());
}

}  // namespace tamarindle
