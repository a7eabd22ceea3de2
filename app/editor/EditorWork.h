#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/FileUrl.h"
#include "core/MediaDetails.h"
#include "core/ToolKind.h"
#include "entry/EditorPreviewWork.h"

namespace tamarindle {

class PreviewRequest;

// The editor's pieces of preview work that run off the main thread: the
// load's previews, the timeline thumbnails that follow them, a still frame, a
// cover preview and a silence analysis.
// Each is given its preview request, whose cancellation every child process
// of the work registers with, and answers exactly once, from any thread,
// with its result or the error it failed with. The editor model hands it
// answers that carry the outcome back to the main thread themselves, and
// completes the request there; the work only reads its arguments.
class EditorWork {
public:
    template <typename T>
    using Outcome = std::variant<T, std::exception_ptr>;
    template <typename T>
    using Answer = std::function<void(Outcome<T>)>;

    using PreviewInput = EditorPreviewInput;
    using TimelineInput = EditorTimelineInput;
    // Called from the work's thread with each timeline thumbnail as soon as
    // it is made: its place from 0 and its PNG bytes.
    using Thumbnail = std::function<void(int index, std::string png)>;
    using SilenceInput = EditorSilenceInput;
    using SoundRange = EditorSoundRange;

    virtual ~EditorWork() = default;

    // Everything the editor shows first: pictures, media facts, waveform and
    // playback copy, but not the timeline thumbnails.
    virtual void makePreviews(std::shared_ptr<PreviewRequest> request, PreviewInput input,
                              Answer<EditorLoadResult> answer) = 0;
    // The eight timeline thumbnails, in time order, each handed over as it
    // is made; the answer comes after the last one, or with the failure that
    // ended the run.
    virtual void renderTimeline(std::shared_ptr<PreviewRequest> request, TimelineInput input, Thumbnail thumbnail,
                                Answer<std::monostate> answer) = 0;
    // The PNG bytes of the source's frame at the time, 640 pixels wide.
    virtual void renderFramePreview(std::shared_ptr<PreviewRequest> request, std::filesystem::path folder,
                                    double time, FileUrl source, Answer<std::string> answer) = 0;
    // The PNG bytes of the image, at most 640 pixels on its longer side.
    virtual void renderCoverPreview(std::shared_ptr<PreviewRequest> request, FileUrl file,
                                    Answer<std::string> answer) = 0;
    virtual void detectSilence(std::shared_ptr<PreviewRequest> request, SilenceInput input,
                               Answer<SoundRange> answer) = 0;
    // The editor closed: what the work keeps for it (an engine worker of its
    // own) goes, once the work under way has stopped. No work follows.
    virtual void close() {}
};

}  // namespace tamarindle
