/*
 * Converts the options record to its stored JSON object and back. Both directions spell out the
 * same keys, so a field added or renamed in one needs the same change in the other. Floating-point
 * values go through json::finiteNumber on the way out, and on the way in a value of the wrong
 * shape ends the reading with a JsonDecodingError. The words and ranges that each tool accepts are
 * not looked at here.
 */
#include "core/ToolOptions.h"

namespace tamarindle {

namespace {

// A rectangle's standard JSON form: [[x, y], [width, height]].
Json cropJson(const Rect& crop) {
    const auto pair = [](double first, double second) {
        return Json::array({json::finiteNumber(first, "crop"), json::finiteNumber(second, "crop")});
    };
    // Origin first, then size, not the opposite corner: the default crop of the whole picture
    // becomes [[0, 0], [1, 1]].
    return Json::array({pair(crop.x, crop.y), pair(crop.width, crop.height)});
}

Rect cropFromJson(const Json& value) {
    const auto pair = [](const Json& item) {
        // The size is tested before item[0] and item[1] are used, and a third number is refused
        // instead of ignored.
        if (!item.is_array() || item.size() != 2) throw JsonDecodingError("The value of \"crop\" is not a rectangle.");
        return std::pair(json::asNumber(item[0], "crop"), json::asNumber(item[1], "crop"));
    };
    if (!value.is_array() || value.size() != 2) throw JsonDecodingError("The value of \"crop\" is not a rectangle.");
    const auto [x, y] = pair(value[0]);
    const auto [width, height] = pair(value[1]);
    return Rect{x, y, width, height};
}

}  // namespace

Json ToolOptions::toJson() const {
    Json object = Json::object();
    object["strong"] = strong;
    object["imageLimit"] = imageLimit;
    object["start"] = json::finiteNumber(start, "start");
    object["end"] = json::finiteNumber(end, "end");
    object["speed"] = json::finiteNumber(speed, "speed");
    object["channels"] = channels;
    object["crop"] = cropJson(crop);
    Json timeList = Json::array();
    for (const double time : times) timeList.push_back(json::finiteNumber(time, "times"));
    object["times"] = std::move(timeList);
    // Without a cover the key is left out altogether, not written as null.
    if (cover) object["cover"] = cover->absoluteString();
    object["canvasWidth"] = canvasWidth;
    object["canvasHeight"] = canvasHeight;
    object["collageLayout"] = collageLayout;
    if (collageColumns) object["collageColumns"] = *collageColumns;
    object["fit"] = fit;
    object["spacing"] = json::finiteNumber(spacing, "spacing");
    object["padding"] = json::finiteNumber(padding, "padding");
    object["cornerRadius"] = json::finiteNumber(cornerRadius, "cornerRadius");
    object["background"] = background;
    object["automaticTrim"] = automaticTrim;
    object["silenceThreshold"] = json::finiteNumber(silenceThreshold, "silenceThreshold");
    return object;
}

ToolOptions ToolOptions::fromJson(const Json& object) {
    json::requireObject(object, "tool options");
    // The defaults set here do not stand in for missing keys, because each field is overwritten
    // below.
    ToolOptions options;
    options.strong = json::requiredBoolean(object, "strong");
    options.imageLimit = json::requiredInteger(object, "imageLimit");
    options.start = json::requiredNumber(object, "start");
    options.end = json::requiredNumber(object, "end");
    options.speed = json::requiredNumber(object, "speed");
    options.channels = json::requiredInteger(object, "channels");
    options.crop = cropFromJson(json::required(object, "crop"));
    const Json& timeList = json::required(object, "times");
    if (!timeList.is_array()) throw JsonDecodingError("The value of \"times\" is not a list.");
    // A new record already holds the time 0.0; without this, a stored [1.5, 3] would be read back
    // as [0, 1.5, 3].
    options.times.clear();
    for (const Json& time : timeList) options.times.push_back(json::asNumber(time, "times"));
    options.cover.reset();
    if (const Json* cover = json::optional(object, "cover")) {
        const std::string text = json::asText(*cover, "cover");
        options.cover = FileUrl::fromAbsoluteString(text);
        // An absent key means no cover, but a text that is present and does not parse is an error.
        if (!options.cover) throw JsonDecodingError("The value of \"cover\" is not a file URL.");
    }
    options.canvasWidth = json::requiredInteger(object, "canvasWidth");
    options.canvasHeight = json::requiredInteger(object, "canvasHeight");
    options.collageLayout = json::requiredText(object, "collageLayout");
    // Assigned even when the key is absent: the default is 2, and it has to give way to none so
    // that the layout chooses the columns.
    options.collageColumns = json::optionalInteger(object, "collageColumns");
    options.fit = json::requiredText(object, "fit");
    options.spacing = json::requiredNumber(object, "spacing");
    options.padding = json::requiredNumber(object, "padding");
    options.cornerRadius = json::requiredNumber(object, "cornerRadius");
    options.background = json::requiredText(object, "background");
    options.automaticTrim = json::requiredBoolean(object, "automaticTrim");
    options.silenceThreshold = json::requiredNumber(object, "silenceThreshold");
    return options;
}

}  // namespace tamarindle
