#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>

#include "core/FileUrl.h"
#include "core/MediaDetails.h"
#include "core/ToolKind.h"

namespace tamarindle {

// What the generic editor panel shows for a tool, and its texts. Pure.
namespace StandardPanelRules {

// The sections below the preview, in the panel's order.
enum Section : unsigned {
    trimStrip = 1u << 0,
    playheadSlider = 1u << 1,
    transport = 1u << 2,
    speed = 1u << 3,
    channels = 1u << 4,
    silence = 1u << 5,
    frameTimes = 1u << 6,
    splitPoints = 1u << 7,
    order = 1u << 8,
};
unsigned sections(ToolKind tool);

enum class Preview { none, crop, collage, video, waveformSymbol, cover };
// The first preview that applies: the crop view once the picture exists,
// the collage, the video player, the waveform symbol, the cover section.
Preview preview(ToolKind tool, bool hasImage, bool showsVideo);

inline constexpr std::array<double, 9> speeds = {0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4};

// One file's name, else "N files".
QString fileLine(const std::vector<FileUrl>& urls);
// The playhead slider's upper bound: the duration, 1 without details,
// never below 0.001 s.
double playheadMaximum(const std::optional<MediaDetails>& media);
// "1.50s, 4.25s": stored order, nothing sorted or merged.
QString frameTimesText(const std::vector<double>& times);
// "2.50 s".
QString positionText(double seconds);

}  // namespace StandardPanelRules

}  // namespace tamarindle
