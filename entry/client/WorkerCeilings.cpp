#include "entry/client/WorkerCeilings.h"

#include <unistd.h>

#include <algorithm>

#include "core/ConcurrencyLimit.h"

namespace tamarindle {

WorkerCeilings WorkerCeilings::forMachine(std::int64_t physicalBytes, int jobsAtOnce) {
    const std::int64_t share = physicalBytes / std::max(1, jobsAtOnce);
    WorkerCeilings ceilings;
    ceilings.general = std::max(imageRoom, share);
    ceilings.archives = std::min(archiveRoom, ceilings.general);
    return ceilings;
}

WorkerCeilings WorkerCeilings::forThisMachine() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t physical = pages > 0 && pageSize > 0 ? std::int64_t{pages} * pageSize : imageRoom;
    return forMachine(physical, concurrencyLimit(activeProcessorCount()));
}

}  // namespace tamarindle
