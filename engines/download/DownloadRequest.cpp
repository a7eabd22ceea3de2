/*
 * Converts a stored download request to JSON and back: what toJson writes, fromJson reads again.
 * Reading hands each value to its own type's parser and stops at the first one that fails, so no
 * half-filled request is returned.
 */
#include "engines/download/DownloadRequest.h"

#include <utility>

namespace tamarindle {

Json DownloadRequest::toJson() const {
    Json object = Json::object();
    object["link"] = link.toJson();
    object["format"] = std::string(format.rawValue());
    object["folder"] = folder.absoluteString();
    return object;
}

DownloadRequest DownloadRequest::fromJson(const Json& object) {
    json::requireObject(object, "download request");
    DownloadLink link = DownloadLink::fromJson(json::required(object, "link"));
    const auto format = DownloadFormat::fromRawValue(json::requiredText(object, "format"));
    // An unknown format text gives an empty optional, which must be refused before *format is read
    // below.
    if (!format) throw JsonDecodingError("The value of \"format\" is not a download format.");
    auto folder = FileUrl::fromAbsoluteString(json::requiredText(object, "folder"));
    if (!folder) throw JsonDecodingError("The value of \"folder\" is not a file URL.");
    return DownloadRequest{std::move(link), *format, std::move(*folder)};
}

}  // namespace tamarindle
