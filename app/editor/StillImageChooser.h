#pragma once

#include <filesystem>
#include <optional>

#include "core/FileUrl.h"

class QWidget;

namespace tamarindle {

// The cover chooser of create video: a modal file dialog titled "Choose a
// still image" that takes one existing file of the image formats, opened in
// `folder` (when given); none when the user cancels.
std::optional<FileUrl> chooseStillImage(const std::filesystem::path& folder = {}, QWidget* parent = nullptr);

}  // namespace tamarindle
