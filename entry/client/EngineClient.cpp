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
#include "entry/protocol/WorkerPaths.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> pathsOf(const std::vector<FileUrl>& files) {
    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (const FileUrl& file : files) paths.push_back(file.path());
    return paths;
}

// Where work writes its outputs: the destination, or else beside each of
// its files.
std::vector<fs::path> outputFoldersOf(const std::vector<FileUrl>& files, const std::optional<FileUrl>& destination) {
    if (destination) return {destination->path()};
    std::vector<fs::path> folders;
    for (const FileUrl& file : files)
        if (std::find(folders.begin(), folders.end(), file.path().parent_path()) == folders.end())
            folders.push_back(file.path().parent_path());
    return folders;
}

// Passes the worker's progress events on to the handler.
std::function<void(const worker::WorkerMessage&)> progressEvents(const ProgressScope::Handler& progress) {
    return [progress](const worker::WorkerMessage& event) {
        if (const auto* step = std::get_if<worker::ProgressEvent>(&event.body); step && progress) progress(step->value);
    };
}

// The call's answer, as `read` reads it.
template <class Read>
auto answerOf(EngineWorkers& workers, WorkerCall call, Read read, WorkerCallEnd* end = nullptr) {
    std::optional<decltype(read(std::declval<CborReader&>()))> value;
    call.readAnswer = [&](CborReader& in) { value = read(in); };
    workers.call(call, end);
    return std::move(*value);
}

// What a result must hold at the least.
enum class Holding {
    // An output: a single file's conversion.
    output,
    // An output or a failure: a batch, each of whose files gives one.
    outputOrFailure,
    // Anything: a tool, which may only read (a QR code) or tell (a notice).
    anything,
};

// A conversion's or tool's result, whose outputs are items the worker staged
// in the call and committed in the call's folders.
auto resultIn(const std::vector<fs::path>& folders, const StagedOutputs& staged, Holding holding) {
    return [folders, &staged, holding](CborReader& in) {
        ToolResult result = worker::readResult(in);
        for (const FileUrl& output : result.outputs) {
            if (!worker::liesInside(output.path(), folders)) CborReader::fail("result", "an output outside its folders");
            if (!staged.holds(output.path())) CborReader::fail("result", "an output it did not stage");
        }
        const bool empty = result.outputs.empty() &&
                           (holding != Holding::outputOrFailure || result.failures.empty()) &&
                           (holding != Holding::anything ||
                            (result.failures.empty() && result.qr.empty() && result.notices.empty()));
        if (empty) CborReader::fail("result", "no output");
        return result;
    };
}

// A file the work saved in the folder, one it staged in the call.
auto savedIn(const fs::path& folder, const StagedOutputs& staged) {
    return [folder, &staged](CborReader& in) {
        FileUrl file = worker::readUrl(in, "saved");
        if (!worker::liesInside(file.path(), {folder})) CborReader::fail("saved", "outside its folder");
        if (!staged.holds(file.path())) CborReader::fail("saved", "a file it did not stage");
        return file;
    };
}

// The box of a picture asked for, as the program may ask for it.
std::pair<double, double> pictureBox(double width, double height) {
    return EnginePicture::fittedBox(json::finiteNumber(width, "width").get<double>(),
                                    json::finiteNumber(height, "height").get<double>());
}

}  // namespace

EngineClient::EngineClient(std::optional<fs::path> helperFolder)
    : EngineClient(std::move(helperFolder), EngineWorkers::shared()) {}

EngineClient::EngineClient(std::optional<fs::path> helperFolder, EngineWorkers& workers)
    : helperFolder_(std::move(helperFolder)), workers_(&workers) {}

EngineClient EngineClient::forEditor() const {
    EngineClient editor = *this;
    editor.pin_ = workers_->pin();
    return editor;
}

void EngineClient::closeEditor() const {
    if (pin_) pin_->close();
}

WorkerCall EngineClient::editorCall(WorkerCall call) const {
    call.pin = pin_;
    return call;
}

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
    const auto folders = outputFoldersOf({source}, destinationFolder);
    StagedOutputs staged;
    const WorkerCall call{request,  workKindOf({source}), {source.path()}, cancellation, progressEvents(progress),
                          folders,  {},                   worker::maximumResultMessageBytes, &staged};
    // A worker stopped from outside is no fault of the file's: it is tried
    // once more before the stop is reported.
    WorkerCallEnd end;
    try {
        return answerOf(*workers_, call, resultIn(folders, staged, Holding::output), &end);
    } catch (...) {
        if (!end.stoppedFromOutside) throw;
    }
    return answerOf(*workers_, call, resultIn(folders, staged, Holding::output));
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
        const auto events = [&](const worker::WorkerMessage& event) {
            if (const auto* step = std::get_if<worker::ProgressEvent>(&event.body); step && progress)
                progress((before + step->value * static_cast<double>(batch.size())) / count);
            const auto* commit = std::get_if<worker::CommittingEvent>(&event.body);
            if (!commit) return;
            if (commit->index >= batch.size()) throw WorkerProtocolError("committing: no such source");
            announced.insert_or_assign(
                commit->index,
                Announced{commit->output,
                          {static_cast<dev_t>(commit->device), static_cast<ino_t>(commit->inode)},
                          commit->notices});
        };
        const auto folders = outputFoldersOf(batch, destinationFolder);
        StagedOutputs staged;
        const WorkerCall call{request, workKindOf(batch), stamps.only(left), cancellation, events,
                              folders, {},                worker::maximumResultMessageBytes, &staged};
        WorkerCallEnd end;
        try {
            const ToolResult result = answerOf(*workers_, call, resultIn(folders, staged, Holding::outputOrFailure), &end);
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
            // Only what it staged in the call and committed under that name.
            if (!staged.holds(commit.output.path()) || identityOf(commit.output.path()) != commit.item) continue;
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
    const auto folders = outputFoldersOf(files, destinationFolder);
    StagedOutputs staged;
    return answerOf(*workers_,
                    {request, workKindOf(files), pathsOf(files), cancellation, progressEvents(progress), folders, {},
                     worker::maximumResultMessageBytes, &staged},
                    resultIn(folders, staged, Holding::anything));
}

