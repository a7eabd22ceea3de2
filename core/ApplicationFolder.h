#pragma once

#include <filesystem>

namespace tamarindle {

// The application folder is the folder the program runs from: the program is
// <folder>/bin/tamarindle, beside Contents/ with its helpers, resources and
// Info.json. It is found from the program's own path, never from the current
// directory or PATH.

// The application folder of the program at `program`.
std::filesystem::path applicationFolderOf(const std::filesystem::path& program);

// The running program's application folder, from /proc/self/exe. An unreadable
// link gives a folder that does not exist, so nothing is then found in it.
std::filesystem::path applicationFolder();

}  // namespace tamarindle
