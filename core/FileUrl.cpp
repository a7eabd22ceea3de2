#include "core/FileUrl.h"

#include <stdexcept>
#include <utility>

namespace tamarindle {

namespace {

constexpr std::string_view kScheme = "file://";

// "%", "?" and "#" are missing on purpose: left bare, they would be read back as an escape or
// refused. Bytes from 0x80 up match nothing here either and are escaped.
bool isPathCharacter(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

FileUrl::FileUrl(std::filesystem::path path) : path_(std::move(path).native()) {
    if (path_.empty() || path_.front() != '/') throw std::invalid_argument("A file URL needs an absolute path.");
    if (path_.find('\0') != std::string::npos) throw std::invalid_argument("A file path cannot hold a NUL byte.");
}

std::optional<FileUrl> FileUrl::fromAbsoluteString(std::string_view text) {
    if (!startsWithIgnoringCase(text, kScheme)) return std::nullopt;
    text.remove_prefix(kScheme.size());
    // Removes the host but leaves its slash, which starts the path: "localhost/tmp" becomes
    // "/tmp". Another host fails the next test, since its name does not begin with a slash.
    if (startsWithIgnoringCase(text, "localhost/")) text.remove_prefix(std::string_view("localhost").size());
    if (text.empty() || text.front() != '/') return std::nullopt;

    std::string path;
    path.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Two digits must follow the percent sign: "/a%4" ends too early, while "/a%41" gives
            // 4 * 16 + 1 = 65, the letter A.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            const char byte = static_cast<char>(high * 16 + low);
            if (byte == '\0') return std::nullopt;
            path.push_back(byte);
            // Skips the two digits; the loop's own step skips the percent sign.
            i += 2;
        } else if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#') {
            return std::nullopt;
        } else {
            path.push_back(static_cast<char>(c));
        }
    }
    // Cannot fail the constructor's checks: the text began with a slash and zero bytes were
    // refused.
    return FileUrl(std::filesystem::path(std::move(path)));
}

std::string FileUrl::fileName() const {
    std::string_view path = path_;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // The root has no component after its slash, so it serves as its own name.
    if (path == "/") return std::string(path);
    return std::string(path.substr(path.rfind('/') + 1));
}

std::string FileUrl::pathExtension() const {
    const std::string name = fileName();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string FileUrl::absoluteString() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(kScheme);
    text.reserve(kScheme.size() + path_.size());
    for (const char byte : path_) {
        const auto c = static_cast<unsigned char>(byte);
        if (isPathCharacter(c)) {
            text.push_back(byte);
        } else {
            text.push_back('%');
            text.push_back(kHex[c >> 4]);
            text.push_back(kHex[c & 0xF]);
        }
    }
    return text;
}

}  // namespace tamarindle
