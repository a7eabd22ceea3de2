#pragma once

#include <filesystem>
#include <vector>

// What the program lets a worker name: the paths it reports are believed
// only where the program's own call put them. Paths compare as written:
// absolute, without NUL bytes, "." or ".." parts, doubled or trailing
// separators.
namespace tamarindle::worker {

// A staging folder the program may remove for a worker: named as the
// program names them (".tamarindle-" and a UUID) and directly inside one of
// `parents` (the call's output folders and the worker's TMPDIR).
bool isStagingFolderIn(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& parents);

// An output a worker committed: somewhere inside one of the call's output
// folders, and not one of them itself.
bool liesInside(const std::filesystem::path& item, const std::vector<std::filesystem::path>& folders);

}  // namespace tamarindle::worker
