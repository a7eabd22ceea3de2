#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/JsonCoding.h"

namespace tamarindle {

// A video link of one of the four supported sites, reduced to one canonical
// "https" URL. parsing() is the single gate through which link text enters:
// everything after it works with the canonical URL only. A decoded record is
// not checked again, so the downloader parses its URL once more.
struct DownloadLink {
    static constexpr const char* invalidLinkMessage = "Paste a video link from YouTube, X, TikTok or Instagram.";

    // The canonical link's absolute text: scheme "https", no user, password,
    // port or fragment.
    std::string url;
    // The site's display name: "YouTube", "X", "TikTok" or "Instagram".
    std::string platform;

    // Validates and canonicalises link text. Every rejection throws
    // ConversionFailure::invalid(invalidLinkMessage). Pure; any thread.
    static DownloadLink parsing(std::string_view text);

    // {"url", "platform"}, in that order.
    Json toJson() const;
    // Both keys required as text; the platform is not checked against the
    // four names. Failures throw JsonDecodingError.
    static DownloadLink fromJson(const Json& object);

    friend bool operator==(const DownloadLink&, const DownloadLink&) = default;
};

}  // namespace tamarindle

template <>
struct std::hash<tamarindle::DownloadLink> {
    std::size_t operator()(const tamarindle::DownloadLink& link) const noexcept {
        const std::size_t url = std::hash<std::string>{}(link.url);
        return url ^ (std::hash<std::string>{}(link.platform) + 0x9e3779b97f4a7c15ULL + (url << 6) + (url >> 2));
    }
};
