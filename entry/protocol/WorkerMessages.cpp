#include "entry/protocol/WorkerMessages.h"

#include <cstdint>
#include <limits>

namespace tamarindle::worker {

namespace fs = std::filesystem;

namespace {

const Json& array(const Json& value, const char* what) {
    if (!value.is_array()) throw JsonDecodingError(std::string(what) + " is not a list");
    return value;
}

std::optional<std::string> optionalText(const Json& object, const char* key) {
    const Json* value = json::optional(object, key);
    if (!value) return std::nullopt;
    return json::asText(*value, key);
}

void putOptional(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

}  // namespace

Json bytes(const std::string& value) { return Json::binary(std::vector<std::uint8_t>(value.begin(), value.end())); }

std::string bytesOf(const Json& value, const char* what) {
    if (!value.is_binary()) throw JsonDecodingError(std::string(what) + " is not a byte string");
    const auto& data = value.get_binary();
    return std::string(data.begin(), data.end());
}

Json path(const fs::path& value) { return bytes(value.native()); }

fs::path pathOf(const Json& value, const char* what) { return fs::path(bytesOf(value, what)); }

Json optionalPath(const std::optional<fs::path>& value) { return value ? path(*value) : Json(nullptr); }

std::optional<fs::path> optionalPathOf(const Json& object, const char* key) {
    const Json* value = json::optional(object, key);
    if (!value) return std::nullopt;
    return pathOf(*value, key);
}

Json url(const FileUrl& value) { return bytes(value.native()); }

FileUrl urlOf(const Json& value, const char* what) {
    try {
        return FileUrl(fs::path(bytesOf(value, what)));
    } catch (const std::invalid_argument& error) {
        throw JsonDecodingError(std::string(what) + ": " + error.what());
    }
}

Json urls(const std::vector<FileUrl>& values) {
    Json list = Json::array();
    for (const FileUrl& value : values) list.push_back(url(value));
    return list;
}

Json paths(const std::vector<fs::path>& values) {
    Json list = Json::array();
    for (const fs::path& value : values) list.push_back(path(value));
    return list;
}

std::vector<fs::path> pathsOf(const Json& value, const char* what) {
    std::vector<fs::path> values;
    for (const Json& item : array(value, what)) values.push_back(pathOf(item, what));
    return values;
}

std::vector<FileUrl> urlsOf(const Json& value, const char* what) {
    std::vector<FileUrl> values;
    for (const Json& item : array(value, what)) values.push_back(urlOf(item, what));
    return values;
}

Json optionalUrl(const std::optional<FileUrl>& value) { return value ? url(*value) : Json(nullptr); }

std::optional<FileUrl> optionalUrlOf(const Json& object, const char* key) {
    const Json* value = json::optional(object, key);
    if (!value) return std::nullopt;
    return urlOf(*value, key);
}

Json texts(const std::vector<std::string>& values) {
    Json list = Json::array();
    for (const std::string& value : values) list.push_back(value);
    return list;
}

std::vector<std::string> textsOf(const Json& value, const char* what) {
    std::vector<std::string> values;
    for (const Json& item : array(value, what)) values.push_back(json::asText(item, what));
    return values;
}

Json failure(const ConversionFailure& value) {
    Json object{{"kind", static_cast<int>(value.kind())}, {"message", value.message()}};
    if (value.kind() == ConversionFailure::Kind::failed) {
        putOptional(object, "suggestion", value.recoverySuggestion());
        putOptional(object, "details", value.details());
    }
    return object;
}

ConversionFailure failureOf(const Json& value) {
    json::requireObject(value, "failure");
    const std::string message = json::requiredText(value, "message");
    switch (static_cast<ConversionFailure::Kind>(json::requiredInteger(value, "kind"))) {
    case ConversionFailure::Kind::invalid: return ConversionFailure::invalid(message);
    case ConversionFailure::Kind::engine: return ConversionFailure::engine(message);
    case ConversionFailure::Kind::unavailable: return ConversionFailure::unavailable(message);
    case ConversionFailure::Kind::failed:
        return ConversionFailure::failed(message, optionalText(value, "suggestion"), optionalText(value, "details"));
    case ConversionFailure::Kind::changedSource: return ConversionFailure::changedSource();
    case ConversionFailure::Kind::cancelled: return ConversionFailure::cancelled();
    }
    throw JsonDecodingError("failure: unknown kind");
}

Json result(const ToolResult& value) {
    Json qr = Json::array();
    for (const QRResult& code : value.qr) qr.push_back(code.toJson());
    Json failures = Json::array();
    for (const ToolItemFailure& item : value.failures) {
        Json entry{{"source", url(item.source)}, {"message", item.message}};
        putOptional(entry, "details", item.details);
        putOptional(entry, "hint", item.hint);
        failures.push_back(std::move(entry));
    }
    return {{"outputs", urls(value.outputs)}, {"qr", std::move(qr)}, {"notices", texts(value.notices)},
            {"failures", std::move(failures)}};
}

ToolResult resultOf(const Json& value) {
    json::requireObject(value, "result");
    ToolResult result;
    result.outputs = urlsOf(json::required(value, "outputs"), "outputs");
    for (const Json& code : array(json::required(value, "qr"), "qr")) result.qr.push_back(QRResult::fromJson(code));
    result.notices = textsOf(json::required(value, "notices"), "notices");
    for (const Json& item : array(json::required(value, "failures"), "failures")) {
        json::requireObject(item, "failure");
        result.failures.push_back({urlOf(json::required(item, "source"), "source"), json::requiredText(item, "message"),
                                   optionalText(item, "details"), optionalText(item, "hint")});
    }
    return result;
}

Json details(const MediaDetails& value) {
    return {{"duration", json::finiteNumber(value.duration, "duration")},
            {"width", value.width},
            {"height", value.height},
            {"hasAudio", value.hasAudio},
            {"channels", value.channels},
            {"codec", value.codec},
            {"pixelFormat", value.pixelFormat},
            {"frameRate", json::finiteNumber(value.frameRate, "frameRate")},
            {"bitrate", value.bitrate},
            {"timeBaseNumerator", value.timeBaseNumerator},
            {"timeBaseDenominator", value.timeBaseDenominator},
            {"firstFrameTick", value.firstFrameTick},
            {"startMicroseconds", value.startMicroseconds}};
}

MediaDetails detailsOf(const Json& value) {
    json::requireObject(value, "media");
    MediaDetails details;
    details.duration = json::requiredNumber(value, "duration");
    details.width = json::requiredInteger(value, "width");
    details.height = json::requiredInteger(value, "height");
    details.hasAudio = json::requiredBoolean(value, "hasAudio");
    details.channels = json::requiredInteger(value, "channels");
    details.codec = json::requiredText(value, "codec");
    details.pixelFormat = json::requiredText(value, "pixelFormat");
    details.frameRate = json::requiredNumber(value, "frameRate");
    details.bitrate = json::requiredInteger(value, "bitrate");
    details.timeBaseNumerator = json::requiredInteger(value, "timeBaseNumerator");
    details.timeBaseDenominator = json::requiredInteger(value, "timeBaseDenominator");
    details.firstFrameTick = json::requiredInteger(value, "firstFrameTick");
    details.startMicroseconds = json::requiredInteger(value, "startMicroseconds");
    return details;
}

Json picture(const EnginePicture& value) {
    return {{"width", value.width},
            {"height", value.height},
            {"rowBytes", value.rowBytes},
            {"pixels", bytes(value.pixels)},
            {"pageCount", value.pageCount}};
}

EnginePicture pictureOf(const Json& value) {
    json::requireObject(value, "picture");
    EnginePicture picture;
    const auto side = [&](const char* key) {
        const std::int64_t length = json::requiredInteger(value, key);
        if (length < 0 || length > std::numeric_limits<std::uint32_t>::max())
            throw JsonDecodingError(std::string(key) + " is out of range");
        return static_cast<std::uint32_t>(length);
    };
    picture.width = side("width");
    picture.height = side("height");
    const std::int64_t rowBytes = json::requiredInteger(value, "rowBytes");
    picture.pixels = bytesOf(json::required(value, "pixels"), "pixels");
    picture.pageCount = static_cast<int>(json::requiredInteger(value, "pageCount"));
    // The program reads every row it is told of: they must all be there.
    if (rowBytes < 4 * static_cast<std::int64_t>(picture.width) ||
        static_cast<std::uint64_t>(rowBytes) * picture.height > picture.pixels.size())
        throw JsonDecodingError("picture: the pixels do not fill the rows");
    picture.rowBytes = static_cast<std::size_t>(rowBytes);
    return picture;
}

Json loadResult(const EditorLoadResult& value) {
    Json pictures = Json::array();
    for (const std::string& png : value.pictures) pictures.push_back(bytes(png));
    Json waveform = Json::array();
    for (const double peak : value.waveform) waveform.push_back(json::finiteNumber(peak, "waveform"));
    return {{"pictures", std::move(pictures)},
            {"media", value.media ? details(*value.media) : Json(nullptr)},
            {"waveform", std::move(waveform)},
            {"displayWidth", value.displayWidth},
            {"displayHeight", value.displayHeight},
            {"playbackFile", optionalUrl(value.playbackFile)}};
}

EditorLoadResult loadResultOf(const Json& value) {
    json::requireObject(value, "load");
    EditorLoadResult result;
    for (const Json& png : array(json::required(value, "pictures"), "pictures"))
        result.pictures.push_back(bytesOf(png, "picture"));
    if (const Json* media = json::optional(value, "media")) result.media = detailsOf(*media);
    for (const Json& peak : array(json::required(value, "waveform"), "waveform"))
        result.waveform.push_back(json::asNumber(peak, "waveform"));
    result.displayWidth = json::requiredInteger(value, "displayWidth");
    result.displayHeight = json::requiredInteger(value, "displayHeight");
    result.playbackFile = optionalUrlOf(value, "playbackFile");
    return result;
}

Json previewInput(const EditorPreviewInput& value) {
    Json codecs = nullptr;
    if (value.playerCodecs) {
        codecs = Json::array();
        for (const std::string& codec : *value.playerCodecs) codecs.push_back(codec);
    }
    return {{"files", urls(value.files)},
            {"first", url(value.first)},
            {"tool", std::string(value.tool.rawValue())},
            {"folder", path(value.folder)},
            {"playerCodecs", std::move(codecs)}};
}

EditorPreviewInput previewInputOf(const Json& value) {
    json::requireObject(value, "preview");
    const auto tool = ToolKind::fromRawValue(json::requiredText(value, "tool"));
    if (!tool) throw JsonDecodingError("preview: unknown tool");
    EditorPreviewInput input{urlsOf(json::required(value, "files"), "files"),
                             urlOf(json::required(value, "first"), "first"), *tool,
                             pathOf(json::required(value, "folder"), "folder")};
    if (const Json* codecs = json::optional(value, "playerCodecs")) {
        const auto list = textsOf(*codecs, "playerCodecs");
        input.playerCodecs = std::set<std::string>(list.begin(), list.end());
    }
    return input;
}

Json timelineInput(const EditorTimelineInput& value) {
    return {{"source", url(value.source)},
            {"duration", json::finiteNumber(value.duration, "duration")},
            {"folder", path(value.folder)}};
}

EditorTimelineInput timelineInputOf(const Json& value) {
    json::requireObject(value, "timeline");
    return {urlOf(json::required(value, "source"), "source"), json::requiredNumber(value, "duration"),
            pathOf(json::required(value, "folder"), "folder")};
}

Json silenceInput(const EditorSilenceInput& value) {
    return {{"source", url(value.source)},
            {"folder", path(value.folder)},
            {"start", json::finiteNumber(value.start, "start")},
            {"end", json::finiteNumber(value.end, "end")},
            {"threshold", json::finiteNumber(value.threshold, "threshold")}};
}

EditorSilenceInput silenceInputOf(const Json& value) {
    json::requireObject(value, "silence");
    return {urlOf(json::required(value, "source"), "source"), pathOf(json::required(value, "folder"), "folder"),
            json::requiredNumber(value, "start"), json::requiredNumber(value, "end"),
            json::requiredNumber(value, "threshold")};
}

}  // namespace tamarindle::worker
