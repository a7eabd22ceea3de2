#pragma once

// Runs image conversions the way the conversion router does: each into a
// staging folder of its own, "result." and the target's extension inside it,
// the staging folder as the work folder.
#include "core/ConversionSettings.h"
#include "core/EngineRunner.h"
#include "core/FileFormat.h"
#include "core/RouteOutcome.h"
#include "engines/image/ImageEngine.h"
#include "tests/BuildPaths.h"
#include "tests/support/ImageTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace tamarindle::test {

inline const std::filesystem::path helperFolder = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

// A new staging folder dir/`name` and the file to write there, "result."
// and the format's extension.
struct Staged {
    std::filesystem::path folder;
    std::filesystem::path output;
};

inline Staged stageOutput(const TempDir& dir, const std::string& name, FileFormat format) {
    const std::filesystem::path folder = dir / name;
    std::filesystem::create_directories(folder);
    return {folder, folder / ("result." + std::string(format.fileExtension()))};
}

struct Converted {
    std::filesystem::path output;
    RouteOutcome outcome;
};

// Converts `source` to `target` in the staging folder dir/`stage`.
inline Converted convertImage(const TempDir& dir, const std::filesystem::path& source, FileFormat target,
                              const std::string& stage,
                              const ConversionSettings& settings = ConversionSettings::standard()) {
    const Staged staged = stageOutput(dir, stage, target);
    Converted converted{staged.output, {}};
    converted.outcome =
        ImageEngine::convert(source, target, converted.output, settings, EngineRunner(helperFolder), staged.folder);
    return converted;
}

// A table test's name after its case's file name ("photo.jpg" gives
// "photo_jpg"); the case has a `name`.
template <typename Case>
std::string caseFileName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

}  // namespace tamarindle::test
