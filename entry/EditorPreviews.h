#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/EngineRunner.h"
#include "core/FileUrl.h"
#include "entry/EditorPreviewWork.h"

namespace tamarindle {

class ProcessCancellation;

// The tool editor's preview work itself, run on the calling thread: the
// load's pictures, media facts, waveform and playback copy; the timeline
// thumbnails; a still frame; a cover preview; a silence analysis. Each runs
// its helpers with the cancellation (which must be given), writes only into
// the workspace folder it is given and throws what failed.
class EditorPreviews {
public:
    // Called with each timeline thumbnail as it is made: its place from 0
    // and its PNG bytes.
    using Thumbnail = std::function<void(int index, std::string png)>;

    // The helpers of the application folder, or those of `engineDirectory`.
    EditorPreviews(std::optional<std::filesystem::path> engineDirectory,
                   std::shared_ptr<ProcessCancellation> cancellation);

    EditorLoadResult makePreviews(const EditorPreviewInput& input) const;
    // Calls `thumbnail` with each of the eight thumbnails as it is made.
    void renderTimeline(const EditorTimelineInput& input, const Thumbnail& thumbnail) const;
    // The PNG bytes of the source's frame at `time` seconds, 640 pixels wide;
    // the file ffmpeg wrote for it is gone again.
    std::string renderFramePreview(const std::filesystem::path& folder, double time, const FileUrl& source) const;
    // The PNG bytes of the image, at most 640 pixels on its longer side.
    std::string renderCoverPreview(const FileUrl& file) const;
    EditorSoundRange detectSilence(const EditorSilenceInput& input) const;

    // Between one still and the next request: readies the stills of the
    // frames on either side of the one last shown of `source`, if the file
    // is kept open (VideoFrames::drawNeighbours). `asked` tells whether the
    // next request came. Throws nothing: what fails here fails again for
    // the request that needs it, which tells it.
    static void drawNeighbours(const FileUrl& source, const std::function<bool()>& asked);

private:
    EngineRunner runner_;
};

}  // namespace tamarindle
