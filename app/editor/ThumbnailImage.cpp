#include "app/editor/ThumbnailImage.h"

#include "engines/image/ImageEngine.h"

namespace tamarindle {

QImage thumbnailImage(const std::filesystem::path& file, QSize box) {
    const image::Bitmap decoded = ImageEngine::decodeThumbnail(file, false, box.width(), box.height());
    const image::Bitmap drawn = ImageEngine::previewBitmap(decoded, decoded.width(), decoded.height(), false);
    return QImage(drawn.data(), static_cast<int>(drawn.width()), static_cast<int>(drawn.height()),
                  static_cast<qsizetype>(drawn.rowBytes()), QImage::Format_RGBA8888_Premultiplied)
        .copy();
}

}  // namespace tamarindle
