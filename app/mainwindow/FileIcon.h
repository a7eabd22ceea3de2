#pragma once

#include <QIcon>

#include "core/FileUrl.h"

namespace tamarindle {

// The desktop's icon for the file's type (from its name), else our symbol of
// its format, else a plain document.
QIcon fileIcon(const FileUrl& file);

}  // namespace tamarindle
