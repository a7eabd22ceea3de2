#pragma once

#include <cstddef>

namespace tamarindle::freedMemory {

// How a process that does the same work over and over (an engine worker)
// treats the memory it frees. By default the C library hands large blocks
// back to the system as they are freed, so that the next request's decoder
// and buffers fault in and zero the same pages again (most of a media
// probe's time). Kept for reuse, they cost that once; giveBack() returns
// them when the process falls idle.
void keepForReuse();
void giveBack();

// Hands back what the allocator holds free, when that has grown by at least
// `worth` bytes since the last time (`heldAfterLast`, which this keeps up to
// date): what a large job freed goes back to the system, while the few pages
// a small one freed stay for the next. Handing pages back costs a flush on
// every processor the process's threads ran on, and the next job the faults
// to get them again. True when memory was handed back.
bool giveBackGrowth(std::size_t& heldAfterLast, std::size_t worth);

}  // namespace tamarindle::freedMemory
