/*
 * Turns text/uri-list bytes into the files they name on this computer, in their order and with
 * repeats kept. localFilesOfUriList() cuts and trims the lines; localFile() checks scheme and host
 * and rebuilds the URL without its host for FileUrl to parse.
 */
#include "platform/desktop/UriList.h"

#include <unistd.h>

#include <climits>
#include <optional>
#include <string>

namespace tamarindle {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters alone, so the result does not depend on the locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

const std::string& hostName() {
    static const std::string name = [] {
        // The last byte is held back from gethostname and stays zero, so even a truncated name is
        // terminated.
        char buffer[HOST_NAME_MAX + 1] = {};
        if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
        return std::string(buffer);
    }();
    return name;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<FileUrl> localFile(std::string_view item) {
    constexpr std::string_view kScheme = "file:";
    if (item.size() < kScheme.size() || !equalsIgnoringCase(item.substr(0, kScheme.size()), kScheme))
        return std::nullopt;
    std::string_view rest = item.substr(kScheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost") &&
            (hostName().empty() || !equalsIgnoringCase(host, hostName())))
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    // "file:/path", the short form some programs write, has no host at all.
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    return FileUrl::fromAbsoluteString(std::string("file://").append(rest));
}

}  // namespace

std::vector<FileUrl> localFilesOfUriList(std::string_view bytes) {
    std::vector<FileUrl> files;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const std::string_view line = trimmed(bytes.substr(0, end));
        // On a last line without a newline, end + 1 would wrap to 0, nothing would be removed and
        // the loop would not end.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (auto file = localFile(line)) files.push_back(std::move(*file));
    }
    return files;
}

}  // namespace tamarindle
