/*
 * Maps the two download formats to and from their text, with parsing done by comparing against
 * each listed case.
 */
#include "engines/download/DownloadFormat.h"

namespace tamarindle {

const std::array<DownloadFormat, DownloadFormat::count>& DownloadFormat::allCases() {
    static const std::array<DownloadFormat, count> cases{mp3, mp4};
    return cases;
}

std::optional<DownloadFormat> DownloadFormat::fromRawValue(std::string_view text) {
    for (DownloadFormat format : allCases())
        if (format.rawValue() == text) return format;
    return std::nullopt;
}

// Whatever is not mp3 reads as "mp4", so a new value needs its own branch here.
std::string_view DownloadFormat::rawValue() const { return value_ == mp3 ? "mp3" : "mp4"; }

std::string_view DownloadFormat::displayName() const { return value_ == mp3 ? "MP3" : "MP4"; }

}  // namespace tamarindle
