#include "core/sys/FreedMemory.h"

#include <malloc.h>

#include <algorithm>

namespace tamarindle::freedMemory {

namespace {

// Blocks from this size on are mapped apart, and unmapped when freed: a
// frame or a decoder's tables come from the heap, a huge image's pixels do
// not linger.
constexpr int kMappedFrom = 32 << 20;
// Free memory at the heap's top is handed back only beyond this.
constexpr int kKeptAtTop = 64 << 20;

std::size_t heldFree() { return ::mallinfo2().fordblks; }

}  // namespace

void keepForReuse() {
    ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    ::mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
}

void giveBack() { ::malloc_trim(0); }

bool giveBackGrowth(std::size_t& heldAfterLast, std::size_t worth) {
    const std::size_t held = heldFree();
    if (held < heldAfterLast + worth) {
        // Memory taken up again counts as kept: growth is measured from the
        // least the allocator has held since.
        heldAfterLast = std::min(heldAfterLast, held);
        return false;
    }
    ::malloc_trim(0);
    heldAfterLast = heldFree();
    return true;
}

}  // namespace tamarindle::freedMemory
