#pragma once

#include <string_view>
#include <vector>

#include "core/FileUrl.h"

namespace tamarindle {

// The local files of "text/uri-list" data (RFC 2483), read from the raw bytes
// so names that are not UTF-8 survive: lines end in CRLF (a bare LF is taken
// too), lines starting with "#" are comments, escapes are decoded to bytes.
// A "file:" URL is local when its host is empty, "localhost" or this
// computer's name; every other item (another host, another scheme, text that
// is not a file URL) is left out.
std::vector<FileUrl> localFilesOfUriList(std::string_view bytes);

}  // namespace tamarindle
