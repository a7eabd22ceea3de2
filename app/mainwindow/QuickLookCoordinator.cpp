/*
 * Sorts files into preview kinds by their format, and holds the list being previewed for a
 * presenter that reads it back by index.
 */
#include "app/mainwindow/QuickLookCoordinator.h"

#include "core/FileFormat.h"

namespace tamarindle {

PreviewKind previewKindOf(const FileUrl& file) {
    const auto format = FileFormat::fromUrl(file);
    if (!format) return PreviewKind::other;
    if (*format == FileFormat::pdf) return PreviewKind::pdf;
    if (*format == FileFormat::txt) return PreviewKind::text;
    if (*format == FileFormat::gif || format->isRasterImage() || *format == FileFormat::svg) return PreviewKind::image;
    if (format->isVideo() || format->category() == "Audio") return PreviewKind::media;
    return PreviewKind::other;
}

QuickLookCoordinator& QuickLookCoordinator::shared() {
    static QuickLookCoordinator coordinator;
    return coordinator;
}

void QuickLookCoordinator::show(std::vector<FileUrl> urls) {
    // The list is replaced before the presenter runs, because the presenter is handed only the
    // coordinator and reads the files from it.
    items_ = std::move(urls);
    if (presenter_) presenter_(*this);
}

std::optional<FileUrl> QuickLookCoordinator::item(int index) const {
    // The range check comes before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= count()) return std::nullopt;
    return items_[static_cast<std::size_t>(index)];
}

}  // namespace tamarindle
