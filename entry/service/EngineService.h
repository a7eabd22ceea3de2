#pragma once

#include <cstdint>
#include <memory>

#include "core/JsonCoding.h"
#include "entry/StagingSweep.h"
#include "entry/worker/WorkerChannel.h"

namespace tamarindle {

class ProcessCancellation;

// The engine worker's side of the channel: reads one request at a time,
// runs it with the engines on this process's threads and answers it, with
// progress, the staging folders it makes and removes, and other events on
// the way (see EngineWorkers for the program's side). A request that fails
// is answered with its ConversionFailure; the worker then serves the next.
// Cancelling a request is ending this process, which the program does.
class EngineService {
public:
    explicit EngineService(WorkerChannel& channel);

    // Serves requests until the program closes the channel; the process's
    // exit status.
    int serve();

private:
    // The request's answer; throws what the work failed with.
    Json handle(const Json& request, const std::shared_ptr<ProcessCancellation>& cancellation);
    void sendEvent(Json event);

    WorkerChannel& channel_;
    // Each destination folder is swept of stale staging folders once in the
    // life of the worker.
    std::shared_ptr<StagingSweep> sweep_;
};

}  // namespace tamarindle
