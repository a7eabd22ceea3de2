#pragma once

#include <chrono>
#include <filesystem>

#include "tests/BuildPaths.h"
#include "tests/support/PollUntil.h"

// What the tests of the program's side of the workers share, without Qt.
namespace tamarindle::test {

inline const std::filesystem::path kHelpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

}  // namespace tamarindle::test
