/*
 * Turns conversions, tools, downloads, previews and editor work into JSON requests for a worker,
 * and checks the answers before the caller gets them. Most calls go through answerOf(), which
 * pairs a request with the reader of its answer; timeline() takes its pictures from events
 * instead. Calls that commit outputs carry a StagedOutputs, which the readers consult and which
 * still tells what was placed when a worker ends early. convertAll() relies on that to carry on
 * after such an end, and leaves files to be tried alone to convert(). Editor calls also carry the
 * client's pin.
 */
#include "entry/client/EngineClient.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <utility>

#include "core/ConversionFailure.h"
#include "core/FileFormat.h"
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
    // Without a destination, each parent folder is listed once, in the order first met: /a/1.png,
    // /b/2.png and /a/3.png give /a and /b.
    if (destination) return {destination->path()};
    std::vector<fs::path> folders;
    for (const FileUrl& file : files)
        if (std::find(folders.begin(), folders.end(), file.path().parent_path()) == folders.end())
            folders.push_back(file.path().parent_path());
    return folders;
}

// Passes the worker's progress events on to the handler.
std::function<void(const worker::WorkerMessage&)> progressEvents(const ProgressScope::Handler& progress) {
    // The handler is copied into the closure, so the caller's may go away. Events other than
    // progress are passed over, and an empty handler is not called.
    return [progress](const worker::WorkerMessage& event) {
        if (const auto* step = std::get_if<worker::ProgressEvent>(&event.body); step && progress) progress(step->value);
    };
}

// The call's answer, as `read` reads it.
template <class Read>
auto answerOf(EngineWorkers& workers, WorkerCall call, Read read, WorkerCallEnd* end = nullptr) {
    // The value's type is whatever `read` returns, and the optional spares it a default
    // constructor. The reader writes into this local while workers.call() runs, so that call must
    // have read an answer by the time it returns normally; otherwise there is nothing to move out
    // below.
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
    // The folders are copied, but `staged` is held by reference: it must be the object the same
    // call fills, and must outlive the closure.
    return [folders, &staged, holding](CborReader& in) {
        ToolResult result = worker::readResult(in);
        for (const FileUrl& output : result.outputs) {
            // The path is tested first, then the record: an output inside a right folder is still
            // refused unless this call placed it and it is still there, so a file that was there
            // before cannot pass as a result.
            if (!worker::liesInside(output.path(), folders)) CborReader::fail("result", "an output outside its folders");
            if (!staged.holds(output.path())) CborReader::fail("result", "an output it did not stage");
        }
        // With no outputs, one failure is empty for `output` but enough for `outputOrFailure`. For
        // `anything`, a failure, a code or a notice is enough by itself, so a QR read without
        // outputs passes while a wholly blank result does not.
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
    // The same two tests as for a result's outputs, for an answer that is a single file; `staged`
    // is again held by reference.
    return [folder, &staged](CborReader& in) {
        FileUrl file = worker::readUrl(in, "saved");
        if (!worker::liesInside(file.path(), {folder})) CborReader::fail("saved", "outside its folder");
        if (!staged.holds(file.path())) CborReader::fail("saved", "a file it did not stage");
        return file;
    };
}

// Adds the files the work may read beyond its own, when there are any.
void addReferences(Json& request, const std::vector<fs::path>& references) {
    // With no references the key is left out of the request altogether, not sent as an empty list.
    if (!references.empty()) request["references"] = worker::paths(references);
}

// The first output the program placed in the call that is still there.
std::optional<fs::path> stillPlaced(const StagedOutputs& staged) {
    // A record alone is not enough: the item may have been moved or replaced since it was placed,
    // so each is looked at again, in the order recorded.
    for (const StagedOutputs::Placed& placed : staged.placed())
        if (staged.holds(placed.path)) return placed.path;
    return std::nullopt;
}

// The box of a picture asked for, as the program may ask for it.
std::pair<double, double> pictureBox(double width, double height) {
    // Both sides go through the finite-number check before the box is fitted, so the arithmetic
    // there does not start from a NaN or an infinity.
    return EnginePicture::fittedBox(json::finiteNumber(width, "width").get<double>(),
                                    json::finiteNumber(height, "height").get<double>());
}

}  // namespace

