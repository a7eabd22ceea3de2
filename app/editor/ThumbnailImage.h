#pragma once

#include <filesystem>
#include <memory>

#include <QImage>
#include <QSize>

namespace tamarindle {

class ProcessCancellation;

// The file's first image upright, decoded by an engine worker at about the
// size that fits in the box (never enlarged), as 8-bit premultiplied RGBA
// whatever the file held. Fails as the image engine does when no image can be
// read; cancelling ends the worker. Any thread but the main one.
QImage thumbnailImage(const std::filesystem::path& file, QSize box,
                      const std::shared_ptr<ProcessCancellation>& cancellation = nullptr);

// The same from an engine picture, copied.
struct EnginePicture;
QImage imageOf(const EnginePicture& picture, QImage::Format format);

}  // namespace tamarindle
