#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ConversionSettings.h"
#include "core/FileFormat.h"
#include "core/FileUrl.h"
#include "core/ProgressScope.h"
#include "core/ToolKind.h"
#include "core/ToolOptions.h"
#include "core/ToolResult.h"
#include "engines/download/DownloadRequest.h"
#include "entry/EditorPreviewWork.h"
#include "entry/protocol/EnginePicture.h"

namespace tamarindle {

class EngineWorkers;
class ProcessCancellation;
class WorkerPin;
struct WorkerCall;

// How the program asks for work on users' files: each call is one request to
// an engine worker (EngineWorkers), made on the calling thread, which it
// blocks. Calls take the helpers of the application folder, or those of the
// folder given; a cancellation ends the worker doing the call at once (an
// editor's own worker is asked to abandon it instead, see forEditor); the
// progress handler gets the worker's fractions on the calling thread. Every
// failure is thrown as a ConversionFailure. Copy it freely.
class EngineClient {
public:
    explicit EngineClient(std::optional<std::filesystem::path> helperFolder = std::nullopt);
    EngineClient(std::optional<std::filesystem::path> helperFolder, EngineWorkers& workers);

    // A copy for one open editor: its preview calls (and its copies') go to
    // one worker of the editor's own, which keeps the film open however
    // long the editor is left alone; cancelling one asks that worker to
    // abandon it. The worker ends with closeEditor, or with the last copy.
    EngineClient forEditor() const;
    // Ends the editor's worker once its call is over; the editor's calls
    // fail as cancelled from now on. Nothing for a client of no editor.
    void closeEditor() const;

    // ConversionEngine::convert and ::convertAll in a worker. Should the
    // worker end while it converts several files, what it committed stays
    // and each file left is converted again by itself, so the file that
    // ended it fails alone (a file that changed meanwhile fails as changed).
    ToolResult convert(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                       const std::optional<FileUrl>& destinationFolder,
                       const std::shared_ptr<ProcessCancellation>& cancellation,
                       const ProgressScope::Handler& progress) const;
    ToolResult convertAll(const std::vector<FileUrl>& sources, FileFormat target, const ConversionSettings& settings,
                          const std::optional<FileUrl>& destinationFolder,
                          const std::shared_ptr<ProcessCancellation>& cancellation,
                          const ProgressScope::Handler& progress) const;
    // ToolEngine::run in a worker.
    ToolResult runTool(ToolKind tool, const std::vector<FileUrl>& files, const ToolOptions& options,
                       const std::optional<FileUrl>& destinationFolder,
                       const std::shared_ptr<ProcessCancellation>& cancellation,
                       const ProgressScope::Handler& progress) const;
    // LinkDownloadEngine::download in a worker: the saved file.
    FileUrl download(const DownloadRequest& request, const std::shared_ptr<ProcessCancellation>& cancellation,
                     const ProgressScope::Handler& progress) const;

    // The file's first image upright, drawn at about the size that fits in
    // the box (never enlarged), premultiplied.
    EnginePicture thumbnail(const FileUrl& file, double width, double height,
                            const std::shared_ptr<ProcessCancellation>& cancellation) const;
    // The PDF's page (from 0, clamped to its pages) drawn to fit in the box
    // onto white, with the document's page count.
    EnginePicture pdfPage(const FileUrl& file, int page, double width, double height,
                          const std::shared_ptr<ProcessCancellation>& cancellation) const;

    // The tool editor's preview work (EditorPreviews) in a worker.
    EditorLoadResult editorPreviews(const EditorPreviewInput& input,
                                    const std::shared_ptr<ProcessCancellation>& cancellation) const;
    // Calls `thumbnail` with each of the eight thumbnails as it comes.
    void timeline(const EditorTimelineInput& input, const std::shared_ptr<ProcessCancellation>& cancellation,
                  const std::function<void(int index, std::string png)>& thumbnail) const;
    std::string framePreview(const std::filesystem::path& folder, double time, const FileUrl& source,
                             const std::shared_ptr<ProcessCancellation>& cancellation) const;
    std::string coverPreview(const FileUrl& file, const std::shared_ptr<ProcessCancellation>& cancellation) const;
    EditorSoundRange detectSilence(const EditorSilenceInput& input,
                                   const std::shared_ptr<ProcessCancellation>& cancellation) const;

private:
    // What the SVGs among the files name beside them, found by a first look
    // that reads only those files, for their work to read as well: regular
    // files in or below a document's own folder, none for other formats.
    std::vector<std::filesystem::path> referencesOf(const std::vector<FileUrl>& files,
                                                    const std::shared_ptr<ProcessCancellation>& cancellation) const;
    // The call with the editor's pin, if this is an editor's client.
    WorkerCall editorCall(WorkerCall call) const;

    std::optional<std::filesystem::path> helperFolder_;
    EngineWorkers* workers_;
    std::shared_ptr<WorkerPin> pin_;
};

}  // namespace tamarindle
