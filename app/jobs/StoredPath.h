#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/FileUrl.h"

namespace tamarindle {

// How a path is stored as JSON text: the path itself when it is UTF-8, which
// is almost always; else its "file://" URL text, since JSON text cannot hold
// the other bytes of a Linux file name.
std::string storedPath(const FileUrl& url);

// Reads either form back, byte for byte; none for a text that is neither an
// absolute path nor a "file://" URL.
std::optional<FileUrl> fileUrlFromStoredPath(std::string_view text);

}  // namespace tamarindle
