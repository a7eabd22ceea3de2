#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/FileUrl.h"
#include "core/MediaDetails.h"
#include "core/ToolKind.h"

namespace tamarindle {

// What the tool editor's preview work is given and hands back.

// Everything the editor shows first.
struct EditorLoadResult {
    // PNG bytes, in display order.
    std::vector<std::string> pictures{};
    std::optional<MediaDetails> media{};
    // Peak levels of trim audio, in time order; empty for every other tool.
    std::vector<double> waveform{};
    // The source's size in pixels (the first image's, or the video's), which
    // the first picture reports; 0 by 0 when there is none to report.
    std::int64_t displayWidth = 0;
    std::int64_t displayHeight = 0;
    // A reduced copy in the workspace to play instead of the first file.
    std::optional<FileUrl> playbackFile{};
};

struct EditorPreviewInput {
    std::vector<FileUrl> files;
    // The first file: the source of the probe, the stills and the player.
    FileUrl first;
    ToolKind tool;
    // The workspace folder, for the files the work writes.
    std::filesystem::path folder;
    // The codecs the editor's player decodes, as ffprobe names them; none
    // for an editor that plays nothing. An MKV or WebM source gets a
    // playback copy only when the player cannot decode its first video
    // or first audio stream.
    std::optional<std::set<std::string>> playerCodecs{};
};

struct EditorTimelineInput {
    FileUrl source;
    // The source's length in seconds; the thumbnails show eighths of it.
    double duration = 0;
    std::filesystem::path folder;
};

struct EditorSilenceInput {
    FileUrl source;
    std::filesystem::path folder;
    // The range to examine, seconds of the source.
    double start = 0;
    double end = 0;
    // Decibels.
    double threshold = 0;
};

// The part of the range that remains once silent ends are removed.
using EditorSoundRange = std::pair<double, double>;

}  // namespace tamarindle
