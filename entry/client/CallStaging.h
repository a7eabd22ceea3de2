#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "core/StagingLock.h"
#include "entry/protocol/WorkerMessages.h"

namespace tamarindle {

class ProcessCancellation;
class StagedOutputs;

// The staging folders the program makes for one call that commits outputs,
// one in each destination (as OutputTransaction makes them, recorded in the
// staging journal and locked), before the worker is asked: the worker may
// write in these and its temporary folder alone, and the program places
// what it stages there. Each destination is swept of stale staging folders
// the first time this process stages in it. The folders go, with whatever
// is left in them, with this.
class CallStaging {
public:
    explicit CallStaging(const std::vector<std::filesystem::path>& destinations);
    ~CallStaging();
    CallStaging(const CallStaging&) = delete;
    CallStaging& operator=(const CallStaging&) = delete;

    const worker::StagingFolders& folders() const { return folders_; }

    // Places a run the worker staged, each item into the destination it
    // names under the first free name (OutputTransaction::placeItem), and
    // records each placed in `staged`; the answer the worker waits for. An
    // item must be one `staged` witnesses (a file or folder the worker made
    // in the staging folder of that destination, reached through folders
    // only), and the item placed the one witnessed, or a copy of it; else
    // WorkerProtocolError. A placement that fails is that item's failure;
    // once the call is cancelled, every one left fails as cancelled.
    Json place(const std::vector<worker::StagedItem>& run, StagedOutputs& staged,
               const std::set<std::filesystem::path>& workerStaging,
               const std::shared_ptr<ProcessCancellation>& cancellation) const;

private:
    worker::StagingFolders folders_;
    // Each destination's OutputTransaction::namesKeptAsGiven, as the call
    // began: a placement found at its name is then confirmed.
    std::vector<bool> namesKeptAsGiven_;
    std::vector<std::unique_ptr<StagingLock>> locks_;
};

}  // namespace tamarindle
