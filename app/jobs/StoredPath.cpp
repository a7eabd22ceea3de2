#include "app/jobs/StoredPath.h"

#include "core/DisplayText.h"

namespace tamarindle {

std::string storedPath(const FileUrl& url) {
    const std::string& path = url.native();
    return displayText(path) == path ? path : url.absoluteString();
}

std::optional<FileUrl> fileUrlFromStoredPath(std::string_view text) {
    // A path starts with "/", so a "file:" text is always the URL form.
    if (text.starts_with("file:")) return FileUrl::fromAbsoluteString(text);
    if (!text.starts_with('/') || text.find('\0') != std::string_view::npos) return std::nullopt;
    return FileUrl(std::string(text));
}

}  // namespace tamarindle
