/*
 * Answers questions about file formats from two constant tables: one row per format, found by the
 * enum value as index, and a list of further extensions that lead to a format. A file name becomes
 * a format through the text after its last dot, tried against the aliases and then the raw values,
 * without opening the file. The other methods read the row of value_ or switch over it, so a
 * format carries no state beyond its case.
 */
#include "core/FileFormat.h"

#include "core/FileUrl.h"

#include <algorithm>

namespace tamarindle {

namespace {

using F = FileFormat;

struct FormatInfo {
    std::string_view rawValue;
    std::string_view fileExtension;
    std::string_view category;
};

// The rows must stand in the order of the enum, because value_ is the index: sevenZip is 24, so
// row 24 holds "7z". A row out of place still compiles but gives its format another one's name and
// category. Only gzip writes an extension that differs from its raw value.
constexpr std::array<FormatInfo, FileFormat::count> kFormats = {{
    {"jpg", "jpg", "Images"},     {"png", "png", "Images"},       {"webp", "webp", "Images"},
    {"heic", "heic", "Images"},   {"avif", "avif", "Images"},     {"bmp", "bmp", "Images"},
    {"tiff", "tiff", "Images"},   {"pdf", "pdf", "Documents"},    {"docx", "docx", "Documents"},
    {"txt", "txt", "Documents"},  {"mp3", "mp3", "Audio"},        {"m4a", "m4a", "Audio"},
    {"wav", "wav", "Audio"},      {"aiff", "aiff", "Audio"},      {"flac", "flac", "Audio"},
    {"mp4", "mp4", "Video"},      {"mov", "mov", "Video"},        {"m4v", "m4v", "Video"},
    {"mkv", "mkv", "Video"},      {"webm", "webm", "Video"},      {"gif", "gif", "Video"},
    {"zip", "zip", "Archives"},   {"tar", "tar", "Archives"},     {"gzip", "tar.gz", "Archives"},
    {"7z", "7z", "Archives"},     {"xz", "xz", "Archives"},       {"bz2", "bz2", "Archives"},
    {"rar", "rar", "Archives"},   {"svg", "svg", "Images"},
}};

struct Alias {
    std::string_view extension;
    FileFormat::Value format;
};

// Spelled in lower case, since fromFileName lowers the extension before it compares. No alias
// repeats a raw value, so each text leads to one format. The order here is also the order in which
// extensions() lists them.
constexpr Alias kAliases[] = {
    {"jpeg", F::jpg},  {"jpe", F::jpg},   {"tif", F::tiff}, {"svgz", F::svg},   {"heif", F::heic},
    {"heics", F::heic}, {"hif", F::heic}, {"aif", F::aiff}, {"aifc", F::aiff},  {"gz", F::gzip},
    {"tgz", F::gzip},  {"txz", F::xz},    {"tbz", F::bzip2}, {"tbz2", F::bzip2}, {"bzip2", F::bzip2},
};

// Keeps the order of the group, which is thus the order callers get. A source outside the group
// removes nothing: avif receives all six formats of its group.
std::vector<FileFormat> withoutSource(std::initializer_list<FileFormat::Value> group, FileFormat source) {
    std::vector<FileFormat> targets;
    for (const auto format : group)
        if (format != source) targets.emplace_back(format);
    return targets;
}

}  // namespace

// Listed in enum order, so a format's position here equals its index().
const std::array<FileFormat, FileFormat::count>& FileFormat::allCases() {
    static constexpr std::array<FileFormat, count> cases{
        F::jpg, F::png, F::webp, F::heic, F::avif, F::bmp,      F::tiff, F::pdf,   F::docx, F::txt,
        F::mp3, F::m4a, F::wav,  F::aiff, F::flac, F::mp4,      F::mov,  F::m4v,   F::mkv,  F::webm,
        F::gif, F::zip, F::tar,  F::gzip, F::sevenZip, F::xz, F::bzip2, F::rar, F::svg};
    return cases;
}

std::optional<FileFormat> FileFormat::fromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < count; ++i)
        if (kFormats[i].rawValue == text) return FileFormat(static_cast<Value>(i));
    return std::nullopt;
}

std::optional<FileFormat> FileFormat::fromUrl(const FileUrl& url) { return fromFileName(url.fileName()); }

// "backup.tar.GZ" is cut to "GZ", lowered to "gz" and found as an alias of gzip. A name without a
// dot gives none, and so does one that ends in a dot, as the empty extension matches no entry. A
// leading dot counts like any other: ".png" is a png.
std::optional<FileFormat> FileFormat::fromFileName(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(name.substr(dot + 1));
    // Only ASCII letters can spell a known extension, so ASCII lower-casing
    // is enough; other bytes are left alone and match nothing.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (const auto& alias : kAliases)
        if (alias.extension == extension) return FileFormat(alias.format);
    return fromRawValue(extension);
}

std::string_view FileFormat::rawValue() const { return kFormats[value_].rawValue; }

// The views point into the constant tables and stay valid after the format object is gone.
// "tar.gz" is not among them, because fromFileName sees only "gz".
std::vector<std::string_view> FileFormat::extensions() const {
    std::vector<std::string_view> extensions{rawValue()};
    for (const auto& alias : kAliases)
        if (alias.format == value_) extensions.push_back(alias.extension);
    return extensions;
}

std::string_view FileFormat::fileExtension() const { return kFormats[value_].fileExtension; }

std::string FileFormat::displayName() const {
    std::string name(rawValue());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return name;
}

std::string_view FileFormat::category() const { return kFormats[value_].category; }

// Leaves out avif and bmp, which isRasterImage adds, and svg, which neither method accepts
// although its category is "Images".
bool FileFormat::isStillImage() const {
    switch (value_) {
    case jpg: case png: case webp: case heic: case tiff:
        return true;
    default:
        return false;
    }
}

bool FileFormat::isRasterImage() const { return isStillImage() || value_ == avif || value_ == bmp; }

bool FileFormat::isVideo() const {
    switch (value_) {
    case mp4: case mov: case m4v: case mkv: case webm:
        return true;
    default:
        return false;
    }
}

std::vector<FileFormat> FileFormat::conversionTargets() const {
    switch (value_) {
    case jpg: case png:
        return withoutSource({jpg, png, webp, heic, tiff, pdf, docx}, *this);
    // avif, bmp and svg are sources only: no group in this switch offers them as a target.
    case webp: case heic: case avif: case bmp: case tiff: case svg:
        return withoutSource({jpg, png, webp, heic, tiff, pdf}, *this);
    case pdf:
        return {docx, jpg, png, txt};
    case docx:
        return {};
    case txt:
        return {pdf, jpg, png};
    case mp3: case m4a: case wav: case aiff: case flac:
        return withoutSource({mp3, m4a, wav, flac, aiff}, *this);
    case mp4: case mov: case m4v: case mkv: case webm:
        // m4v and webm are not in the group and get all six targets; mp4, mov and mkv get the
        // other five.
        return withoutSource({mp4, mov, mkv, gif, mp3, m4a}, *this);
    case gif:
        return {mp4, mov, mkv};
    case zip: case tar: case gzip: case rar:
        return withoutSource({zip, tar, gzip, rar}, *this);
    case sevenZip: case xz: case bzip2:
        return {zip, tar, gzip};
    }
    // Each of the 29 cases returns above, so this is reached only by a value outside the enum.
    // Without a default label, compilers can warn when a new format has no case.
    return {};
}

}  // namespace tamarindle
