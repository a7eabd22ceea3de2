#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Rect.h"

namespace tamarindle {

// One picture drawn on a PDF page: where it lies (points; in the page's
// default user space while scanning, in the displayed page's space, origin at
// its lower-left corner and y up, once placed), how finely it was sampled
// (pixels per inch of its placed size) and, when it may be copied into a
// document unchanged, the JPEG file it stores. Copies share the JPEG bytes.
struct PdfImagePlacement {
    Rect rect;
    double dpi = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> jpeg;
};

// Highest top edge first, since y grows upwards; equal tops keep their order.
inline void sortPlacementsByTop(std::vector<PdfImagePlacement>& placements) {
    std::stable_sort(placements.begin(), placements.end(), [](const PdfImagePlacement& a, const PdfImagePlacement& b) {
        return a.rect.maxY() > b.rect.maxY();
    });
}

}  // namespace tamarindle
