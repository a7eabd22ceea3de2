#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/editor/EditorWork.h"
#include "core/FileUrl.h"
#include "entry/client/EngineClient.h"

namespace tamarindle {

class PreviewRequest;

// The tool editor's preview work, asked of an engine worker from the calling
// thread (never the main one): the load's pictures, media facts, waveform and
// playback copy; the timeline thumbnails; a still frame; a cover preview; a
// silence analysis. The request's cancellation ends the worker doing it, or
// asks an editor's own worker to abandon it.
// Each writes only into the workspace folder it is given and throws what
// failed. Plain and Qt-free; copy it freely.
class PreviewRenderer {
public:
    // The helpers of the application folder, or those of `engineDirectory`.
    explicit PreviewRenderer(std::optional<std::filesystem::path> engineDirectory = std::nullopt)
        : client_(std::move(engineDirectory)) {}
    explicit PreviewRenderer(EngineClient client) : client_(std::move(client)) {}

    EditorLoadResult makePreviews(const PreviewRequest& request, const EditorWork::PreviewInput& input) const;
    // Calls `thumbnail` with each of the eight thumbnails as it is made.
    void renderTimeline(const PreviewRequest& request, const EditorWork::TimelineInput& input,
                        const EditorWork::Thumbnail& thumbnail) const;
    // The PNG bytes of the source's frame at `time` seconds, 640 pixels wide;
    // the file ffmpeg wrote for it is gone again.
    std::string renderFramePreview(const PreviewRequest& request, const std::filesystem::path& folder, double time,
                                   const FileUrl& source) const;
    // The PNG bytes of the image, at most 640 pixels on its longer side.
    std::string renderCoverPreview(const PreviewRequest& request, const FileUrl& file) const;
    EditorWork::SoundRange detectSilence(const PreviewRequest& request, const EditorWork::SilenceInput& input) const;

    // A copy for one open editor, whose work goes to a worker of the
    // editor's own until closeEditor (EngineClient::forEditor).
    PreviewRenderer forEditor() const { return PreviewRenderer(client_.forEditor()); }
    void closeEditor() const { client_.closeEditor(); }

private:
    EngineClient client_;
};

}  // namespace tamarindle
