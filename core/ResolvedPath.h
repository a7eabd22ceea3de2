#pragma once

#include <filesystem>

namespace tamarindle {

// The absolute path with its "." and ".." steps taken as the system takes
// them: ".." after a symbolic link leaves the folder the link leads to, not
// the folder that holds the link ("link/../photo.png" is beside the link's
// target). Every other component stays as given, symbolic links included,
// so the path keeps the user's view; repeated separators go. Where a ".."
// follows something that is neither a folder nor a link to one (it is
// missing, or a file, or the links loop), the rest stays as given, for the
// system to refuse as it would.
std::filesystem::path resolvedPath(const std::filesystem::path& absolute);

}  // namespace tamarindle
