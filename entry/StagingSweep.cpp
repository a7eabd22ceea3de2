#include "entry/StagingSweep.h"

#include "core/OutputTransaction.h"

namespace tamarindle {

void StagingSweep::sweepOnce(const std::filesystem::path& folder) {
    {
        std::lock_guard guard(lock_);
        if (!swept_.insert(folder).second) return;
    }
    OutputTransaction::removeStale(folder);
}

}  // namespace tamarindle
