#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/FileUrl.h"

namespace tamarindle {

// How Quick Preview shows a file, from its name's format.
enum class PreviewKind { image, pdf, media, text, other };
PreviewKind previewKindOf(const FileUrl& file);

// The files Quick Preview steps through. The rows hand it their outputs; the
// preview window installs itself as the presenter and reads the items back
// by index. One coordinator per process, kept for its life. Main thread only.
class QuickLookCoordinator {
public:
    using Presenter = std::function<void(QuickLookCoordinator& coordinator)>;

    static QuickLookCoordinator& shared();

    // Replaces the items and brings up the preview on them; without a
    // presenter only the items change.
    void show(std::vector<FileUrl> urls);

    int count() const { return static_cast<int>(items_.size()); }
    // The file at the index; none outside the list.
    std::optional<FileUrl> item(int index) const;
    const std::vector<FileUrl>& items() const { return items_; }

    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }

private:
    std::vector<FileUrl> items_;
    Presenter presenter_;
};

}  // namespace tamarindle
