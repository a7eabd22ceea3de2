#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamarindle {

// The location of a file or folder: an absolute path kept byte for byte, since
// Linux names need not be UTF-8. Text forms are made only where text is
// needed: "file://" URL text for JSON, and display text for what users see.
class FileUrl {
public:
    // Throws std::invalid_argument for a path that is not absolute or holds
    // a NUL byte.
    explicit FileUrl(std::filesystem::path path);

    // The "file://" text of a URL, as absoluteString() writes it: an empty
    // host or "localhost", then the percent-encoded absolute path. Anything
    // else (another scheme, a query or fragment, a bad escape) gives none.
    static std::optional<FileUrl> fromAbsoluteString(std::string_view text);

    const std::string& native() const { return path_; }
    std::filesystem::path path() const { return path_; }

    // The last path component (trailing slashes ignored), as bytes.
    std::string fileName() const;
    // The text after the last dot of the last path component; empty when it
    // has no dot.
    std::string pathExtension() const;

    // The last path component and the whole path as valid UTF-8.
    std::string displayName() const;
    std::string displayPath() const;

    // "file://" followed by the path, every byte outside the unreserved and
    // path characters written as %XX.
    std::string absoluteString() const;

    friend bool operator==(const FileUrl&, const FileUrl&) = default;
    friend std::strong_ordering operator<=>(const FileUrl&, const FileUrl&) = default;

private:
    std::string path_;
};

}  // namespace tamarindle
