#include "entry/client/EngineClient.h"

#include <exception>
#include <map>
#include <utility>

#include "core/ConversionFailure.h"
#include "core/OneByOne.h"
#include "core/ProcessCancellation.h"
#include "entry/client/EngineWorkers.h"
#include "entry/protocol/WorkerMessages.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> pathsOf(const std::vector<FileUrl>& files) {
    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (const FileUrl& file : files) paths.push_back(file.path());
    return paths;
}

// Passes the worker's progress events on to the handler.
std::function<void(const Json&)> progressEvents(const ProgressScope::Handler& progress) {
    return [progress](const Json& event) {
        if (progress && json::requiredText(event, "event") == "progress")
            progress(json::requiredNumber(event, "value"));
    };
}


}  // namespace

EngineClient::EngineClient(std::optional<fs::path> helperFolder)
    : EngineClient(std::move(helperFolder), EngineWorkers::shared()) {}

EngineClient::EngineClient(std::optional<fs::path> helperFolder, EngineWorkers& workers)
    : helperFolder_(std::move(helperFolder)), workers_(&workers) {}

ToolResult EngineClient::convert(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                                 const std::optional<FileUrl>& destinationFolder,
                                 const std::shared_ptr<ProcessCancellation>& cancellation,
                                 const ProgressScope::Handler& progress) const {
    const Json request{{"call", "convert"},
                       {"sources", worker::urls({source})},
                       {"target", std::string(target.rawValue())},
                       {"settings", settings.toJson()},
                       {"destination", worker::optionalUrl(destinationFolder)},
                       {"helpers", worker::optionalPath(helperFolder_)}};
    return worker::resultOf(
        workers_->call({request, workKindOf({source}), {source.path()}, cancellation, progressEvents(progress)}));
}

ToolResult EngineClient::convertAll(const std::vector<FileUrl>& sources, FileFormat target,
                                    const ConversionSettings& settings,
                                    const std::optional<FileUrl>& destinationFolder,
                                    const std::shared_ptr<ProcessCancellation>& cancellation,
                                    const ProgressScope::Handler& progress) const {
    if (sources.size() == 1) return convert(sources.front(), target, settings, destinationFolder, cancellation, progress);
    const Json request{{"call", "convertAll"},
                       {"sources", worker::urls(sources)},
                       {"target", std::string(target.rawValue())},
                       {"settings", settings.toJson()},
                       {"destination", worker::optionalUrl(destinationFolder)},
                       {"helpers", worker::optionalPath(helperFolder_)}};
    // What the worker committed, by the source's index.
    std::map<std::size_t, std::pair<FileUrl, std::vector<std::string>>> committed;
    const auto events = [&](const Json& event) {
        const std::string name = json::requiredText(event, "event");
        if (name == "progress" && progress) progress(json::requiredNumber(event, "value"));
        if (name != "committed") return;
        const auto index = static_cast<std::size_t>(json::requiredInteger(event, "index"));
        if (index >= sources.size()) throw JsonDecodingError("committed: no such source");
        committed.insert_or_assign(index, std::pair(worker::urlOf(json::required(event, "output"), "output"),
                                                    worker::textsOf(json::required(event, "notices"), "notices")));
    };
    const WorkerCall call{request, workKindOf(sources), pathsOf(sources), cancellation, events};
    bool workerEnded = false;
    try {
        return worker::resultOf(workers_->call(call, &workerEnded));
    } catch (...) {
        if (!workerEnded) throw;
    }

    // The worker ended halfway. Each file left goes again by itself: the one
    // that ended it fails alone, with the words of its own end.
    return oneByOne(sources, progress, cancellation, [&](std::size_t index, const ProgressScope::Handler& share) {
        if (const auto done = committed.find(index); done != committed.end()) {
            ToolResult kept;
            kept.outputs = {done->second.first};
            kept.notices = done->second.second;
            return kept;
        }
        if (call.sources.changed(index)) throw ConversionFailure::changedSource();
        return convert(sources[index], target, settings, destinationFolder, cancellation, share);
    });
}

