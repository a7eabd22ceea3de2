/*
 * Sweeps up after killed runs in a fixed order: standard() gathers the places, and run() hands
 * each to the module that works there, with no cleaning rules of its own.
 */
#include "app/shell/LeftoverSweep.h"

#include "app/jobs/JobHistory.h"
#include "app/shell/IntentFile.h"
#include "core/StagingJournal.h"
#include "entry/client/EngineWorkers.h"
#include "platform/desktop/AtomicFile.h"
#include "platform/desktop/BundleInfo.h"
#include "platform/desktop/RecentDocuments.h"
#include "platform/desktop/XdgDirectories.h"

namespace tamarindle {

LeftoverSweep LeftoverSweep::standard() {
    return {
        .stagingJournal = xdg::stateHome() / BundleInfo::main().dataFolderName().toStdString() / "staging-folders",
        .historyFile = JobHistory::standardFolder() / JobHistory::fileName,
        .recentFiles = RecentDocuments::standardFile(),
        .cacheHome = xdg::cacheHome(),
    };
}

void LeftoverSweep::run() const {
    StagingJournal::shared().start(stagingJournal);
    removeAtomicWriteLeftovers(historyFile);
    RecentDocuments::removeAbandonedTemporaries(recentFiles);
    removeAbandonedIntentCopies(cacheHome);
    // Takes no path: unlike the four steps before it, this one does not depend on the struct's
    // fields.
    EngineWorkers::removeAbandonedFolders();
}

}  // namespace tamarindle
