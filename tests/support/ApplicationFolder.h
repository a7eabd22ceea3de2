#pragma once

#include <filesystem>
#include <fstream>

namespace tamarindle::test {

// A program inside an application folder, as open at login needs it:
// <root>/bin/tamarindle beside <root>/Contents/Info.json. Returns the
// program's path.
inline std::filesystem::path makeApplicationFolder(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "Contents");
    std::ofstream(root / "Contents" / "Info.json") << "{}";
    std::ofstream(root / "bin" / "tamarindle") << "#!/bin/sh\n";
    return root / "bin" / "tamarindle";
}

}  // namespace tamarindle::test
