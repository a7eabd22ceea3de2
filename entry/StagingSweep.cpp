/*
 * Sweeps each destination folder once per StagingSweep object, even when several threads ask.
 */
#include "entry/StagingSweep.h"

#include <utility>

#include "core/OutputTransaction.h"

namespace tamarindle {

void StagingSweep::sweepOnce(const std::filesystem::path& folder) {
    std::function<void(const std::filesystem::path&)> report;
    {
        std::lock_guard guard(lock_);
        // Entered before the sweep, so a second caller returns at once, perhaps while the first is
        // still removing.
        if (!swept_.insert(folder).second) return;
        report = report_;
    }
    // Runs unlocked: slow removal blocks nobody, and report may call back here.
    OutputTransaction::removeStale(folder);
    if (report) report(folder);
}

void StagingSweep::markSwept(const std::filesystem::path& folder) {
    std::lock_guard guard(lock_);
    swept_.insert(folder);
}

void StagingSweep::reportTo(std::function<void(const std::filesystem::path&)> report) {
    std::lock_guard guard(lock_);
    report_ = std::move(report);
}

}  // namespace tamarindle
