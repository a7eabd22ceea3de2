// media_convert SRC DEST [BITRATE]
//
// Runs one conversion through the media engine (probe, ffmpeg, the length
// check) and prints its notices and the time it took, for comparison with a
// bare ffmpeg run of the same arguments. The target format is DEST's
// extension; BITRATE (kb/s) sets the audio bit rate. The helpers are the
// build's application folder's, or those of the folder in TAMARINDLE_HELPERS.
#include <stdlib.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "engines/media/MediaConversion.h"

namespace fs = std::filesystem;
using namespace tamarindle;

namespace {

int usage() {
    std::fprintf(stderr, "usage: media_convert SRC DEST [BITRATE]\n");
    return 2;
}

// A private folder beside the destination, so that the result is moved into
// place with a rename.
fs::path makeWorkspace(const fs::path& destination) {
    std::string pattern = (destination.parent_path() / ".media_convert-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        const int error = errno;
        throw std::system_error(error, std::generic_category(), "mkdtemp");
    }
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    std::signal(SIGCHLD, SIG_DFL);
    if (argc < 3 || argc > 4) return usage();

    const fs::path source = fs::absolute(argv[1]);
    const fs::path destination = fs::absolute(argv[2]);
    const auto input = FileFormat::fromFileName(source.filename().string());
    const auto target = FileFormat::fromFileName(destination.filename().string());
    if (!input || !target) {
        std::fprintf(stderr, "media_convert: unknown format of %s\n", (!input ? source : destination).c_str());
        return 2;
    }
    ConversionSettings settings = ConversionSettings::defaults(*target);
    if (argc == 4) {
        const auto bitRate = parseInteger(argv[3]);
        if (!bitRate || *bitRate < 1) return usage();
        settings.audioBitrate = *bitRate;
    }
    if (fs::exists(destination)) {
        std::fprintf(stderr, "media_convert: %s already exists\n", destination.c_str());
        return 1;
    }
    const char* helpers = std::getenv("TAMARINDLE_HELPERS");
    const fs::path helperFolder = helpers ? fs::path(helpers) : fs::path(TAMARINDLE_APP_DIR) / "Contents/Helpers";

    fs::path workspace;
    try {
        workspace = makeWorkspace(destination);
        const MediaConversion conversion{EngineRunner(helperFolder),
                                         source,
                                         *input,
                                         *target,
                                         workspace / ("output." + std::string(target->fileExtension())),
                                         settings,
                                         workspace,
                                         // Progress as the router reports it.
                                         ProgressScope([](double) {})};
        const auto start = std::chrono::steady_clock::now();
        const auto notices = conversion.run();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        fs::rename(conversion.output, destination);
        fs::remove_all(workspace);
        for (const std::string& notice : notices) std::printf("notice: %s\n", notice.c_str());
        std::printf("seconds: %s\n", formatFixed(elapsed.count(), 3).c_str());
        return 0;
    } catch (const ConversionFailure& failure) {
        std::fprintf(stderr, "media_convert: %s\n", failure.errorDescription().c_str());
        if (failure.details()) std::fprintf(stderr, "%s\n", failure.details()->c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "media_convert: %s\n", error.what());
    }
    std::error_code ignored;
    if (!workspace.empty()) fs::remove_all(workspace, ignored);
    return 1;
}
