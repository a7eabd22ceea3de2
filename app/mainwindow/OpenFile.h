#pragma once

#include "core/FileUrl.h"

namespace tamarindle {

// Opens the file with the desktop's default application for it. The URL is
// made from the path's bytes, so names that are not UTF-8 open too.
void openWithDefaultApplication(const FileUrl& file);

}  // namespace tamarindle
