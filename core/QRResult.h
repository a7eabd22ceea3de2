#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/JsonCoding.h"
#include "core/Uuid.h"

namespace tamarindle {

// One decoded QR code and where it was found.
struct QRResult {
    // Gets a new random id. The source name is kept as valid UTF-8 (see
    // displayText).
    QRResult(std::string source, std::optional<std::int64_t> page, std::string text);

    // Identity of the result within a list.
    Uuid id;
    // File name of the input the code was found in.
    std::string source;
    // 1-based page of a PDF or frame of a multi-frame image; none for a
    // single-frame image and for an SVG.
    std::optional<std::int64_t> page;
    // The decoded text.
    std::string text;

    // {"id", "source", "page" (only when present), "text"}.
    Json toJson() const;
    // Strict: "id", "source" and "text" are required, types are checked, and
    // the id must be a UUID; failures throw JsonDecodingError.
    static QRResult fromJson(const Json& object);

    friend bool operator==(const QRResult&, const QRResult&) = default;

private:
    QRResult(Uuid id, std::string source, std::optional<std::int64_t> page, std::string text);
};

}  // namespace tamarindle
