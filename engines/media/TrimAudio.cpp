// The trim-audio tool, and the chapter files of the tools that change a
// file's timeline.
#include <fcntl.h>

#include <algorithm>
#include <functional>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/SecondsFormat.h"
#include "core/Uuid.h"
#include "core/WholeFile.h"
#include "engines/media/ChapterMetadata.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/RunEncoder.h"

namespace tamarindle {

namespace {

// Writes the chapters that `place` keeps (it gives a chapter its new times,
// or none to drop it) into a new chapter file in the workspace.
std::optional<std::filesystem::path> writeChapters(
    const std::vector<MediaChapter>& chapters, const std::filesystem::path& workspace,
    const std::function<std::optional<MediaChapter>(const MediaChapter&)>& place) {
    std::vector<MediaChapter> kept;
    for (const MediaChapter& chapter : chapters)
        if (auto placed = place(chapter)) kept.push_back(std::move(*placed));
    // Without a chapter to keep, no file is written, and the empty result tells the caller to add
    // no chapter input.
    if (kept.empty()) return std::nullopt;
    const std::filesystem::path file = workspace / ("chapters-" + Uuid::random().text() + ".txt");
    // O_EXCL makes the creation fail rather than overwrite an existing file, and mode 0600 limits
    // access to the owner.
    writeWholeFile(file, chapterMetadataText(kept), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return file;
}

}  // namespace

// Clips each chapter to the range and shifts it so that the range starts at 0. For the range 10 to
// 40, a chapter from 5 to 20 becomes 0 to 10, and one from 40 to 50 is dropped.
std::optional<std::filesystem::path> MediaToolJob::writeChapterMetadata(double start, double end) const {
    return writeChapters(probe.chapters, workspace, [start, end](const MediaChapter& chapter) {
        const double from = std::max(chapter.start, start);
        const double to = std::min(chapter.end, end);
        // Written as a negation so that a chapter with a NaN time is dropped along with the empty
        // ones.
        if (!(from < to)) return std::optional<MediaChapter>();
        return std::optional<MediaChapter>({from - start, to - start, chapter.title});
    });
}

// Dividing by the speed moves chapters along with the sound: at speed 2, a chapter from 30 to 60
// becomes 15 to 30.
std::optional<std::filesystem::path> MediaToolJob::writeSpeedChapterMetadata(double speed) const {
    return writeChapters(probe.chapters, workspace, [speed](const MediaChapter& chapter) {
        const double from = chapter.start / speed;
        const double to = chapter.end / speed;
        if (!(from < to)) return std::optional<MediaChapter>();
        return std::optional<MediaChapter>({from, to, chapter.title});
    });
}

void MediaToolJob::trimAudio() {
    auto [start, end] = validatedTimeRange(options, probe.duration);
    if (options.automaticTrim) {
        const EngineRunner& scanner = tools ? tools->runner() : runner;
        // The detected limits replace the chosen ones. This has to come before the chapters, the
        // filter and the expected length, which all use start and end.
        std::tie(start, end) = detectSilence(scanner, source, workspace, start, end, options.silenceThreshold);
    }
    const std::optional<MediaStream> stream = probe.chosenAudioStream(std::nullopt);
    if (!stream) throw ConversionFailure::invalid("This file has no audio track.");
    const std::optional<std::filesystem::path> chapters = writeChapterMetadata(start, end);
    const auto [codec, extraFilters] = audioOutputArguments(*stream, stream->channels);

    // The whole input is decoded and the range cut by the filter, which is
    // exact to the sample where a seek is not.
    std::vector<std::string> filters = {"asetpts=PTS-STARTPTS",
                                        "atrim=start=" + formatSeconds(start) + ":end=" + formatSeconds(end),
                                        "asetpts=PTS-STARTPTS"};
    // The extra filters come last, so they see only the kept samples, with timestamps already
    // starting at 0. The first asetpts makes the trim times count from the first sample, and the
    // second removes the offset atrim leaves.
    filters.insert(filters.end(), extraFilters.begin(), extraFilters.end());

    ArgumentList arguments = {"-i", source.string()};
    // The format option applies to the input that follows it. This file is the second input, hence
    // index 1 for the chapters below.
    if (chapters) appendArguments(arguments, {"-f", "ffmetadata", "-i", chapters->string()});
    appendArguments(arguments, {"-map", "0:" + formatInteger(stream->index), "-af", filterChain(filters)});
    appendArguments(arguments, codec);
    appendArguments(arguments, coverArtArguments());
    // The value -1 turns off chapter copying. Otherwise ffmpeg would take over the source's
    // chapters with their untrimmed times.
    appendArguments(arguments, {"-map_chapters", chapters ? "1" : "-1"});
    runEncoder(runner, arguments, output, workspace, progress, end - start);
    verifyDecodedLength(std::nullopt, false, std::nullopt, end - start);
}

}  // namespace tamarindle
