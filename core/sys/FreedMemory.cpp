#include "core/sys/FreedMemory.h"

#include <malloc.h>

namespace tamarindle::freedMemory {

namespace {

// Blocks from this size on are mapped apart, and unmapped when freed: a
// frame or a decoder's tables come from the heap, a huge image's pixels do
// not linger.
constexpr int kMappedFrom = 32 << 20;
// Free memory at the heap's top is handed back only beyond this.
constexpr int kKeptAtTop = 64 << 20;

}  // namespace

void keepForReuse() {
    ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    ::mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
}

void giveBack() { ::malloc_trim(0); }

}  // namespace tamarindle::freedMemory
