#pragma once

#include <filesystem>

#include <QImage>
#include <QSize>

namespace tamarindle {

// The file's first image upright, decoded at about the size that fits in the
// box (never enlarged), as 8-bit premultiplied RGBA whatever the file held.
// Fails as ImageEngine does when no image can be read. Any thread.
QImage thumbnailImage(const std::filesystem::path& file, QSize box);

}  // namespace tamarindle