ToolResult EngineClient::runTool(ToolKind tool, const std::vector<FileUrl>& files, const ToolOptions& options,
                                 const std::optional<FileUrl>& destinationFolder,
                                 const std::shared_ptr<ProcessCancellation>& cancellation,
                                 const ProgressScope::Handler& progress) const {
    const Json request{{"call", "tool"},
                       {"tool", std::string(tool.rawValue())},
                       {"files", worker::urls(files)},
                       {"options", options.toJson()},
                       {"destination", worker::optionalUrl(destinationFolder)},
                       {"helpers", worker::optionalPath(helperFolder_)}};
    return worker::resultOf(
        workers_->call({request, workKindOf(files), pathsOf(files), cancellation, progressEvents(progress)}));
}

FileUrl EngineClient::download(const DownloadRequest& request,
                               const std::shared_ptr<ProcessCancellation>& cancellation,
                               const ProgressScope::Handler& progress) const {
    const Json call{{"call", "download"}, {"request", request.toJson()}, {"helpers", worker::optionalPath(helperFolder_)}};
    return worker::urlOf(workers_->call({call, WorkKind::media, {}, cancellation, progressEvents(progress)}), "saved");
}

EnginePicture EngineClient::thumbnail(const FileUrl& file, double width, double height,
                                      const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const Json request{{"call", "thumbnail"},
                       {"file", worker::url(file)},
                       {"width", json::finiteNumber(width, "width")},
                       {"height", json::finiteNumber(height, "height")}};
    return worker::pictureOf(workers_->call({request, workKindOf({file}), {file.path()}, cancellation, nullptr}));
}

EnginePicture EngineClient::pdfPage(const FileUrl& file, int page, double width, double height,
                                    const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const Json request{{"call", "pdfPage"},
                       {"file", worker::url(file)},
                       {"page", page},
                       {"width", json::finiteNumber(width, "width")},
                       {"height", json::finiteNumber(height, "height")}};
    return worker::pictureOf(workers_->call({request, WorkKind::pdf, {file.path()}, cancellation, nullptr}));
}

EditorLoadResult EngineClient::editorPreviews(const EditorPreviewInput& input,
                                              const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const Json request{{"call", "editorPreviews"},
                       {"input", worker::previewInput(input)},
                       {"helpers", worker::optionalPath(helperFolder_)}};
    return worker::loadResultOf(
        workers_->call({request, workKindOf(input.files), pathsOf(input.files), cancellation, nullptr}));
}

void EngineClient::timeline(const EditorTimelineInput& input, const std::shared_ptr<ProcessCancellation>& cancellation,
                            const std::function<void(int index, std::string png)>& thumbnail) const {
    const Json request{{"call", "timeline"},
                       {"input", worker::timelineInput(input)},
                       {"helpers", worker::optionalPath(helperFolder_)}};
    workers_->call({request, WorkKind::media, {input.source.path()}, cancellation, [&thumbnail](const Json& event) {
                        if (json::requiredText(event, "event") != "thumbnail") return;
                        thumbnail(static_cast<int>(json::requiredInteger(event, "index")),
                                  worker::bytesOf(json::required(event, "png"), "png"));
                    }});
}

std::string EngineClient::framePreview(const fs::path& folder, double time, const FileUrl& source,
                                       const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const Json request{{"call", "framePreview"},
                       {"folder", worker::path(folder)},
                       {"time", json::finiteNumber(time, "time")},
                       {"source", worker::url(source)},
                       {"helpers", worker::optionalPath(helperFolder_)}};
    return worker::bytesOf(workers_->call({request, WorkKind::media, {source.path()}, cancellation, nullptr}),
                           "picture");
}

std::string EngineClient::coverPreview(const FileUrl& file,
                                       const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const Json request{{"call", "coverPreview"}, {"file", worker::url(file)}};
    return worker::bytesOf(workers_->call({request, WorkKind::images, {file.path()}, cancellation, nullptr}),
                           "picture");
}

EditorSoundRange EngineClient::detectSilence(const EditorSilenceInput& input,
                                             const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const Json request{{"call", "silence"},
                       {"input", worker::silenceInput(input)},
                       {"helpers", worker::optionalPath(helperFolder_)}};
    const Json range = workers_->call({request, WorkKind::media, {input.source.path()}, cancellation, nullptr});
    if (!range.is_array() || range.size() != 2) throw JsonDecodingError("silence: not a range");
    return {json::asNumber(range[0], "start"), json::asNumber(range[1], "end")};
}

}  // namespace tamarindle
