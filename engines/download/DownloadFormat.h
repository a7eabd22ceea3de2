#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tamarindle {

// What a link download keeps: the sound as MP3 or the video as MP4. The raw
// value is stored in job records and is the extension of the saved file.
class DownloadFormat {
public:
    enum Value : std::uint8_t { mp3, mp4 };
    static constexpr std::size_t count = 2;

    constexpr DownloadFormat(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // mp3, mp4.
    static const std::array<DownloadFormat, count>& allCases();
    // Exactly "mp3" or "mp4"; any other text (other case included) gives none.
    static std::optional<DownloadFormat> fromRawValue(std::string_view text);

    std::string_view rawValue() const;
    // The raw value upper-cased: "MP3", "MP4".
    std::string_view displayName() const;

private:
    Value value_;
};

}  // namespace tamarindle
