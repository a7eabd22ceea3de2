#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/FileUrl.h"
#include "core/JsonCoding.h"
#include "core/MediaDetails.h"
#include "core/ToolResult.h"
#include "entry/EditorPreviewWork.h"
#include "entry/protocol/EnginePicture.h"

// How the values that cross between the program and an engine worker are
// written into the messages of a WorkerChannel. Paths and byte strings are
// CBOR byte strings, kept byte for byte; a value that cannot be read back
// throws JsonDecodingError (or the JSON library's own error), which the
// receiving side treats as a broken worker.
namespace tamarindle::worker {

Json bytes(const std::string& value);
std::string bytesOf(const Json& value, const char* what);

Json path(const std::filesystem::path& value);
std::filesystem::path pathOf(const Json& value, const char* what);
Json paths(const std::vector<std::filesystem::path>& values);
std::vector<std::filesystem::path> pathsOf(const Json& value, const char* what);
Json optionalPath(const std::optional<std::filesystem::path>& value);
std::optional<std::filesystem::path> optionalPathOf(const Json& object, const char* key);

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
ConversionFailure failureOf(const Json& value);

Json result(const ToolResult& value);
ToolResult resultOf(const Json& value);

Json details(const MediaDetails& value);
MediaDetails detailsOf(const Json& value);

Json picture(const EnginePicture& value);
EnginePicture pictureOf(const Json& value);

Json loadResult(const EditorLoadResult& value);
EditorLoadResult loadResultOf(const Json& value);
Json previewInput(const EditorPreviewInput& value);
EditorPreviewInput previewInputOf(const Json& value);
Json timelineInput(const EditorTimelineInput& value);
EditorTimelineInput timelineInputOf(const Json& value);
Json silenceInput(const EditorSilenceInput& value);
EditorSilenceInput silenceInputOf(const Json& value);

}  // namespace tamarindle::worker
