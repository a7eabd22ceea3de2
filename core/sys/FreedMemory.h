#pragma once

namespace tamarindle::freedMemory {

// How a process that does the same work over and over (an engine worker)
// treats the memory it frees. By default the C library hands large blocks
// back to the system as they are freed, so that the next request's decoder
// and buffers fault in and zero the same pages again (most of a media
// probe's time). Kept for reuse, they cost that once; giveBack() returns
// them when the process falls idle.
void keepForReuse();
void giveBack();

}  // namespace tamarindle::freedMemory
