/*
 * Turns the JSON that ffprobe prints into stream, chapter and container records and then picks
 * streams from them. The MediaProbe constructor builds a MediaStream from each entry of a
 * well-formed "streams" list, then reads the container's length, name, tags and chapters. The
 * lookup helpers test a value's type before reading it, because the JSON library throws on a
 * mismatch, so odd input ends as an empty or zero field. The selection methods work on the stored
 * records and return copies, so their results do not depend on the probe or the JSON staying
 * alive.
 */
#include "engines/media/MediaProbe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

using nlohmann::json;

// The pointer leads into `object` and holds only while that JSON lives unchanged. Null stands both
// for a missing key and for a parent that is not an object, so callers need one test.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Static because objectMember returns a reference, which must still be valid after the call; a
// local object would leave it dangling.
const json& emptyObject() {
    static const json empty = json::object();
    return empty;
}

// The member when it is an object; an empty object otherwise.
const json& objectMember(const json& object, std::string_view key) {
    const json* value = member(object, key);
    return value && value->is_object() ? *value : emptyObject();
}

// A number or null under the key gives an empty string, since get<std::string>() would throw on
// it.
std::string plainString(const json& object, std::string_view key) {
    const json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// ffprobe writes "unknown" or "N/A" for properties it cannot tell.
std::string probeString(const json& object, std::string_view key) {
    std::string text = plainString(object, key);
    return text == "unknown" || text == "N/A" ? std::string() : text;
}

// A decimal number over the whole text, as the C library's strtod reads it in
// the C locale; leading white space is refused.
std::optional<double> decimalNumber(std::string_view text) {
    return parseDouble(text, NumberParsing{.allowPlus = true});
}

// A signed 64-bit decimal integer over the whole text; anything else is 0.
std::int64_t decimalInteger(std::string_view text) {
    return parseInteger(text, NumberParsing{.allowPlus = true}).value_or(0);
}

// A JSON number that is a whole number within the signed 64-bit range.
std::optional<std::int64_t> wholeNumber(const json* value) {
    if (!value) return std::nullopt;
    // The unsigned test has to come first: is_number_integer() is true for unsigned values too,
    // and a number above 2^63 - 1 would then come out negative.
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        double number = value->get<double>();
        // 2^63 is the first double past the signed 64-bit range.
        if (!std::isfinite(number) || number != std::trunc(number) || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            return std::nullopt;
        // The cast is defined only because the fraction, infinity and range tests came first.
        // 1920.0 gives 1920, while 29.97 gives nothing.
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// Empty pieces are dropped, so " a  b" split at blanks gives "a" and "b". The pieces are views
// into `text`, whose characters must outlive the result.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        auto at = text.find(separator);
        std::string_view piece = text.substr(0, at);
        if (!piece.empty()) pieces.push_back(piece);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return pieces;
}

// A list whose elements are all objects; any other shape counts as empty.
const json* objectList(const json& object, std::string_view key) {
    const json* list = member(object, key);
    if (!list || !list->is_array()) return nullptr;
    for (const json& element : *list)
        if (!element.is_object()) return nullptr;
    return list;
}

// Values that are not strings are skipped. When lower-casing makes two keys equal, the later one
// in the JSON object's order replaces the earlier. Only A to Z are changed, so the result does not
// depend on the locale and UTF-8 bytes stay intact.
std::map<std::string, std::string> stringEntries(const json& object, bool lowerCaseKeys) {
    std::map<std::string, std::string> entries;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().is_string()) continue;
        std::string key = it.key();
        if (lowerCaseKeys)
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
        entries[std::move(key)] = it.value().get<std::string>();
    }
    return entries;
}

