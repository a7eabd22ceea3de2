#include "entry/client/EngineClient.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "core/ConversionFailure.h"
#include "core/ItemIdentity.h"
#include "core/SourceStamps.h"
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
    const WorkerCall call{request, workKindOf({source}), {source.path()}, cancellation, progressEvents(progress)};
    // A worker stopped from outside is no fault of the file's: it is tried
    // once more before the stop is reported.
    WorkerCallEnd end;
    try {
        return worker::resultOf(workers_->call(call, &end));
    } catch (...) {
        if (!end.stoppedFromOutside) throw;
    }
    return worker::resultOf(workers_->call(call));
}

namespace {

// A commit a batch's worker announced before it claimed the name.
struct Announced {
    FileUrl output;
    ItemIdentity item;
    std::vector<std::string> notices;
};

}  // namespace

ToolResult EngineClient::convertAll(const std::vector<FileUrl>& sources, FileFormat target,
                                    const ConversionSettings& settings,
                                    const std::optional<FileUrl>& destinationFolder,
                                    const std::shared_ptr<ProcessCancellation>& cancellation,
                                    const ProgressScope::Handler& progress) const {
    if (sources.size() == 1) return convert(sources.front(), target, settings, destinationFolder, cancellation, progress);
    const SourceStamps stamps(pathsOf(sources));
    const auto count = static_cast<double>(sources.size());
    ToolResult total;
    // The files a worker had in its hands when it ended: tried alone, once.
    std::vector<std::size_t> alone;
    std::vector<std::size_t> left(sources.size());
    for (std::size_t index = 0; index < left.size(); ++index) left[index] = index;

    while (left.size() > 1) {
        std::vector<FileUrl> batch;
        for (const std::size_t index : left) batch.push_back(sources[index]);
        const Json request{{"call", "convertAll"},
                           {"sources", worker::urls(batch)},
                           {"target", std::string(target.rawValue())},
                           {"settings", settings.toJson()},
                           {"destination", worker::optionalUrl(destinationFolder)},
                           {"helpers", worker::optionalPath(helperFolder_)}};
        // Of the whole: what went before this batch, and its share.
        const double before = count - static_cast<double>(left.size() + alone.size());
        std::map<std::size_t, Announced> announced;
        const auto events = [&](const Json& event) {
            const std::string name = json::requiredText(event, "event");
            if (name == "progress" && progress)
                progress((before + json::requiredNumber(event, "value") * static_cast<double>(batch.size())) / count);
            if (name != "committing") return;
            const auto index = static_cast<std::size_t>(json::requiredInteger(event, "index"));
            if (index >= batch.size()) throw JsonDecodingError("committing: no such source");
            announced.insert_or_assign(
                index, Announced{worker::urlOf(json::required(event, "output"), "output"),
                                 {static_cast<dev_t>(json::requiredInteger(event, "device")),
                                  static_cast<ino_t>(json::requiredInteger(event, "inode"))},
                                 worker::textsOf(json::required(event, "notices"), "notices")});
        };
        const WorkerCall call{request, workKindOf(batch), stamps.only(left), cancellation, events};
        WorkerCallEnd end;
        try {
            const ToolResult result = worker::resultOf(workers_->call(call, &end));
            total.outputs.insert(total.outputs.end(), result.outputs.begin(), result.outputs.end());
            total.notices.insert(total.notices.end(), result.notices.begin(), result.notices.end());
            total.failures.insert(total.failures.end(), result.failures.begin(), result.failures.end());
            left.clear();
            break;
        } catch (...) {
            if (!end.ended) throw;
        }

        // The worker ended halfway. What it committed is found where it said
        // it would put it, not made again; the files it was converting go
        // alone; the rest go on as a batch in a new worker.
        std::set<std::size_t> settled;
        for (const auto& [index, commit] : announced) {
            if (commit.output.path().parent_path() != (destinationFolder ? destinationFolder->path()
                                                                          : batch[index].path().parent_path()))
                continue;
            if (identityOf(commit.output.path()) != commit.item) continue;
            total.outputs.push_back(commit.output);
            total.notices.insert(total.notices.end(), commit.notices.begin(), commit.notices.end());
            settled.insert(index);
        }
        std::set<std::size_t> started;
        for (const worker::BatchNote& note : end.notes) {
            if (note.index >= batch.size()) continue;
            if (note.started) started.insert(note.index);
            else started.erase(note.index);
        }
        std::vector<std::size_t> next;
        for (std::size_t index = 0; index < batch.size(); ++index) {
            if (settled.contains(index)) continue;
            if (started.contains(index)) alone.push_back(left[index]);
            else next.push_back(left[index]);
        }
        // A worker that ended before it told of any file tells nothing of
        // which one ended it: each goes alone, so that one fails by itself.
        if (next.size() == left.size()) {
            alone.insert(alone.end(), next.begin(), next.end());
            next.clear();
        }
        left = std::move(next);
    }
    alone.insert(alone.end(), left.begin(), left.end());
    if (alone.empty()) return total;

    std::sort(alone.begin(), alone.end());
    std::vector<FileUrl> lone;
    for (const std::size_t index : alone) lone.push_back(sources[index]);
    const double before = count - static_cast<double>(alone.size());
    const ToolResult rest = oneByOne(
        lone,
        [&](double fraction) {
            if (progress) progress((before + fraction * static_cast<double>(alone.size())) / count);
        },
        cancellation, [&](std::size_t at, const ProgressScope::Handler& share) {
            if (stamps.changed(alone[at])) throw ConversionFailure::changedSource();
            return convert(lone[at], target, settings, destinationFolder, cancellation, share);
        });
    total.outputs.insert(total.outputs.end(), rest.outputs.begin(), rest.outputs.end());
    total.notices.insert(total.notices.end(), rest.notices.begin(), rest.notices.end());
    total.failures.insert(total.failures.end(), rest.failures.begin(), rest.failures.end());
    return total;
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