// Asks a worker which other files the SVG documents among `files` name, and keeps those the later
// call may be allowed to read. It is a call of its own, made before the conversion or tool request
// is sent, with the same cancellation.
std::vector<fs::path> EngineClient::referencesOf(const std::vector<FileUrl>& files,
                                                 const std::shared_ptr<ProcessCancellation>& cancellation) const {
    std::vector<FileUrl> svgs;
    std::vector<fs::path> folders;
    for (const FileUrl& file : files) {
        if (FileFormat::fromUrl(file) != FileFormat::svg) continue;
        svgs.push_back(file);
        folders.push_back(file.path().parent_path());
    }
    // Files without an SVG among them cost no extra call.
    if (svgs.empty()) return {};
    const Json request{{"call", "references"}, {"files", worker::urls(svgs)}};
    std::vector<fs::path> named;
    // Only a ConversionFailure is taken as “no references”, and a cancelled one is thrown on, so
    // that a cancelled conversion does not go on to its main call. Other exceptions pass through.
    try {
        named = answerOf(*workers_, {request, workKindOf(svgs), pathsOf(svgs), cancellation, nullptr},
                         [](CborReader& in) {
                             std::vector<fs::path> paths;
                             // The list's length is read against a fixed upper limit before any
                             // path is, so the loop cannot run longer than that.
                             for (std::size_t count = in.list(worker::mostReferences, "references"); count > 0;
                                  --count)
                                 paths.push_back(worker::readPath(in, "references"));
                             return paths;
                         });
    } catch (const ConversionFailure& failure) {
        // The conversion itself meets what stopped the first look, and says
        // so.
        if (failure.isCancelled()) throw;
        return {};
    }
    // Regular files beside the documents (or below their folders) alone.
    std::vector<fs::path> references;
    // The worker's list is only a proposal. A path outside the documents' folders, one that cannot
    // be looked up and one that is a folder are dropped without an error, and the conversion goes
    // on with the rest.
    for (fs::path& path : named) {
        struct stat status {};
        if (worker::liesInside(path, folders) && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            references.push_back(std::move(path));
    }
    return references;
}

EngineClient::EngineClient(std::optional<fs::path> helperFolder)
    : EngineClient(std::move(helperFolder), EngineWorkers::shared()) {}

// The workers are kept as a pointer, not owned: they must outlive this client and its copies.
EngineClient::EngineClient(std::optional<fs::path> helperFolder, EngineWorkers& workers)
    : helperFolder_(std::move(helperFolder)), workers_(&workers) {}

// The copy has the same helper folder and workers and differs only in its pin, so this client's
// own calls are left as they were.
EngineClient EngineClient::forEditor() const {
    EngineClient editor = *this;
    editor.pin_ = workers_->pin();
    return editor;
}

void EngineClient::closeEditor() const {
    // A client that did not come from forEditor() may have no pin, and then there is nothing to
    // close.
    if (pin_) pin_->close();
}

// Takes the call by value and adds the pin last, so the editor methods can build their calls like
// any other.
WorkerCall EngineClient::editorCall(WorkerCall call) const {
    call.pin = pin_;
    return call;
}

// Converts one file, with at most two attempts. The first records how its worker ended, which
// decides between three ways on: return what was already placed, try again, or throw.
ToolResult EngineClient::convert(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                                 const std::optional<FileUrl>& destinationFolder,
                                 const std::shared_ptr<ProcessCancellation>& cancellation,
                                 const ProgressScope::Handler& progress) const {
    Json request{{"call", "convert"},
                 {"sources", worker::urls({source})},
                 {"target", std::string(target.rawValue())},
                 {"settings", settings.toJson()},
                 {"destination", worker::optionalUrl(destinationFolder)},
                 {"helpers", worker::optionalPath(helperFolder_)}};
    addReferences(request, referencesOf({source}, cancellation));
    const auto folders = outputFoldersOf({source}, destinationFolder);
    // One record serves both attempts, so the reader of the second also accepts what was placed
    // during that attempt.
    StagedOutputs staged;
    const WorkerCall call{request,  workKindOf({source}), {source.path()}, cancellation, progressEvents(progress),
                          folders,  {},                   worker::maximumResultMessageBytes, &staged};
    // A worker stopped from outside is no fault of the file's: it is tried
    // once more before the stop is reported.
    WorkerCallEnd end;
    // If the worker ended after its output was placed, that output is returned without notices,
    // since the answer that held them never came. If nothing placed is left and the worker was
    // stopped from outside, control falls through to the second attempt. Other failures, such as a
    // file that cannot be converted, are thrown at once.
    try {
        return answerOf(*workers_, call, resultIn(folders, staged, Holding::output), &end);
    } catch (...) {
        // Placed before the worker ended: the file is converted, whatever
        // the worker could not say after, and is not converted twice.
        if (end.ended)
            if (const auto placed = stillPlaced(staged)) return ToolResult{{FileUrl(*placed)}, {}, {}, {}};
        if (!end.stoppedFromOutside) throw;
    }
    // No end is asked for here: whatever stops the second attempt goes straight to the caller.
    return answerOf(*workers_, call, resultIn(folders, staged, Holding::output));
}

// Converts many files in batches, each batch one worker call. When a worker ends early, its files
// are sorted into done, to be tried alone, and to go on in the next batch. An empty list makes no
// call and gives an empty result.
ToolResult EngineClient::convertAll(const std::vector<FileUrl>& sources, FileFormat target,
                                    const ConversionSettings& settings,
                                    const std::optional<FileUrl>& destinationFolder,
                                    const std::shared_ptr<ProcessCancellation>& cancellation,
                                    const ProgressScope::Handler& progress) const {
    if (sources.size() == 1) return convert(sources.front(), target, settings, destinationFolder, cancellation, progress);
    // Taken before any work, because a file may wait through several batches; one changed
    // meanwhile can then be told from the file the caller asked for.
    const SourceStamps stamps(pathsOf(sources));
    const auto count = static_cast<double>(sources.size());
    ToolResult total;
    // The files a worker had in its hands when it ended: tried alone, once.
    std::vector<std::size_t> alone;
    // `left` and `alone` hold positions in `sources`, while placed items and notes count within
    // the current batch; left[index] leads from the second to the first.
    std::vector<std::size_t> left(sources.size());
    for (std::size_t index = 0; index < left.size(); ++index) left[index] = index;

    // Each round that does not finish makes `left` shorter: a file is settled or set apart, or
    // else all are set apart at once. The loop therefore ends, with at most one file left over.
    while (left.size() > 1) {
        std::vector<FileUrl> batch;
        for (const std::size_t index : left) batch.push_back(sources[index]);
        Json request{{"call", "convertAll"},
                     {"sources", worker::urls(batch)},
                     {"target", std::string(target.rawValue())},
                     {"settings", settings.toJson()},
                     {"destination", worker::optionalUrl(destinationFolder)},
                     {"helpers", worker::optionalPath(helperFolder_)}};
        addReferences(request, referencesOf(batch, cancellation));
        // Of the whole: what went before this batch, and its share.
        const double before = count - static_cast<double>(left.size() + alone.size());
        // With 10 sources, 1 set apart and 6 left, 3 are settled, so `before` is 10 - 7 = 3; a
        // batch half done then reports (3 + 0.5 * 6) / 10 = 0.6. Files set apart are not counted
        // as done until their own turn.
        const auto events = [&](const worker::WorkerMessage& event) {
            if (const auto* step = std::get_if<worker::ProgressEvent>(&event.body); step && progress)
                progress((before + step->value * static_cast<double>(batch.size())) / count);
        };
        const auto folders = outputFoldersOf(batch, destinationFolder);
        StagedOutputs staged;
        const WorkerCall call{request, workKindOf(batch), stamps.only(left), cancellation, events,
                              folders, {},                worker::maximumResultMessageBytes, &staged};
        WorkerCallEnd end;
        try {
            // A file that cannot be converted comes back inside the result as a failure, so the
            // others keep their outputs; only trouble with the call as a whole throws.
            const ToolResult result = answerOf(*workers_, call, resultIn(folders, staged, Holding::outputOrFailure), &end);
            total.outputs.insert(total.outputs.end(), result.outputs.begin(), result.outputs.end());
            total.notices.insert(total.notices.end(), result.notices.begin(), result.notices.end());
            total.failures.insert(total.failures.end(), result.failures.begin(), result.failures.end());
            left.clear();
            break;
        } catch (...) {
            // With the worker still running, the error belongs to the call itself, a cancellation
            // for one, and splitting the batch would not help.
            if (!end.ended) throw;
        }

        // The worker ended halfway. What the program placed for it stays and
        // is not made again; the files it was converting go alone; the rest
        // go on as a batch in a new worker.
        std::set<std::size_t> settled;
        for (const StagedOutputs::Placed& placed : staged.placed()) {
            // Items without an index, or with one beyond the batch, cannot be matched to a source.
            // A second item for a settled file is passed over, so each source adds one output
            // here.
            if (!placed.index || *placed.index >= batch.size() || settled.contains(*placed.index)) continue;
            // Only what is still the item placed.
            if (!staged.holds(placed.path)) continue;
            total.outputs.emplace_back(placed.path);
            total.notices.insert(total.notices.end(), placed.notices.begin(), placed.notices.end());
            settled.insert(*placed.index);
        }
        // The notes are replayed in order: start 0, finish 0, start 1 leaves only 1. A file that
        // finished without a placed output is in neither set, so it joins the next batch and is
        // tried again.
        std::set<std::size_t> started;
        for (const worker::BatchNote& note : end.notes) {
            if (note.index >= batch.size()) continue;
            if (note.started) started.insert(note.index);
            else started.erase(note.index);
        }
        // With `left` holding 2, 4, 5, 7, position 0 settled and position 1 started, source 4 goes
        // to `alone` and sources 5 and 7 make the next batch.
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
    // A single file left over needs no batch and joins those tried alone.
    alone.insert(alone.end(), left.begin(), left.end());
    if (alone.empty()) return total;

    // Files were set apart round by round; sorting puts them back in the caller's order before
    // they run.
    std::sort(alone.begin(), alone.end());
    std::vector<FileUrl> lone;
    for (const std::size_t index : alone) lone.push_back(sources[index]);
    // The files not tried alone count as done: with 10 sources and 4 alone, half of this last part
    // reports (6 + 0.5 * 4) / 10 = 0.8.
    const double before = count - static_cast<double>(alone.size());
    const ToolResult rest = oneByOne(
        lone,
        [&](double fraction) {
            if (progress) progress((before + fraction * static_cast<double>(alone.size())) / count);
        },
        cancellation, [&](std::size_t at, const ProgressScope::Handler& share) {
            // Tested just before each file's turn, as the worker calls before it may have taken
            // long. `at` counts within `lone`, so alone[at] finds the stamp taken at the start.
            // convert() then brings its own second attempt.
            if (stamps.changed(alone[at])) throw ConversionFailure::changedSource();
            return convert(lone[at], target, settings, destinationFolder, cancellation, share);
        });
    total.outputs.insert(total.outputs.end(), rest.outputs.begin(), rest.outputs.end());
    total.notices.insert(total.notices.end(), rest.notices.begin(), rest.notices.end());
    total.failures.insert(total.failures.end(), rest.failures.begin(), rest.failures.end());
    return total;
}

// Runs a tool over all its files in one call. Unlike convert(), it neither tries again nor returns
// what was placed before a worker ended: such an end is thrown, even if outputs are already in
// their folders.
ToolResult EngineClient::runTool(ToolKind tool, const std::vector<FileUrl>& files, const ToolOptions& options,
                                 const std::optional<FileUrl>& destinationFolder,
                                 const std::shared_ptr<ProcessCancellation>& cancellation,
                                 const ProgressScope::Handler& progress) const {
    Json request{{"call", "tool"},
                 {"tool", std::string(tool.rawValue())},
                 {"files", worker::urls(files)},
                 {"options", options.toJson()},
                 {"destination", worker::optionalUrl(destinationFolder)},
                 {"helpers", worker::optionalPath(helperFolder_)}};
    addReferences(request, referencesOf(files, cancellation));
    const auto folders = outputFoldersOf(files, destinationFolder);
    StagedOutputs staged;
    return answerOf(*workers_,
                    {request, workKindOf(files), pathsOf(files), cancellation, progressEvents(progress), folders, {},
                     worker::maximumResultMessageBytes, &staged},
                    resultIn(folders, staged, Holding::anything));
}

// Has no source files to name, so the call's file list is empty and the request's folder is the
// one place a saved file is accepted from. It is not tried again when the worker ends.
FileUrl EngineClient::download(const DownloadRequest& request,
                               const std::shared_ptr<ProcessCancellation>& cancellation,
                               const ProgressScope::Handler& progress) const {
    const Json call{{"call", "download"}, {"request", request.toJson()}, {"helpers", worker::optionalPath(helperFolder_)}};
    const fs::path folder = request.folder.path();
    StagedOutputs staged;
    WorkerCallEnd end;
    try {
        return answerOf(*workers_,
                        {call, WorkKind::media, {}, cancellation, progressEvents(progress), {folder}, {},
                         worker::maximumResultMessageBytes, &staged},
                        savedIn(folder, staged), &end);
    } catch (...) {
        // Saved before the worker ended: the download is done.
        if (end.ended)
            if (const auto placed = stillPlaced(staged)) return FileUrl(*placed);
        throw;
    }
}

// The box is fitted here, before the request is built, so the worker is asked for the fitted size
// and not for the caller's. No output folder goes with the call, as the picture comes back in the
// answer.
EnginePicture EngineClient::thumbnail(const FileUrl& file, double width, double height,
                                      const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const auto [boxWidth, boxHeight] = pictureBox(width, height);
    const Json request{{"call", "thumbnail"}, {"file", worker::url(file)}, {"width", boxWidth}, {"height", boxHeight}};
    return answerOf(*workers_, {request, workKindOf({file}), {file.path()}, cancellation, nullptr},
                    worker::readPicture);
}

// Works as thumbnail() does, but the work kind is fixed to PDF whatever the file's name says. The
// page number is passed on unchanged.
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
    // The input's folder goes with the call as its working folder, and a playback file in the
    // answer must lie inside it, so the editor is not led to play a file from elsewhere. A result
    // without a playback file is accepted.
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
    // The callback is held by reference and called without a test, so it must not be empty and
    // must live until the call returns. Pictures reach it one by one as their events arrive, and
    // those already handed over stay with the caller if the call fails later.
    const auto events = [&thumbnail](const worker::WorkerMessage& event) {
        if (const auto* picture = std::get_if<worker::ThumbnailEvent>(&event.body))
            thumbnail(picture->index, picture->png);
    };
    workers_->call(editorCall({request, WorkKind::media, {input.source.path()}, cancellation, events, {input.folder}}));
}

// Gives the PNG bytes of the frame at `time`. The time passes the finite-number check while the
// request is built, before any worker is asked.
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

// The work kind is fixed to images, and neither a helper folder nor a working folder goes with the
// request.
std::string EngineClient::coverPreview(const FileUrl& file,
                                       const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const Json request{{"call", "coverPreview"}, {"file", worker::url(file)}};
    return answerOf(*workers_, editorCall({request, WorkKind::images, {file.path()}, cancellation, nullptr}),
                    [](CborReader& in) { return worker::readPng(in, "picture"); });
}

// The range found comes back in the answer itself; the input's folder goes along as the call's
// working folder.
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
