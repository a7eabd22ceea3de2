/*
 * Translates between the program's types and the messages exchanged with an engine worker. Writers
 * build Json values. The readers whose names end in "Of" take Json that is already decoded and
 * throw JsonDecodingError; those that begin with "read" pull items straight from a CborReader
 * within stated bounds and throw WorkerProtocolError. The latter walk maps through Fields, and
 * must read a key's value before they ask for the next key. readMessage() takes the event first,
 * because it decides which keys may follow, and leaves a result's value undecoded. A key added to
 * a writer must also be added to a reader that uses Fields, which otherwise refuses the message.
 */
#include "entry/protocol/WorkerMessages.h"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <set>
#include <string_view>

namespace tamarindle::worker {

namespace fs = std::filesystem;

namespace {

// Hands back the same reference it was given, so a loop over the call walks the caller's value and
// not a copy.
const Json& array(const Json& value, const char* what) {
    if (!value.is_array()) throw JsonDecodingError(std::string(what) + " is not a list");
    return value;
}

// An absent value leaves its key out instead of writing null: the matching readers take these keys
// with readText(), which refuses a null.
void putOptional(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

}  // namespace

// Becomes a CBOR byte string rather than a text, so bytes that are not UTF-8 come through
// unchanged. The reader has to ask for bytes too: CborReader::text() refuses this form.
Json bytes(const std::string& value) { return Json::binary(std::vector<std::uint8_t>(value.begin(), value.end())); }

std::string bytesOf(const Json& value, const char* what) {
    if (!value.is_binary()) throw JsonDecodingError(std::string(what) + " is not a byte string");
    const auto& data = value.get_binary();
    return std::string(data.begin(), data.end());
}

Json path(const fs::path& value) { return bytes(value.native()); }

fs::path pathOf(const Json& value, const char* what) { return fs::path(bytesOf(value, what)); }

Json optionalPath(const std::optional<fs::path>& value) { return value ? path(*value) : Json(nullptr); }

// The key serves as the name in the error as well, so a value of the wrong type is reported by its
// field. A key that json::optional() does not find is no error.
std::optional<fs::path> optionalPathOf(const Json& object, const char* key) {
    const Json* value = json::optional(object, key);
    if (!value) return std::nullopt;
    return pathOf(*value, key);
}

Json url(const FileUrl& value) { return bytes(value.native()); }

// FileUrl reports a path it cannot take as std::invalid_argument. It is turned into the error the
// other decoders here throw, with the field's name in front, so a caller has one kind to catch.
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

// One item of the wrong type fails the whole list; no partial list is returned. The error names
// the list, not the position in it.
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

// The suggestion and the details are written for the kind `failed` alone, since failureOf() and
// readFailure() pass them on for no other kind. The kind travels as its enumerator's number, so
// renumbering the enum changes the message.
Json failure(const ConversionFailure& value) {
    Json object{{"kind", static_cast<int>(value.kind())}, {"message", value.message()}};
    if (value.kind() == ConversionFailure::Kind::failed) {
        putOptional(object, "suggestion", value.recoverySuggestion());
        putOptional(object, "details", value.details());
    }
    return object;
}

ConversionFailure failureOf(const Json& value) {
    const std::string message = json::requiredText(value, "message");
    const auto optionalText = [&](const char* key) -> std::optional<std::string> {
        // A suggestion or details of another type counts as absent and does not spoil the failure,
        // whose message and kind matter more.
        const Json* text = json::optional(value, key);
        return text && text->is_string() ? std::optional(text->get<std::string>()) : std::nullopt;
    };
    // The kinds changedSource and cancelled are rebuilt without the message that came. The default
    // takes `engine` and also a number that matches no case, so an unfamiliar kind still arrives
    // as a failure with its message.
    switch (static_cast<ConversionFailure::Kind>(json::requiredInteger(value, "kind"))) {
    case ConversionFailure::Kind::invalid: return ConversionFailure::invalid(message);
    case ConversionFailure::Kind::unavailable: return ConversionFailure::unavailable(message);
    case ConversionFailure::Kind::failed:
        return ConversionFailure::failed(message, optionalText("suggestion"), optionalText("details"));
    case ConversionFailure::Kind::changedSource: return ConversionFailure::changedSource();
    case ConversionFailure::Kind::cancelled: return ConversionFailure::cancelled();
    default: return ConversionFailure::engine(message);
    }
}

// Gives one outcome for each path, in the same order, so that the receiver can match them to its
// items by position. With paths {/a/x.mp4, none, none} and failures {none, cancelled}, the
// outcomes are the path, the cancelled failure and the general engine failure.
Json placed(const std::vector<std::optional<fs::path>>& paths,
            const std::vector<std::optional<ConversionFailure>>& failures) {
    Json outcomes = Json::array();
    for (std::size_t index = 0; index < paths.size(); ++index) {
        // A path wins over a failure at the same index. The failures may be fewer than the paths,
        // so the index is checked before it is used.
        if (paths[index]) outcomes.push_back({{"placed", path(*paths[index])}});
        else if (index < failures.size() && failures[index]) outcomes.push_back({{"failure", failure(*failures[index])}});
        else outcomes.push_back({{"failure", failure(ConversionFailure::engine("The converted output could not be saved."))}});
    }
    return {{"event", "placed"}, {"outcomes", std::move(outcomes)}};
}

Json stagedItem(const StagedItem& value) {
    // The stem, tag and extension are pieces of a file name and go as bytes for the same reason as
    // paths: they need not be UTF-8. readStagedItem() requires the five keys written here.
    Json item{{"staged", path(value.staged)},
              {"folder", path(value.folder)},
              {"stem", bytes(value.stem)},
              {"tag", bytes(value.tag)},
              {"extension", bytes(value.extension)}};
    // The notices travel only with an index. An item without one leaves both keys out, and its
    // notices are not sent.
    if (value.index) {
        item["index"] = *value.index;
        item["notices"] = texts(value.notices);
    }
    return item;
}

Json stagingFolders(const StagingFolders& values) {
    Json list = Json::array();
    // Each entry is a list of exactly two paths, the destination first; stagingFoldersOf() goes by
    // position, so the order must stay.
    for (const auto& [destination, staging] : values) list.push_back(Json::array({path(destination), path(staging)}));
    return list;
}

StagingFolders stagingFoldersOf(const Json& value, const char* what) {
    StagingFolders values;
    for (const Json& item : array(value, what)) {
        // The size is checked before item[0] and item[1] are used. The inner call also refuses an
        // entry that is not a list at all.
        if (array(item, what).size() != 2) throw JsonDecodingError(std::string(what) + " is not a list of pairs");
        values.emplace_back(pathOf(item[0], what), pathOf(item[1], what));
    }
    return values;
}

// The four lists are written even when empty, because readResult() requires their keys. Within a
// failure, details and hint may be missing.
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


// The durations and the frame rate go through json::finiteNumber() with their names, as
// CborReader::number() on the other side takes finite values only. readDetails() requires every
// key written here, so a key renamed on one side makes the whole answer fail.
Json details(const MediaDetails& value) {
    Json ticks = Json::array();
    for (const std::int64_t tick : value.frameTicks) ticks.push_back(tick);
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
            {"startMicroseconds", value.startMicroseconds},
            {"videoDuration", json::finiteNumber(value.videoDuration, "videoDuration")},
            {"frameTicks", std::move(ticks)},
            {"endsEarly", value.endsEarly}};
}


// The pixels are the rows as they lie in memory, padding included. readPicture() expects exactly
// rowBytes × height of them.
Json picture(const EnginePicture& value) {
    return {{"width", value.width},
            {"height", value.height},
            {"rowBytes", value.rowBytes},
            {"pixels", bytes(value.pixels)},
            {"pageCount", value.pageCount}};
}


Json loadResult(const EditorLoadResult& value) {
    Json pictures = Json::array();
    for (const std::string& png : value.pictures) pictures.push_back(bytes(png));
    Json waveform = Json::array();
    for (const double peak : value.waveform) waveform.push_back(json::finiteNumber(peak, "waveform"));
    // The media and the playback file are written as null when there are none, which
    // readLoadResult() takes with null() and treats like a missing key. The PNG pictures go as
    // byte strings.
    return {{"pictures", std::move(pictures)},
            {"media", value.media ? details(*value.media) : Json(nullptr)},
            {"waveform", std::move(waveform)},
            {"displayWidth", value.displayWidth},
            {"displayHeight", value.displayHeight},
            {"playbackFile", optionalUrl(value.playbackFile)}};
}


Json previewInput(const EditorPreviewInput& value) {
    // Keeps two cases apart: null when no set of codecs is given, and a list, possibly empty, when
    // one is.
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
    // The tool travels by its raw name. One that ToolKind does not know fails here, before the
    // files are decoded.
    const auto tool = ToolKind::fromRawValue(json::requiredText(value, "tool"));
    if (!tool) throw JsonDecodingError("preview: unknown tool");
    EditorPreviewInput input{urlsOf(json::required(value, "files"), "files"),
                             urlOf(json::required(value, "first"), "first"), *tool,
                             pathOf(json::required(value, "folder"), "folder")};
    if (const Json* codecs = json::optional(value, "playerCodecs")) {
        const auto list = textsOf(*codecs, "playerCodecs");
        // The list becomes a set, so a codec named twice counts once. Without the key,
        // playerCodecs stays empty rather than turning into an empty set.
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
    // The values are matched to the struct's members by position: the source, the duration, then
    // the folder.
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
    // Filled by position. The last three are all plain numbers, so the compiler would not notice
    // start, end and threshold changing places here or in the struct.
    return {urlOf(json::required(value, "source"), "source"), pathOf(json::required(value, "folder"), "folder"),
            json::requiredNumber(value, "start"), json::requiredNumber(value, "end"),
            json::requiredNumber(value, "threshold")};
}


namespace {

// The entries of a map, each key once.
class Fields {
public:
    // Building a Fields already reads the map's header from `in`, so it must be made exactly where
    // the map begins. It keeps a reference to the reader, which has to outlive it.
    Fields(CborReader& in, const char* what) : in_(in), what_(what), left_(in.map(kMostKeys, what)) {}

    // The next key; none after the last.
    std::optional<std::string> next() {
        // Stops by count, since a map of definite length has no end mark. Whatever follows the
        // last entry is left for the enclosing value.
        if (left_ == 0) return std::nullopt;
        --left_;
        std::string key = in_.text(kLongestKey, what_);
        // A repeated key would silently replace the earlier value, or add a second list to the
        // first where the reader appends. Refusing it also lets readMessage() count keys to tell
        // whether all came.
        if (!seen_.insert(key).second) CborReader::fail(what_, "a key comes twice");
        return key;
    }
    [[noreturn]] void unknown() const { CborReader::fail(what_, "a key it does not have"); }
    // To be called after the last next(), when seen_ is complete. It looks at presence alone; the
    // values were checked as they were read.
    void require(std::initializer_list<const char*> keys) const {
        for (const char* key : keys)
            if (!seen_.contains(key)) CborReader::fail(what_, std::string("no ") + key);
    }

private:
    // The media details use exactly 16 keys, so one more there needs a higher limit here, or
    // readDetails() fails on the header before it reads a key.
    static constexpr std::size_t kMostKeys = 16;
    // The longest key the readers here look for, timeBaseDenominator, has 19 characters.
    static constexpr std::size_t kLongestKey = 32;

    CborReader& in_;
    const char* what_;
    std::size_t left_;
    std::set<std::string, std::less<>> seen_;
};

std::string readText(CborReader& in, const char* what) { return in.text(maximumTextBytes, what); }

std::vector<std::string> readTexts(CborReader& in, const char* what) {
    std::vector<std::string> values;
    // SIZE_MAX sets no limit of its own: list() still refuses a count larger than the bytes that
    // remain. The vector grows as items arrive, and nothing is reserved from the count the worker
    // states.
    for (std::size_t count = in.list(SIZE_MAX, what); count > 0; --count) values.push_back(readText(in, what));
    return values;
}

// A part of a file name, bytes as Linux stores them: never a separator or a
// NUL byte, which would take the name out of its folder.
std::string readNamePart(CborReader& in, const char* what) {
    std::string bytes = in.bytes(maximumPathBytes, what);
    // The view's length is given because "/\0" taken as a plain C string would end at its NUL and
    // search for the slash alone. An empty part passes, as a name may lack a tag or an extension.
    if (bytes.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        CborReader::fail(what, "not a part of a file name");
    return bytes;
}

StagedItem readStagedItem(CborReader& in) {
    StagedItem item;
    Fields fields(in, "staged");
    while (const auto key = fields.next()) {
        // The keys may come in any order. The chain must read exactly one value for the key it
        // matched, or the next key would be looked for in the middle of a value.
        if (*key == "staged") item.staged = readPath(in, "staged");
        else if (*key == "folder") item.folder = readPath(in, "folder");
        else if (*key == "stem") item.stem = readNamePart(in, "stem");
        else if (*key == "tag") item.tag = readNamePart(in, "tag");
        else if (*key == "extension") item.extension = readNamePart(in, "extension");
        else if (*key == "index") item.index = static_cast<std::size_t>(in.integer(0, SIZE_MAX >> 1, "index"));
        else if (*key == "notices") item.notices = readTexts(in, "notices");
        else fields.unknown();
    }
    // The index and the notices may be missing, as stagedItem() leaves them out for an item
    // without an index.
    fields.require({"staged", "folder", "stem", "tag", "extension"});
    return item;
}

std::vector<FileUrl> readUrls(CborReader& in, const char* what) {
    std::vector<FileUrl> values;
    for (std::size_t count = in.list(SIZE_MAX, what); count > 0; --count) values.push_back(readUrl(in, what));
    return values;
}

QRResult readCode(CborReader& in) {
    // Collects the checked entries in a Json object first, so that QRResult::fromJson() remains
    // the one place that knows how a code is put together.
    Json code = Json::object();
    Fields fields(in, "QR result");
    while (const auto key = fields.next()) {
        if (*key == "id" || *key == "source" || *key == "text")
            code[*key] = readText(in, "QR result");
        else if (*key == "page")
            code[*key] = in.integer(0, std::numeric_limits<std::int32_t>::max(), "QR result");
        else
            fields.unknown();
    }
    // There is no require() here: which entries must be present is for fromJson() to say. Its
    // error is passed on as a protocol error, the kind the other readers throw.
    try {
        return QRResult::fromJson(code);
    } catch (const JsonDecodingError& error) {
        CborReader::fail("QR result", error.what());
    }
}

ToolItemFailure readItemFailure(CborReader& in) {
    // The root path only fills the place until the source is read. require() below makes sure that
    // it was replaced before the item is returned.
    ToolItemFailure item{FileUrl("/"), {}, {}, {}};
    Fields fields(in, "failure");
    while (const auto key = fields.next()) {
        if (*key == "source") item.source = readUrl(in, "source");
        else if (*key == "message") item.message = readText(in, "message");
        else if (*key == "details") item.details = readText(in, "details");
        else if (*key == "hint") item.hint = readText(in, "hint");
        else fields.unknown();
    }
    fields.require({"source", "message"});
    return item;
}

}  // namespace

fs::path readPath(CborReader& in, const char* what) {
    std::string bytes = in.bytes(maximumPathBytes, what);
    // Checked for emptiness first, since front() of an empty string is not allowed. A relative
    // path would depend on the working directory of whichever process uses it.
    if (bytes.empty() || bytes.front() != '/') CborReader::fail(what, "not an absolute path");
    // A system call takes a path only up to its first NUL, so it would open another file than the
    // one compared or shown.
    if (bytes.find('\0') != std::string::npos) CborReader::fail(what, "a path with a NUL byte");
    return fs::path(std::move(bytes));
}

FileUrl readUrl(CborReader& in, const char* what) {
    fs::path path = readPath(in, what);
    // Only FileUrl's own refusal is caught here; an error from readPath() is already a
    // WorkerProtocolError and passes through.
    try {
        return FileUrl(std::move(path));
    } catch (const std::invalid_argument& error) {
        CborReader::fail(what, error.what());
    }
}

// Bounded by the size of the largest unpacked picture, 4 × 33,570,817 + 64 × 8,193 = 134,807,620
// bytes. The bytes are not checked to be a PNG.
std::string readPng(CborReader& in, const char* what) { return in.bytes(EnginePicture::maximumBytes, what); }

ConversionFailure readFailure(CborReader& in) {
    std::int64_t kind = 0;
    std::string message;
    std::optional<std::string> suggestion;
    std::optional<std::string> details;
    Fields fields(in, "failure");
    while (const auto key = fields.next()) {
        // The bound is the number of `cancelled`, so a kind numbered above it is refused, where
        // failureOf() would make an engine failure of it. A kind added after it in the enum needs
        // this bound raised.
        if (*key == "kind")
            kind = in.integer(0, static_cast<std::int64_t>(ConversionFailure::Kind::cancelled), "kind");
        else if (*key == "message") message = readText(in, "message");
        else if (*key == "suggestion") suggestion = readText(in, "suggestion");
        else if (*key == "details") details = readText(in, "details");
        else fields.unknown();
    }
    // Without this, a missing kind would pass as 0 and a missing message as an empty text.
    fields.require({"kind", "message"});
    switch (static_cast<ConversionFailure::Kind>(kind)) {
    case ConversionFailure::Kind::invalid: return ConversionFailure::invalid(message);
    case ConversionFailure::Kind::engine: return ConversionFailure::engine(message);
    case ConversionFailure::Kind::unavailable: return ConversionFailure::unavailable(message);
    // Only this kind passes the suggestion and the details on. For another kind they are read, to
    // keep the cursor in step, and then dropped.
    case ConversionFailure::Kind::failed: return ConversionFailure::failed(message, suggestion, details);
    case ConversionFailure::Kind::changedSource: return ConversionFailure::changedSource();
    case ConversionFailure::Kind::cancelled: break;
    }
    return ConversionFailure::cancelled();
}

ToolResult readResult(CborReader& in) {
    ToolResult result;
    Fields fields(in, "result");
    while (const auto key = fields.next()) {
        if (*key == "outputs") {
            result.outputs = readUrls(in, "outputs");
        } else if (*key == "qr") {
            for (std::size_t count = in.list(SIZE_MAX, "qr"); count > 0; --count) result.qr.push_back(readCode(in));
        } else if (*key == "notices") {
            result.notices = readTexts(in, "notices");
        } else if (*key == "failures") {
            // The count is taken once, in the loop's first part, and each turn reads one whole
            // failure. A bad one throws, so a partly read result is never returned.
            for (std::size_t count = in.list(SIZE_MAX, "failures"); count > 0; --count)
                result.failures.push_back(readItemFailure(in));
        } else {
            fields.unknown();
        }
    }
    // An empty list still has to be sent as one: a missing key is an error and does not mean
    // "none".
    fields.require({"outputs", "qr", "notices", "failures"});
    return result;
}

// The frames are counted by searching their stamps: each must follow the
// one before it.
std::vector<std::int64_t> readFrameTicks(CborReader& in) {
    constexpr std::int64_t kLargest = std::int64_t{1} << 62;
    // Tighter than the bytes alone would allow: 2^24 is 16,777,216 stamps, or 128 MiB once held as
    // 64-bit numbers, while a small stamp takes a single byte in the message.
    constexpr std::size_t kMostFrames = std::size_t{1} << 24;
    std::vector<std::int64_t> ticks;
    for (std::size_t count = in.list(kMostFrames, "frameTicks"); count > 0; --count) {
        ticks.push_back(in.integer(-kLargest, kLargest, "frameTicks"));
        // Equal stamps are refused as well: 0, 1001, 1001 fails at the third. The size is tested
        // first, as the first stamp has none before it.
        if (ticks.size() > 1 && ticks.back() <= ticks[ticks.size() - 2])
            CborReader::fail("frameTicks", "the stamps are not in order");
    }
    return ticks;
}

MediaDetails readDetails(CborReader& in) {
    constexpr std::int64_t kLargest = std::int64_t{1} << 53;
    // 1,048,576 pixels a side at most. 0 is allowed for width and height, whereas both parts of
    // the time base below start at 1, so neither can be zero.
    constexpr std::int64_t kSide = 1 << 20;
    MediaDetails details;
    Fields fields(in, "media");
    while (const auto key = fields.next()) {
        // A failing value is reported under its own key, for example "width: out of range", while
        // an unknown or missing key is reported under "media".
        const std::string& name = *key;
        if (name == "duration") details.duration = in.number(0, 1e10, "duration");
        else if (name == "width") details.width = in.integer(0, kSide, "width");
        else if (name == "height") details.height = in.integer(0, kSide, "height");
        else if (name == "hasAudio") details.hasAudio = in.boolean("hasAudio");
        else if (name == "channels") details.channels = in.integer(0, 1024, "channels");
        else if (name == "codec") details.codec = in.text(256, "codec");
        else if (name == "pixelFormat") details.pixelFormat = in.text(256, "pixelFormat");
        else if (name == "frameRate") details.frameRate = in.number(0, 1e6, "frameRate");
        else if (name == "bitrate") details.bitrate = in.integer(0, kLargest, "bitrate");
        else if (name == "timeBaseNumerator") details.timeBaseNumerator = in.integer(1, kLargest, "timeBaseNumerator");
        else if (name == "timeBaseDenominator")
            details.timeBaseDenominator = in.integer(1, kLargest, "timeBaseDenominator");
        else if (name == "firstFrameTick") details.firstFrameTick = in.integer(-kLargest, kLargest, "firstFrameTick");
        else if (name == "startMicroseconds")
            details.startMicroseconds = in.integer(-kLargest, kLargest, "startMicroseconds");
        else if (name == "videoDuration") details.videoDuration = in.number(0, 1e10, "videoDuration");
        else if (name == "frameTicks") details.frameTicks = readFrameTicks(in);
        else if (name == "endsEarly") details.endsEarly = in.boolean("endsEarly");
        else fields.unknown();
    }
    // All sixteen are required, so no default of MediaDetails is mistaken for something the worker
    // measured.
    fields.require({"duration", "width", "height", "hasAudio", "channels", "codec", "pixelFormat", "frameRate",
                    "bitrate", "timeBaseNumerator", "timeBaseDenominator", "firstFrameTick", "startMicroseconds",
                    "videoDuration", "frameTicks", "endsEarly"});
    return details;
}

EnginePicture readPicture(CborReader& in) {
    EnginePicture picture;
    Fields fields(in, "picture");
    while (const auto key = fields.next()) {
        // Each side may exceed the largest box by one pixel, for the rounding up that a worker may
        // do. Both start at 1, so an empty picture is refused.
        if (*key == "width") picture.width = static_cast<std::uint32_t>(in.integer(1, EnginePicture::maximumSide + 1, "width"));
        else if (*key == "height")
            picture.height = static_cast<std::uint32_t>(in.integer(1, EnginePicture::maximumSide + 1, "height"));
        else if (*key == "rowBytes")
            picture.rowBytes = static_cast<std::size_t>(in.integer(0, EnginePicture::maximumBytes, "rowBytes"));
        else if (*key == "pixels") picture.pixels = in.bytes(EnginePicture::maximumBytes, "pixels");
        else if (*key == "pageCount") picture.pageCount = static_cast<int>(in.integer(0, 1 << 24, "pageCount"));
        else fields.unknown();
    }
    // Comes before the comparison below, which would otherwise work with the zeros that missing
    // keys leave behind.
    fields.require({"width", "height", "rowBytes", "pixels", "pageCount"});
    // The program reads every row it is told of: they must all be there, and
    // no larger than a picture it asks for.
    const std::uint64_t least = 4 * std::uint64_t{picture.width};
    std::uint64_t total = 0;
    // For a width of 100 a row may take 400 to 464 bytes; with rows of 448 and a height of 50,
    // exactly 22,400 bytes of pixels must be there. The area allows for both sides rounded up: (w
    // + 1)(h + 1) is w × h + w + h + 1, at most maximumArea + 2 × maximumSide + 1. Two sides that
    // each pass alone, such as 8192 by 8192, can still fail by their area.
    if (picture.rowBytes < least || picture.rowBytes > least + EnginePicture::rowPadding ||
        __builtin_mul_overflow(std::uint64_t{picture.rowBytes}, std::uint64_t{picture.height}, &total) ||
        total != picture.pixels.size() ||
        std::uint64_t{picture.width} * picture.height >
            EnginePicture::maximumArea + 2 * EnginePicture::maximumSide + 1)
        CborReader::fail("picture", "the pixels do not fill the rows it states");
    return picture;
}

EditorLoadResult readLoadResult(CborReader& in) {
    constexpr std::int64_t kSide = 1 << 20;
    EditorLoadResult result;
    Fields fields(in, "load");
    while (const auto key = fields.next()) {
        if (*key == "pictures") {
            for (std::size_t count = in.list(SIZE_MAX, "pictures"); count > 0; --count)
                result.pictures.push_back(readPng(in, "picture"));
        } else if (*key == "media") {
            // null() takes the null if one is there and leaves any other value for readDetails().
            // Both ways exactly one value is consumed.
            if (!in.null()) result.media = readDetails(in);
        } else if (*key == "waveform") {
            for (std::size_t count = in.list(SIZE_MAX, "waveform"); count > 0; --count)
                result.waveform.push_back(in.number(0, 1e6, "waveform"));
        } else if (*key == "displayWidth") {
            result.displayWidth = in.integer(0, kSide, "displayWidth");
        } else if (*key == "displayHeight") {
            result.displayHeight = in.integer(0, kSide, "displayHeight");
        } else if (*key == "playbackFile") {
            if (!in.null()) result.playbackFile = readUrl(in, "playbackFile");
        } else {
            fields.unknown();
        }
    }
    // The media and the playback file are not asked for: a missing key leaves them empty just as a
    // null does.
    fields.require({"pictures", "waveform", "displayWidth", "displayHeight"});
    return result;
}

EditorSoundRange readSoundRange(CborReader& in) {
    // list() refuses more than two items; the comparison also refuses none or one, before a number
    // is read.
    if (in.list(2, "silence") != 2) CborReader::fail("silence", "not a range");
    // Read into a variable of its own, which makes it plain that the start is taken from the
    // message before the end.
    const double start = in.number(0, 1e10, "start");
    return {start, in.number(0, 1e10, "end")};
}

WorkerMessage readMessage(std::span<const std::uint8_t> bytes) {
    CborReader in(bytes);
    Fields fields(in, "message");
    // A message without entries fails here too, as next() then gives no key. The order matters
    // because the body's type must be set before another value can be read into it.
    if (fields.next() != "event") CborReader::fail("message", "the event does not come first");
    const std::string event = in.text(16, "event");
    WorkerMessage message;
    // The keys the event must have, each once. They are views of string literals, so they stay
    // valid through the loop.
    std::set<std::string_view> keys;
    if (event == "progress") {
        message.body = ProgressEvent{};
        keys = {"value"};
    } else if (event == "staging") {
        message.body = StagingEvent{};
        keys = {"path"};
    } else if (event == "staged") {
        message.body = StagedEvent{};
        keys = {"items"};
    } else if (event == "thumbnail") {
        message.body = ThumbnailEvent{};
        keys = {"index", "png"};
    } else if (event == "library") {
        message.body = LibraryEvent{};
        keys = {"name", "detail"};
    } else if (event == "result") {
        message.body = ResultAnswer{};
        keys = {"value"};
    } else if (event == "failure") {
        // `cancelled` only fills the place: the key "failure" is required, so a decoded failure
        // replaces it. The false stands when "outOfMemory" does not come.
        message.body = FailureAnswer{ConversionFailure::cancelled(), false};
        keys = {"failure"};
    } else {
        CborReader::fail("message", "an event it does not know");
    }
    std::size_t found = 0;
    while (const auto key = fields.next()) {
        const std::string& name = *key;
        // Accepted with any event, and not counted in `found`, since it may be left out. The same
        // holds for the other keys that end in `continue`.
        if (name == "removed") {
            for (std::size_t count = in.list(SIZE_MAX, "removed"); count > 0; --count)
                message.removed.push_back(readPath(in, "removed"));
            continue;
        }
        // A progress event carries its number under "value", so there a key "progress" falls
        // through and is refused as unknown.
        if (name == "progress" && !std::holds_alternative<ProgressEvent>(message.body)) {
            message.progress = in.number(0, 1, "progress");
            continue;
        }
        // Only the number is read here, no data. On an event that is not an answer, the key is
        // refused further down.
        if (name == "data" && message.isAnswer()) {
            message.dataBytes = in.integer(0, std::numeric_limits<std::int64_t>::max(), "data");
            continue;
        }
        if (name == "outOfMemory" && std::holds_alternative<FailureAnswer>(message.body)) {
            std::get<FailureAnswer>(message.body).outOfMemory = in.boolean("outOfMemory");
            continue;
        }
        // Must come before the visit: the branches there trust that the name belongs to the event,
        // and treat whatever is not the first of two keys as the second.
        if (!keys.contains(name)) fields.unknown();
        ++found;
        std::visit(
            [&](auto& body) {
                using Body = std::decay_t<decltype(body)>;
                // The branch is chosen by the body's type when this is compiled, so each touches
                // only members its body has. The last `else` is left for FailureAnswer; a new
                // event type needs its own branch before it.
                if constexpr (std::is_same_v<Body, ProgressEvent>) {
                    body.value = in.number(0, 1, "progress");
                } else if constexpr (std::is_same_v<Body, StagingEvent>) {
                    body.folder = readPath(in, "staging");
                } else if constexpr (std::is_same_v<Body, StagedEvent>) {
                    for (std::size_t count = in.list(mostStagedItems, "staged"); count > 0; --count)
                        body.items.push_back(readStagedItem(in));
                } else if constexpr (std::is_same_v<Body, ThumbnailEvent>) {
                    if (name == "index") body.index = static_cast<int>(in.integer(0, 1 << 16, "index"));
                    else body.png = readPng(in, "png");
                } else if constexpr (std::is_same_v<Body, LibraryEvent>) {
                    if (name == "name") body.name = in.text(4096, "library");
                    else body.detail = readText(in, "library");
                } else if constexpr (std::is_same_v<Body, ResultAnswer>) {
                    // Walked and checked for form, but not interpreted, because what a result
                    // holds depends on the request it answers. item() gives a view into `bytes`
                    // and not a copy, so the caller must keep those bytes while the value is in
                    // use.
                    body.value = in.item();
                } else {
                    body.failure = readFailure(in);
                }
            },
            message.body);
    }
    // The count is enough: Fields refuses repeats and the check above refuses strangers, so equal
    // numbers mean the same keys. A thumbnail with an index but no PNG gives 1 against 2 and
    // fails.
    if (found != keys.size()) CborReader::fail("message", "a key of its event is missing");
    // The map must be the whole message. Bytes after it would mean that the frame's length and its
    // content disagree.
    in.finish("message");
    return message;
}

}  // namespace tamarindle::worker
