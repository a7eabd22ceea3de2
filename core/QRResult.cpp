/*
 * Builds a QR result and converts it to and from JSON. New results get a random id, decoded ones
 * keep theirs, and both end in the same constructor.
 */
#include "core/QRResult.h"

#include "core/DisplayText.h"

#include <utility>

namespace tamarindle {

QRResult::QRResult(std::string source, std::optional<std::int64_t> page, std::string text)
    : QRResult(Uuid::random(), std::move(source), page, std::move(text)) {}

// The inner source is the parameter, which hides the member. Only it passes through displayText(),
// on decoding too; text is stored unchanged.
QRResult::QRResult(Uuid id, std::string source, std::optional<std::int64_t> page, std::string text)
    : id(id), source(displayText(source)), page(page), text(std::move(text)) {}

Json QRResult::toJson() const {
    Json object = Json::object();
    object["id"] = id.text();
    object["source"] = source;
    // Without a page the key is left out, which fromJson() accepts as optional.
    if (page) object["page"] = *page;
    object["text"] = text;
    return object;
}

QRResult QRResult::fromJson(const Json& object) {
    json::requireObject(object, "QR result");
    const std::string idText = json::requiredText(object, "id");
    const auto id = Uuid::parse(idText);
    if (!id) throw JsonDecodingError("The value of \"id\" is not a UUID.");
    std::string source = json::requiredText(object, "source");
    const auto page = json::optionalInteger(object, "page");
    std::string text = json::requiredText(object, "text");
    return QRResult(*id, std::move(source), page, std::move(text));
}

}  // namespace tamarindle
