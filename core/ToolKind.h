#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/FileFormat.h"

namespace tamarindle {

// One of the 20 file tools. As for FileFormat, the order of the cases and the
// raw values are stored and may not change.
class ToolKind {
public:
    enum Value : std::uint8_t {
        compress, removeMetadata, cropImage, normalizeAudio, muteVideo,
        trimVideo, splitPDF, extractArchive, createPDF, mergePDF,
        cropVideo, changeVideoSpeed, joinVideos, videoSnapshots, splitVideo,
        audioToVideo, trimAudio, audioChannels, createCollage, readQRCode,
    };
    static constexpr std::size_t count = 20;

    constexpr ToolKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }
    constexpr std::size_t index() const { return value_; }

    static const std::array<ToolKind, count>& allCases();
    // The eleven tools that open the tool editor before they run, in their
    // fixed order.
    static const std::array<ToolKind, 11>& editorTools();

    static std::optional<ToolKind> fromRawValue(std::string_view text);

    // The case name itself ("removeMetadata").
    std::string_view rawValue() const;
    // "Compress", "Remove Metadata", ...; both crop tools are "Crop".
    std::string_view title() const;
    bool opensEditor() const;
    // The tools that turn all their files into one output (create PDF,
    // merge PDF, create collage, join videos).
    bool combinesFiles() const;

    // The tools that apply to a selection of files, one format per file
    // (duplicates count, order does not), in declaration order.
    static std::vector<ToolKind> tools(const std::vector<FileFormat>& formats);

private:
    Value value_;
};

}  // namespace tamarindle
