/*
 * Turns a chapter list into text that ffmpeg can read as an extra input, with chapterMetadataText
 * building the blocks from the other two functions' times and titles.
 */
#include "engines/media/ChapterMetadata.h"

#include <cmath>

#include "core/NumberFormat.h"

namespace tamarindle {

// 0.0625 s is 62.5 ms and becomes 63.
std::int64_t chapterMilliseconds(double seconds) { return std::int64_t(std::round(seconds * 1000)); }

std::string escapedChapterTitle(std::string_view title) {
    std::string escaped;
    escaped.reserve(title.size());
    for (char c : title) {
        // Working byte by byte is fine for UTF-8, whose multi-byte characters contain none of
        // these values. "A=B" becomes "A\=B".
        if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string chapterMetadataText(const std::vector<MediaChapter>& chapters) {
    std::string text = ";FFMETADATA1\n";
    for (const MediaChapter& chapter : chapters) {
        text += "[CHAPTER]\nTIMEBASE=1/1000\n";
        text += "START=" + formatInteger(chapterMilliseconds(chapter.start)) + "\n";
        text += "END=" + formatInteger(chapterMilliseconds(chapter.end)) + "\n";
        text += "title=" + escapedChapterTitle(chapter.title) + "\n";
    }
    return text;
}

}  // namespace tamarindle
