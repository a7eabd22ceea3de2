#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/FileUrl.h"
#include "core/JsonCoding.h"
#include "core/MediaDetails.h"
#include "core/ToolResult.h"
#include "entry/EditorPreviewWork.h"
#include "entry/protocol/CborReader.h"
#include "entry/protocol/EnginePicture.h"

// How the values that cross between the program and an engine worker are
// written into the messages of a WorkerChannel. Paths and byte strings are
// CBOR byte strings, kept byte for byte.
//
// The worker reads the program's requests as JSON values (the functions
// named ...Of below), throwing JsonDecodingError for one it cannot read. The
// program reads what a worker sends as it would read a hostile file's
// bytes: each message's shape has its own reader (read...), which takes
// only the keys of that shape, each once, with sizes, numbers and lengths in
// range, and throws WorkerProtocolError for anything else.
namespace tamarindle::worker {

Json bytes(const std::string& value);
std::string bytesOf(const Json& value, const char* what);

Json path(const std::filesystem::path& value);
std::filesystem::path pathOf(const Json& value, const char* what);
Json paths(const std::vector<std::filesystem::path>& values);
std::vector<std::filesystem::path> pathsOf(const Json& value, const char* what);
Json optionalPath(const std::optional<std::filesystem::path>& value);
std::optional<std::filesystem::path> optionalPathOf(const Json& object, const char* key);

// Pairs of a destination and the staging folder the program made in it for
// a request.
using StagingFolders = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;
Json stagingFolders(const StagingFolders& values);
StagingFolders stagingFoldersOf(const Json& value, const char* what);

Json url(const FileUrl& value);
FileUrl urlOf(const Json& value, const char* what);
Json urls(const std::vector<FileUrl>& values);
std::vector<FileUrl> urlsOf(const Json& value, const char* what);
Json optionalUrl(const std::optional<FileUrl>& value);
std::optional<FileUrl> optionalUrlOf(const Json& object, const char* key);

Json texts(const std::vector<std::string>& values);
std::vector<std::string> textsOf(const Json& value, const char* what);

// The failure as it was made: kind, message, suggestion and details.
Json failure(const ConversionFailure& value);

Json result(const ToolResult& value);

Json details(const MediaDetails& value);

Json picture(const EnginePicture& value);

Json loadResult(const EditorLoadResult& value);
Json previewInput(const EditorPreviewInput& value);
EditorPreviewInput previewInputOf(const Json& value);
Json timelineInput(const EditorTimelineInput& value);
EditorTimelineInput timelineInputOf(const Json& value);
Json silenceInput(const EditorSilenceInput& value);
EditorSilenceInput silenceInputOf(const Json& value);

// What the program reads of a worker.

// Longest texts (a failure's details hold the end of a helper's log) and
// paths the program takes.
constexpr std::size_t maximumTextBytes = 1u << 20;
constexpr std::size_t maximumPathBytes = 4096;
// The longest message a worker may send: a picture at its largest, with
// room for its envelope. Every other answer is far smaller.
constexpr std::size_t maximumMessageBytes = EnginePicture::maximumBytes + (1u << 20);
// The longest message of a call whose answer is a result (a conversion, a
// tool, a download): room for the outputs, notices and failures of a batch
// of thousands of files.
constexpr std::size_t maximumResultMessageBytes = 16u << 20;

// The most files one request's SVGs may name for the program to let their
// conversion read.
constexpr std::size_t mostReferences = 1000;

ConversionFailure readFailure(CborReader& in);
ToolResult readResult(CborReader& in);
MediaDetails readDetails(CborReader& in);
// Sizes checked against the bytes given, without overflow, and against the
// largest picture the program asks for.
EnginePicture readPicture(CborReader& in);
EditorLoadResult readLoadResult(CborReader& in);
// An absolute path without NUL bytes.
std::filesystem::path readPath(CborReader& in, const char* what);
FileUrl readUrl(CborReader& in, const char* what);
std::string readPng(CborReader& in, const char* what);
EditorSoundRange readSoundRange(CborReader& in);

// The messages a worker sends while it works, and its answer.
struct ProgressEvent {
    double value = 0;
};
// A staging folder it made (see StagingFolders for which it may make).
struct StagingEvent {
    std::filesystem::path folder;
};
// An item staged for commit in a staging folder the program made, to be
// placed in that folder's destination under the first free name made of
// the stem, the tag and the extension; a batch's says its source's index
// and notices, which the program keeps for the file should the worker end.
struct StagedItem {
    std::filesystem::path staged;
    std::filesystem::path folder;
    std::string stem;
    std::string tag;
    std::string extension;
    std::optional<std::size_t> index;
    std::vector<std::string> notices;
};
// A run of items staged for commit (at most mostStagedItems): the worker
// waits for the program's placed() answer before it goes on.
struct StagedEvent {
    std::vector<StagedItem> items;
};
constexpr std::size_t mostStagedItems = 1024;
// The program's answer to a StagedEvent: each item's path, or the failure
// its placement met, in order.
Json placed(const std::vector<std::optional<std::filesystem::path>>& paths,
            const std::vector<std::optional<ConversionFailure>>& failures);
// A StagedEvent's item as the worker sends it.
Json stagedItem(const StagedItem& value);
// The failure as the program sent it back (kind, message, suggestion and
// details).
ConversionFailure failureOf(const Json& value);
// A timeline's thumbnail, a PNG.
struct ThumbnailEvent {
    int index = 0;
    std::string png;
};
// A library it could not load, before it ends.
struct LibraryEvent {
    std::string name;
    std::string detail;
};
// The answer: the value, whose shape the call knows, still unread (its
// bytes lie in the message).
struct ResultAnswer {
    std::span<const std::uint8_t> value;
};
struct FailureAnswer {
    ConversionFailure failure;
    bool outOfMemory = false;
};

struct WorkerMessage {
    std::variant<ProgressEvent, StagingEvent, StagedEvent, ThumbnailEvent, LibraryEvent, ResultAnswer,
                 FailureAnswer>
        body;
    // Any message may carry the staging folders removed since the last one
    // and the latest progress held back.
    std::vector<std::filesystem::path> removed{};
    std::optional<double> progress{};
    // An answer says how large the worker's data segment is.
    std::optional<std::int64_t> dataBytes{};

    bool isAnswer() const {
        return std::holds_alternative<ResultAnswer>(body) || std::holds_alternative<FailureAnswer>(body);
    }
};

// The message whole: {"event": kind, ...} with "event" first. The message's
// bytes must outlive what it returns.
WorkerMessage readMessage(std::span<const std::uint8_t> bytes);

}  // namespace tamarindle::worker
