/*
 * Works out from a request's JSON which paths and whether the network its work needs, and compares
 * two such sets. WorkerAccess::of() picks a branch by the request's "call" and fills reads, writes
 * and the flags; conversions, tools and downloads prefer the staging folders over their
 * destinations. covers() then sets a new request's needs against those a worker was confined to,
 * by comparing path names part by part. A request field that names a further path must be added in
 * of(), or the work will not be granted it.
 */
#include "entry/protocol/WorkerAccess.h"

#include <algorithm>
#include <exception>
#include <string>

#include "core/ToolOptions.h"
#include "entry/protocol/WorkerMessages.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

// Whether `path` is `folder` or lies beneath it, by their names.
bool beneath(const fs::path& path, const fs::path& folder) {
    // Normalising drops "." and resolves ".." by name alone, without asking the disk: /a/b/../c
    // becomes /a/c, which is not beneath /a/b.
    const fs::path normalPath = path.lexically_normal();
    const fs::path normalFolder = folder.lexically_normal();
    auto step = normalPath.begin();
    for (auto part = normalFolder.begin(); part != normalFolder.end(); ++part, ++step) {
        // A folder written with a trailing slash ends in an empty part: /a/b/ gives "/", "a", "b"
        // and "". Without this stop, /a/b itself would not count as beneath it.
        if (part->empty() && std::next(part) == normalFolder.end()) break;
        // Whole parts are compared, so /a/bc is not beneath /a/b, as a comparison of prefixes
        // would have it. A path that runs out first lies above the folder.
        if (step == normalPath.end() || *step != *part) return false;
    }
    return true;
}

bool beneathAny(const fs::path& path, const std::vector<fs::path>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) { return beneath(path, folder); });
}

// The staging folders the program made for the request, where it writes
// instead of its destinations; false when it names none.
bool addStaging(WorkerAccess& access, const Json& request) {
    const Json* staging = json::optional(request, "staging");
    if (!staging) return false;
    access.staging = worker::stagingFoldersOf(*staging, "staging");
    // Only the staging folder becomes writable, not the destination that contains it.
    for (const auto& [destination, folder] : access.staging) access.writes.push_back(folder);
    return true;
}

// The files a conversion or a tool reads, and where it writes: the staging
// folders named, else its destination, else beside each file.
void addFiles(WorkerAccess& access, const Json& request, const std::vector<FileUrl>& files) {
    for (const FileUrl& file : files) access.reads.push_back(file.path());
    // What the files name beside them that the program lets the work read.
    if (const Json* references = json::optional(request, "references"))
        for (fs::path& path : worker::pathsOf(*references, "references")) access.reads.push_back(std::move(path));
    // Staging settles the writes alone; the reads gathered above stay as they are.
    if (addStaging(access, request)) return;
    if (const auto destination = worker::optionalUrlOf(request, "destination")) {
        access.writes.push_back(destination->path());
        return;
    }
    // Skips a folder already covered: /a/1.mov, /a/2.mov and /a/sub/3.mov add /a once, while
    // /b/4.mov adds /b.
    for (const FileUrl& file : files)
        if (!beneathAny(file.path().parent_path(), access.writes)) access.writes.push_back(file.path().parent_path());
}

}  // namespace

WorkerAccess WorkerAccess::of(const Json& request) {
    WorkerAccess access;
    try {
        const std::string call = json::requiredText(request, "call");
        // Read for whatever call it is, ahead of the branches. A call that matches none of them
        // keeps just this read.
        if (const auto helpers = worker::optionalPathOf(request, "helpers")) {
            access.helpers = *helpers;
            access.reads.push_back(*helpers);
        }
        if (call == "convert" || call == "convertAll") {
            addFiles(access, request, worker::urlsOf(json::required(request, "sources"), "sources"));
        } else if (call == "tool") {
            addFiles(access, request, worker::urlsOf(json::required(request, "files"), "files"));
            // The cover is named inside the tool's options rather than among its files, so it
            // needs a read of its own.
            if (const auto cover = ToolOptions::fromJson(json::required(request, "options")).cover)
                access.reads.push_back(cover->path());
        } else if (call == "download") {
            access.network = true;
            const Json& download = json::required(request, "request");
            // With staging named, the download's own folder is not even looked at.
            if (addStaging(access, request)) return access;
            if (const auto folder = FileUrl::fromAbsoluteString(json::requiredText(download, "folder")))
                access.writes.push_back(folder->path());
        } else if (call == "references") {
            for (const FileUrl& file : worker::urlsOf(json::required(request, "files"), "files"))
                access.reads.push_back(file.path());
        } else if (call == "thumbnail") {
            access.reads.push_back(worker::urlOf(json::required(request, "file"), "file").path());
        } else if (call == "pdfPage" || call == "coverPreview") {
            access.resident = true;
            access.reads.push_back(worker::urlOf(json::required(request, "file"), "file").path());
        } else if (call == "editorPreviews") {
            access.resident = true;
            const EditorPreviewInput input = worker::previewInputOf(json::required(request, "input"));
            for (const FileUrl& file : input.files) access.reads.push_back(file.path());
            access.writes.push_back(input.folder);
        } else if (call == "timeline") {
            access.resident = true;
            const EditorTimelineInput input = worker::timelineInputOf(json::required(request, "input"));
            access.reads.push_back(input.source.path());
            access.writes.push_back(input.folder);
        } else if (call == "silence") {
            access.resident = true;
            const EditorSilenceInput input = worker::silenceInputOf(json::required(request, "input"));
            access.reads.push_back(input.source.path());
            access.writes.push_back(input.folder);
        } else if (call == "framePreview") {
            access.resident = true;
            access.reads.push_back(worker::urlOf(json::required(request, "source"), "source").path());
            access.writes.push_back(worker::pathOf(json::required(request, "folder"), "folder"));
        }
    } catch (const std::exception&) {
        // Gives back an empty access rather than the half-filled one, so paths gathered before the
        // failure grant nothing.
        return {};
    }
    return access;
}

bool WorkerAccess::covers(const WorkerAccess& call) const {
    // Only the network and the paths are compared. The helpers' folder counts through the reads,
    // where of() also puts it; resident and staging play no part.
    if (call.network && !network) return false;
    for (const fs::path& path : call.writes)
        if (!beneathAny(path, writes)) return false;
    // A folder that may be written may be read too: a worker with the workspace /tmp/e among its
    // writes can serve a preview of /tmp/e/part.mp4 though its reads do not list it.
    for (const fs::path& path : call.reads)
        if (!beneathAny(path, reads) && !beneathAny(path, writes)) return false;
    return true;
}

}  // namespace tamarindle
