#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/media/MediaProbe.h"

// ffmpeg's metadata text format (";FFMETADATA1") for chapters, the way a
// chapter list reaches an output whose timeline differs from its source's.
namespace tamarindle {

// Seconds in whole milliseconds, halves rounded away from zero.
std::int64_t chapterMilliseconds(double seconds);

// The title with "=", ";", "#", "\" and line feeds escaped by a backslash.
std::string escapedChapterTitle(std::string_view title);

// The header line and, for each chapter in order, its block: timebase
// 1/1000, START and END in milliseconds, the escaped title. Line feeds end
// every line.
std::string chapterMetadataText(const std::vector<MediaChapter>& chapters);

}  // namespace tamarindle