FileUrl EngineClient::download(const DownloadRequest& request,
                               const std::shared_ptr<ProcessCancellation>& cancellation,
                               const ProgressScope::Handler& progress) const {
    const Json call{{"call", "download"}, {"request", request.toJson()}, {"helpers", worker::optionalPath(helperFolder_)}};
    const fs::path folder = request.folder.path();
    StagedOutputs staged;
    return answerOf(*workers_,
                    {call, WorkKind::media, {}, cancellation, progressEvents(progress), {folder}, {},
                     worker::maximumResultMessageBytes, &staged},
                    savedIn(folder, staged));
}

EnginePicture EngineClient::thumbnail(const FileUrl& file, double width, double height,
                                      const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const auto [boxWidth, boxHeight] = pictureBox(width, height);
    const Json request{{"call", "thumbnail"}, {"file", worker::url(file)}, {"width", boxWidth}, {"height", boxHeight}};
    return answerOf(*workers_, {request, workKindOf({file}), {file.path()}, cancellation, nullptr},
                    worker::readPicture);
}

EnginePicture EngineClient::pdfPage(const FileUrl& file, int page, double width, double height,
                                    const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const auto [boxWidth, boxHeight] = pictureBox(width, height);
    const Json request{
        {"call", "pdfPage"}, {"file", worker::url(file)}, {"page", page}, {"width", boxWidth}, {"height", boxHeight}};
    return answerOf(*workers_, {request, WorkKind::pdf, {file.path()}, cancellation, nullptr}, worker::readPicture);
}

EditorLoadResult EngineClient::editorPreviews(const EditorPreviewInput& input,
                                              const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const Json request{{"call", "editorPreviews"},
                       {"input", worker::previewInput(input)},
                       {"helpers", worker::optionalPath(helperFolder_)}};
    return answerOf(*workers_,
                    editorCall({request, workKindOf(input.files), pathsOf(input.files), cancellation, nullptr,
                                {input.folder}}),
                    [&](CborReader& in) {
                        EditorLoadResult result = worker::readLoadResult(in);
                        if (result.playbackFile && !worker::liesInside(result.playbackFile->path(), {input.folder}))
                            CborReader::fail("playbackFile", "outside its folder");
                        return result;
                    });
}

void EngineClient::timeline(const EditorTimelineInput& input, const std::shared_ptr<ProcessCancellation>& cancellation,
                            const std::function<void(int index, std::string png)>& thumbnail) const {
    const Json request{{"call", "timeline"},
                       {"input", worker::timelineInput(input)},
                       {"helpers", worker::optionalPath(helperFolder_)}};
    const auto events = [&thumbnail](const worker::WorkerMessage& event) {
        if (const auto* picture = std::get_if<worker::ThumbnailEvent>(&event.body))
            thumbnail(picture->index, picture->png);
    };
    workers_->call(editorCall({request, WorkKind::media, {input.source.path()}, cancellation, events, {input.folder}}));
}

std::string EngineClient::framePreview(const fs::path& folder, double time, const FileUrl& source,
                                       const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const Json request{{"call", "framePreview"},
                       {"folder", worker::path(folder)},
                       {"time", json::finiteNumber(time, "time")},
                       {"source", worker::url(source)},
                       {"helpers", worker::optionalPath(helperFolder_)}};
    return answerOf(*workers_, editorCall({request, WorkKind::media, {source.path()}, cancellation, nullptr, {folder}}),
                    [](CborReader& in) { return worker::readPng(in, "picture"); });
}

std::string EngineClient::coverPreview(const FileUrl& file,
                                       const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const Json request{{"call", "coverPreview"}, {"file", worker::url(file)}};
    return answerOf(*workers_, editorCall({request, WorkKind::images, {file.path()}, cancellation, nullptr}),
                    [](CborReader& in) { return worker::readPng(in, "picture"); });
}

EditorSoundRange EngineClient::detectSilence(const EditorSilenceInput& input,
                                             const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const Json request{{"call", "silence"},
                       {"input", worker::silenceInput(input)},
                       {"helpers", worker::optionalPath(helperFolder_)}};
    return answerOf(*workers_,
                    editorCall({request, WorkKind::media, {input.source.path()}, cancellation, nullptr, {input.folder}}),
                    worker::readSoundRange);
}

}  // namespace tamarindle