// Reads a fraction or a plain number: "30000/1001" gives about 29.97 and "25" gives 25. "0/0"
// gives 0 because the denominator must be positive. A rate above 1000, such as "90000/1", also
// counts as unknown and gives 0.
double parseRate(std::string_view text) {
    std::vector<double> values;
    for (std::string_view piece : split(text, '/'))
        if (auto value = decimalNumber(piece)) values.push_back(*value);
    double rate = 0;
    if (values.size() == 2)
        rate = values[1] > 0 ? values[0] / values[1] : 0;
    else if (!values.empty())
        rate = values[0];
    return std::isfinite(rate) && rate > 0 && rate <= 1000 ? rate : 0;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

MediaStream::MediaStream(const json& stream) {
    index = wholeNumber(member(stream, "index")).value_or(0);
    // Type and codec are read without probeString, so a literal "unknown" is kept here, whereas it
    // becomes empty in the properties below.
    type = plainString(stream, "codec_type");
    codec = plainString(stream, "codec_name");
    const json& disposition = objectMember(stream, "disposition");
    attachedPicture = wholeNumber(member(disposition, "attached_pic")).value_or(0) != 0;
    isDefault = wholeNumber(member(disposition, "default")).value_or(0) != 0;
    pixelFormat = probeString(stream, "pix_fmt");
    profile = probeString(stream, "profile");
    colorPrimaries = probeString(stream, "color_primaries");
    colorTransfer = probeString(stream, "color_transfer");
    colorSpace = probeString(stream, "color_space");
    colorRange = probeString(stream, "color_range");
    // Bit depth, sample rate and bit rate are expected as quoted text, but channels, width and
    // height as JSON numbers. A value of the other kind reads as 0.
    bitsPerRawSample = decimalInteger(probeString(stream, "bits_per_raw_sample"));
    sampleFormat = probeString(stream, "sample_fmt");
    sampleRate = decimalInteger(probeString(stream, "sample_rate"));
    channels = wholeNumber(member(stream, "channels")).value_or(0);
    channelLayout = probeString(stream, "channel_layout");
    width = wholeNumber(member(stream, "width")).value_or(0);
    height = wholeNumber(member(stream, "height")).value_or(0);

    std::vector<std::int64_t> aspect;
    // Kept in a named variable because split returns views into it; they would dangle if the text
    // were a temporary of the loop header. "64:45" is stored as (64, 45), while "0:1" leaves (0,
    // 0), as both parts must be at least 1.
    const std::string aspectText = probeString(stream, "sample_aspect_ratio");
    for (std::string_view piece : split(aspectText, ':'))
        if (auto value = parseInteger(piece, NumberParsing{.allowPlus = true})) aspect.push_back(*value);
    if (aspect.size() == 2 && aspect[0] >= 1 && aspect[1] >= 1) sampleAspect = {aspect[0], aspect[1]};

    fieldOrder = probeString(stream, "field_order");
    // An average of "0/0" parses to 0, and the nominal rate then takes its place in frameRate. The
    // nominal rate is also kept by itself.
    const double average = parseRate(probeString(stream, "avg_frame_rate"));
    nominalFrameRate = parseRate(probeString(stream, "r_frame_rate"));
    frameRate = average > 0 ? average : nominalFrameRate;

    // The first entry with a whole-number rotation wins, and entries without one are passed over.
    // The angle is not normalised, so -90 stays -90.
    if (const json* sideData = objectList(stream, "side_data_list")) {
        for (const json& entry : *sideData) {
            if (auto degrees = wholeNumber(member(entry, "rotation"))) {
                rotation = *degrees;
                break;
            }
        }
    }

    // Must be filled before the duration is worked out, since the fallback below looks up the
    // lower-cased "duration" tag.
    tags = stringEntries(objectMember(stream, "tags"), true);

    double seconds = decimalNumber(probeString(stream, "duration")).value_or(0);
    if (!(seconds > 0)) {
        // Matroska keeps a stream's length as an hours:minutes:seconds tag.
        if (auto tag = tags.find("duration"); tag != tags.end()) {
            // Each piece moves the sum up by a factor of 60: "00:01:30.5" goes 0, 1, 90.5 seconds.
            // An unreadable piece adds 0 but still counts as a position.
            double total = 0;
            for (std::string_view piece : split(tag->second, ':'))
                total = total * 60 + decimalNumber(piece).value_or(0);
            seconds = total;
        }
    }
    duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;

    bitRate = std::max<std::int64_t>(decimalInteger(probeString(stream, "bit_rate")), 0);
}

// One sign is enough. The raw sample depth counts whatever the pixel format's name says, and the
// two transfer names, PQ and HLG, count even for an 8-bit stream because they mark HDR.
bool MediaStream::needsHighBitDepth() const {
    return contains(pixelFormat, "10") || contains(pixelFormat, "12") || contains(pixelFormat, "14") ||
           contains(pixelFormat, "16") || bitsPerRawSample > 8 || colorTransfer == "smpte2084" ||
           colorTransfer == "arib-std-b67";
}

// A "5.1(side)" stream with 6 channels gives 5, and "stereo" with 2 gives 2. The lower bound of 1
// matters to matchedAudioBitrate, which divides by the result.
std::int64_t MediaStream::mainChannelCount() const {
    const bool hasLFE =
        contains(channelLayout, "LFE") || channelLayout.ends_with(".1") || contains(channelLayout, ".1(");
    return std::max<std::int64_t>(hasLFE ? channels - 1 : channels, 1);
}

// Both times must be present as text and finite. A missing title gives an empty one, and the end
// is not compared with the start.
std::optional<MediaChapter> parseChapter(const json& chapter) {
    const json* start = member(chapter, "start_time");
    const json* end = member(chapter, "end_time");
    if (!start || !start->is_string() || !end || !end->is_string()) return std::nullopt;
    auto startTime = decimalNumber(start->get<std::string>());
    auto endTime = decimalNumber(end->get<std::string>());
    if (!startTime || !endTime || !std::isfinite(*startTime) || !std::isfinite(*endTime)) return std::nullopt;
    return MediaChapter{*startTime, *endTime, plainString(objectMember(chapter, "tags"), "title")};
}

MediaProbe::MediaProbe(const json& json) {
    const nlohmann::json* streamList = objectList(json, "streams");
    if (streamList)
        for (const nlohmann::json& stream : *streamList) streams.emplace_back(stream);

    // The format's duration text when there is one, even when it cannot be
    // read; otherwise that of the first video stream, cover pictures included.
    const nlohmann::json& format = objectMember(json, "format");
    // Stays "0" when the format has no duration text and the first video stream has none either;
    // the search stops at that stream and does not try later ones.
    std::string durationText = "0";
    if (const nlohmann::json* formatDuration = member(format, "duration");
        formatDuration && formatDuration->is_string()) {
        durationText = formatDuration->get<std::string>();
    } else if (streamList) {
        for (const nlohmann::json& stream : *streamList) {
            if (plainString(stream, "codec_type") != "video") continue;
            if (const nlohmann::json* text = member(stream, "duration"); text && text->is_string())
                durationText = text->get<std::string>();
            break;
        }
    }
    // Unlike a stream's duration, this is not limited to positive values: a negative number is
    // kept, so code that needs a length has to test for more than 0.
    duration = decimalNumber(durationText).value_or(0);

    formatName = plainString(format, "format_name");
    // Keys keep their case here because gaplessDuration looks up "iTunSMPB" exactly as spelled.
    formatTags = stringEntries(objectMember(format, "tags"), false);

    // The count and the parsed list can differ. With three entries, one lacking its end time, the
    // count is 3 and two chapters are kept; if one entry is not an object at all, the count is
    // still 3 but no chapter is kept.
    if (const nlohmann::json* list = member(json, "chapters"); list && list->is_array())
        chapterCount = static_cast<std::int64_t>(list->size());
    if (const nlohmann::json* list = objectList(json, "chapters"))
        for (const nlohmann::json& chapter : *list)
            if (auto parsed = parseChapter(chapter)) chapters.push_back(std::move(*parsed));
}

// ffprobe lists cover pictures as video streams, so without the attachedPicture test a song with a
// cover would pass for a video.
std::optional<MediaStream> MediaProbe::firstVideoStream() const {
    for (const MediaStream& stream : streams)
        if (stream.type == "video" && !stream.attachedPicture) return stream;
    return std::nullopt;
}

std::vector<MediaStream> MediaProbe::audioStreams() const {
    std::vector<MediaStream> found;
    for (const MediaStream& stream : streams)
        if (stream.type == "audio") found.push_back(stream);
    return found;
}

// `track` is ffprobe's index over all streams, not a position among the audio ones. With video at
// 0 and audio at 1 and 2, track 2 picks the second audio stream, and track 0 matches none and
// falls back.
std::optional<MediaStream> MediaProbe::chosenAudioStream(std::optional<std::int64_t> track) const {
    const std::vector<MediaStream> audio = audioStreams();
    if (track)
        for (const MediaStream& stream : audio)
            if (stream.index == *track) return stream;
    for (const MediaStream& stream : audio)
        if (stream.isDefault) return stream;
    if (!audio.empty()) return audio.front();
    return std::nullopt;
}

std::vector<MediaStream> MediaProbe::subtitleStreams() const {
    std::vector<MediaStream> found;
    for (const MediaStream& stream : streams)
        if (stream.type == "subtitle") found.push_back(stream);
    return found;
}

std::optional<MediaStream> MediaProbe::coverArtStream() const {
    for (const MediaStream& stream : streams)
        if (stream.type == "video" && stream.attachedPicture && (stream.codec == "mjpeg" || stream.codec == "png"))
            return stream;
    return std::nullopt;
}

// For this family ffprobe gives one comma-separated list of names, "mov,mp4,m4a,...", hence a
// search within the text rather than a comparison.
bool MediaProbe::isMP4Family() const { return contains(formatName, "mov") || contains(formatName, "mp4"); }

std::optional<double> MediaProbe::gaplessDuration(const MediaStream& audio) const {
    // iTunSMPB: " 00000000 00000840 000001C0 00000000003F31F6 ...", the fourth
    // field being the sample count without the encoder's priming and padding.
    std::string tag;
    if (auto found = formatTags.find("iTunSMPB"); found != formatTags.end()) tag = found->second;
    // The tag starts with a blank, but split drops empty pieces, so the fourth field is at index
    // 3. A missing tag gives no pieces and leads to the stream's own duration.
    const std::vector<std::string_view> pieces = split(tag, ' ');
    if (pieces.size() >= 4) {
        std::string_view hex = pieces[3];
        // std::from_chars accepts no plus sign, so it is removed first.
        if (hex.starts_with('+')) hex.remove_prefix(1);
        std::uint64_t samples = 0;
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), samples, 16);
        const bool whole = !hex.empty() && ec == std::errc() && end == hex.data() + hex.size();
        // The whole field must be hexadecimal and fit 64 bits. 3F31F6 is 4,141,558 samples, which
        // at 44,100 Hz is about 93.91 seconds. A count of 0 or an unknown sample rate falls
        // through to the stream's duration.
        if (whole && samples != 0 && audio.sampleRate >= 1)
            return static_cast<double>(samples) / static_cast<double>(audio.sampleRate);
    }
    if (audio.duration > 0) return audio.duration;
    return std::nullopt;
}

}  // namespace tamarindle
