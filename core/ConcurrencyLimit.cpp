/*
 * Counts the processors this process may use and maps a processor count to a number of parallel
 * jobs.
 */
#include "core/ConcurrencyLimit.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tamarindle {

int concurrencyLimit(int processors) {
    if (processors <= 3) return 1;
    if (processors < 8) return processors / 2;
    return 4;
}

int activeProcessorCount() {
    // The kernel refuses a mask smaller than its own (EINVAL): grow until it
    // fits.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        const int status = sched_getaffinity(0, bytes, set);
        const int count = status == 0 ? CPU_COUNT_S(bytes, set) : 0;
        // Saved before CPU_FREE, which could change errno.
        const int error = errno;
        CPU_FREE(set);
        if (status == 0) return std::max(count, 1);
        // A larger mask cures EINVAL alone, so other errors go straight to the count of online
        // processors.
        if (error != EINVAL) break;
    }
    return static_cast<int>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

}  // namespace tamarindle
