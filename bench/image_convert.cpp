// image_convert SRC DEST
//
// Runs one conversion through ImageEngine::convert with the balanced
// settings, the way the conversion router does (a work folder beside the
// result, the result moved into place), and prints its notices. The target
// format is DEST's extension; a source of several frames and an image target
// make DEST a folder. Meant to be timed as a whole process beside the tools
// that do the same work alone (bench/image-bench.sh). The helpers are the
// build's application folder's, or those of the folder in TAMARINDLE_HELPERS.
#include <stdlib.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/FileFormat.h"
#include "engines/image/ImageEngine.h"

namespace fs = std::filesystem;
using namespace tamarindle;

namespace {

// A private folder beside the destination, so that the result is moved into
// place with a rename.
fs::path makeWorkspace(const fs::path& destination) {
    std::string pattern = (destination.parent_path() / ".image_convert-XXXXXX").string();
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: image_convert SRC DEST\n");
        return 2;
    }
    const fs::path source = fs::absolute(argv[1]);
    const fs::path destination = fs::absolute(argv[2]);
    const auto target = FileFormat::fromFileName(destination.filename().string());
    if (!target) {
        std::fprintf(stderr, "image_convert: unknown format of %s\n", destination.c_str());
        return 2;
    }
    if (fs::exists(destination)) {
        std::fprintf(stderr, "image_convert: %s already exists\n", destination.c_str());
        return 1;
    }
    const char* helpers = std::getenv("TAMARINDLE_HELPERS");
    const fs::path helperFolder = helpers ? fs::path(helpers) : fs::path(TAMARINDLE_APP_DIR) / "Contents/Helpers";

    fs::path workspace;
    try {
        workspace = makeWorkspace(destination);
        const fs::path staged = workspace / ("result." + std::string(target->fileExtension()));
        const RouteOutcome outcome = ImageEngine::convert(source, *target, staged, ConversionSettings::standard(),
                                                          EngineRunner(helperFolder), workspace);
        fs::rename(staged, destination);
        fs::remove_all(workspace);
        for (const std::string& notice : outcome.notices) std::printf("notice: %s\n", notice.c_str());
        return 0;
    } catch (const ConversionFailure& failure) {
        std::fprintf(stderr, "image_convert: %s\n", failure.errorDescription().c_str());
        if (failure.details()) std::fprintf(stderr, "%s\n", failure.details()->c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "image_convert: %s\n", error.what());
    }
    std::error_code ignored;
    if (!workspace.empty()) fs::remove_all(workspace, ignored);
    return 1;
}
