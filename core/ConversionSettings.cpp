/*
 * Builds, repairs and stores the choices for one conversion. The defaults come from the struct's
 * member initializers, adjusted for the format, and also serve as the fallbacks when a record is
 * repaired. Writing and reading share the same key names, so a key must change in both. Reading
 * checks presence and type but not the numeric sets, so a record read back needs sanitized()
 * before its numbers can be relied on.
 */
#include "core/ConversionSettings.h"

#include <algorithm>
#include <initializer_list>

namespace tamarindle {

namespace {

// Matches exactly and never rounds to a neighbour; the fallback is returned without being checked
// against the set.
std::int64_t allowedOr(std::int64_t value, std::initializer_list<std::int64_t> allowed, std::int64_t fallback) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? value : fallback;
}

}  // namespace

ConversionSettings ConversionSettings::standard() { return {}; }

ConversionSettings ConversionSettings::defaults(FileFormat format) {
    ConversionSettings settings = standard();
    if (format == FileFormat::mov) settings.quality = ConversionQuality::high;
    return settings;
}

ConversionSettings ConversionSettings::sanitized(FileFormat format) const {
    const ConversionSettings d = defaults(format);
    // Starting from a copy lets quality, preserveMetadata and audioTrack pass through unchanged.
    ConversionSettings result = *this;
    // For example, 200 becomes the default 256, not the nearer 192.
    result.audioBitrate = allowedOr(audioBitrate, {128, 192, 256, 320}, d.audioBitrate);
    result.maximumHeight = allowedOr(maximumHeight, {0, 2160, 1080, 720, 480}, d.maximumHeight);
    result.gifFPS = allowedOr(gifFPS, {10, 15, 24, 30}, d.gifFPS);
    result.gifWidth = allowedOr(gifWidth, {480, 640, 960, 1280}, d.gifWidth);
    result.compression = allowedOr(compression, {1, 6, 9}, d.compression);
    return result;
}

Json ConversionSettings::toJson() const {
    Json json = Json::object();
    json["quality"] = quality.rawValue();
    json["preserveMetadata"] = preserveMetadata;
    json["audioBitrate"] = audioBitrate;
    json["maximumHeight"] = maximumHeight;
    json["gifFPS"] = gifFPS;
    json["gifWidth"] = gifWidth;
    json["compression"] = compression;
    // Leaving the key out is how "no track chosen" is stored.
    if (audioTrack) json["audioTrack"] = *audioTrack;
    return json;
}

ConversionSettings ConversionSettings::fromJson(const Json& object) {
    json::requireObject(object, "conversion settings");
    ConversionSettings settings;
    const std::string quality = json::requiredText(object, "quality");
    const auto parsedQuality = ConversionQuality::fromRawValue(quality);
    // An unknown quality rejects the whole record, whereas an integer outside its set is still
    // accepted here.
    if (!parsedQuality) throw JsonDecodingError("Unknown conversion quality \"" + quality + "\".");
    settings.quality = *parsedQuality;
    settings.preserveMetadata = json::requiredBoolean(object, "preserveMetadata");
    settings.audioBitrate = json::requiredInteger(object, "audioBitrate");
    settings.maximumHeight = json::requiredInteger(object, "maximumHeight");
    settings.gifFPS = json::requiredInteger(object, "gifFPS");
    settings.gifWidth = json::requiredInteger(object, "gifWidth");
    settings.compression = json::requiredInteger(object, "compression");
    settings.audioTrack = json::optionalInteger(object, "audioTrack");
    return settings;
}

}  // namespace tamarindle
