#pragma once

#include <optional>

#include "core/FileUrl.h"

class QWidget;

namespace tamarindle {

// The cover chooser of create video: a modal file dialog titled "Choose a
// still image" that takes one existing file of the image formats; none when
// the user cancels.
std::optional<FileUrl> chooseStillImage(QWidget* parent = nullptr);

}  // namespace tamarindle
