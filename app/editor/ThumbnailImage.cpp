/*
 * Asks the image engine for a thumbnail that fits the box and turns its raw pixel rows into a
 * QImage of the fixed RGBA format.
 */
#include "app/editor/ThumbnailImage.h"

#include "core/FileUrl.h"
#include "entry/client/EngineClient.h"

namespace tamarindle {

QImage imageOf(const EnginePicture& picture, QImage::Format format) {
    // QImage only borrows a buffer passed this way, so the deep copy is what lets the result
    // outlive the picture.
    return QImage(reinterpret_cast<const uchar*>(picture.pixels.data()), static_cast<int>(picture.width),
                  static_cast<int>(picture.height), static_cast<qsizetype>(picture.rowBytes), format)
        .copy();
}

QImage thumbnailImage(const std::filesystem::path& file, QSize box,
                      const std::shared_ptr<ProcessCancellation>& cancellation) {
    const EnginePicture picture = EngineClient().thumbnail(FileUrl(file), box.width(), box.height(), cancellation);
    return imageOf(picture, QImage::Format_RGBA8888_Premultiplied);
}

}  // namespace tamarindle
