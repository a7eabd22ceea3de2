#pragma once

#include <filesystem>

namespace tamarindle {

// Removes the file, symbolic link or folder (with everything in it) at the
// path and ignores every failure. Returns whether nothing is left there,
// for callers that go on differently when the removal failed.
bool removeItemQuietly(const std::filesystem::path& path) noexcept;

}  // namespace tamarindle
