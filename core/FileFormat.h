#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamarindle {

class FileUrl;

// One of the 29 file formats Tamarindle reads or writes. The order of the
// cases is stored (a job's one-byte action code keeps the index) and the raw
// value is the stored identity, so neither may change.
class FileFormat {
public:
    enum Value : std::uint8_t {
        jpg, png, webp, heic, avif, bmp, tiff,
        pdf, docx, txt,
        mp3, m4a, wav, aiff, flac,
        mp4, mov, m4v, mkv, webm, gif,
        zip, tar, gzip, sevenZip, xz, bzip2, rar,
        svg,
    };
    static constexpr std::size_t count = 29;

    constexpr FileFormat(Value value) : value_(value) {}
    // Compares and switches as its case.
    constexpr operator Value() const { return value_; }
    constexpr std::size_t index() const { return value_; }

    static const std::array<FileFormat, count>& allCases();

    // The format whose raw value is exactly the text (no aliases, case
    // matters).
    static std::optional<FileFormat> fromRawValue(std::string_view text);
    // The format a file name says, from its last extension and the known
    // aliases; the file itself is never touched.
    static std::optional<FileFormat> fromUrl(const FileUrl& url);
    static std::optional<FileFormat> fromFileName(std::string_view name);

    // The lower-case name ("jpg", "7z", "bz2", "gzip").
    std::string_view rawValue() const;
    // Every extension fromFileName takes for this format, in lower case: the
    // raw value first, then its aliases ("gzip", "gz", "tgz").
    std::vector<std::string_view> extensions() const;
    // The extension of an output of this format ("tar.gz" for gzip).
    std::string_view fileExtension() const;
    // The raw value upper-cased ("JPG", "7Z", "GZIP").
    std::string displayName() const;
    // "Images", "Documents", "Audio", "Video" or "Archives".
    std::string_view category() const;

    bool isStillImage() const;
    bool isRasterImage() const;
    // The five video containers (not gif).
    bool isVideo() const;

    // The formats this one converts to, in a fixed order, never itself.
    std::vector<FileFormat> conversionTargets() const;

private:
    Value value_;
};

}  // namespace tamarindle
