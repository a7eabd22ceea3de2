/*
 * Turns the machine's memory and the number of jobs run at once into ceilings: forThisMachine()
 * gathers both figures and forMachine() does the sums.
 */
#include "entry/client/WorkerCeilings.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/ConcurrencyLimit.h"

namespace tamarindle {

WorkerCeilings WorkerCeilings::forMachine(std::int64_t physicalBytes, int jobsAtOnce) {
    const std::int64_t share = physicalBytes / std::max(1, jobsAtOnce);
    WorkerCeilings ceilings;
    // With 16 GiB and 8 jobs the share is 2 GiB, so this is raised to 4 GiB; with 64 GiB it is 8
    // GiB.
    ceilings.general = std::max(imageRoom, share);
    ceilings.archives = std::min(archiveRoom, ceilings.general);
    return ceilings;
}

WorkerCeilings WorkerCeilings::forThisMachine() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::int64_t physical = pages > 0 && pageSize > 0 ? std::int64_t{pages} * pageSize : imageRoom;
    // A test meets the ceilings of a machine of another size with this.
    if (const char* size = std::getenv("TAMARINDLE_MACHINE_MEMORY")) {
        std::int64_t bytes = 0;
        const char* end = size + std::strlen(size);
        // The whole text must be a positive number: "8G" stops at the G and leaves the measured
        // size in place.
        if (std::from_chars(size, end, bytes).ptr == end && bytes > 0) physical = bytes;
    }
    return forMachine(physical, concurrencyLimit(activeProcessorCount()));
}

}  // namespace tamarindle
