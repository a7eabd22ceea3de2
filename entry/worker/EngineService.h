#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Descriptor.h"
#include "core/JsonCoding.h"
#include "core/OutputTransaction.h"
#include "entry/StagingSweep.h"
#include "entry/protocol/WorkerChannel.h"
#include "entry/worker/WitnessAnswers.h"
#include "entry/worker/WorkLibraries.h"

namespace tamarindle {

class ProcessCancellation;

// The engine worker's side of the channel: reads one request at a time,
// runs it with the engines, confined to what it needs (CallConfinement), in
// a copy of this process made for it or, for an editor, in this process, and
// answers it, with
// progress, the staging folders it makes and removes, and other events on
// the way (see EngineWorkers for the program's side). A request that fails
// is answered with its ConversionFailure; the worker then serves the next.
// The program cancels a request by asking that it be abandoned (an editor's)
// or by ending this process.
class EngineService {
public:
    explicit EngineService(WorkerChannel& channel);

    // Serves requests until the program closes the channel; the process's
    // exit status.
    int serve();

private:
    // The answer to send: the result, or the failure the work met. A
    // resident worker also says how large its data segment stayed.
    Json answer(const Json& request, bool resident);
    // The request's answer; throws what the work failed with.
    Json handle(const Json& request, const std::shared_ptr<ProcessCancellation>& cancellation);
    // Sends the event with what waited for the next message (see below).
    // False when the program is gone.
    bool sendEvent(Json event);
    // Progress goes out at most every tenth of a second (and at its end); the
    // latest value rides along with any message sent meanwhile.
    void sendProgress(double value);

    // After an editor's still: readies those of the frames beside it until
    // the next request comes.
    void drawNeighbours(const Json& request);

    // Reads what the program sends while an editor's request runs in this
    // process, until `done` (an eventfd) is written: an ask to abandon it
    // cancels it; an answer that items were seen goes to letProgramWitness;
    // the program gone, or anything else, cancels it and breaks the channel.
    void watchForAbandon(const Json& request, ProcessCancellation& cancellation, int done);
    // A copy's reading of the program's answer to a run it staged; none when
    // the program is gone or the channel broken, which cancels the request.
    std::optional<Json> receivePlaced();
    // Waits for the copy made for a request to end, and ends it should the
    // program go first. Its wait status; none when the program went.
    std::optional<int> waitForCopy(pid_t copy);

    // Hands the program a run of items staged for commit, which it places,
    // and waits for each one's outcome; throws when it cannot.
    std::vector<OutputTransaction::Placed> placeThroughProgram(const std::vector<OutputTransaction::Placement>& run);
    // A test's hook: see the definition.
    void endForTestAfterCommits();
    void openTestHook();
    // Takes in the folders the copy that just ended swept.
    void noteSweptByCopy();

    WorkerChannel& channel_;
    int commitsForTest_ = -1;
    Descriptor testHook_;
    // What need not wake the program by itself: each message wakes a thread
    // there, which costs more than a small file's conversion takes. A
    // removed staging folder the program never hears of, should this worker
    // end first, is one it finds gone.
    std::mutex witnessLock_;
    std::mutex pendingLock_;
    std::vector<std::filesystem::path> removedStaging_;
    std::optional<double> pendingProgress_;
    double sentProgress_ = 0;
    std::chrono::steady_clock::time_point lastProgress_;
    // Each destination folder is swept of stale staging folders once in the
    // life of the worker: a copy that sweeps one says so through this pipe.
    std::shared_ptr<StagingSweep> sweep_;
    Descriptor sweptRead_;
    Descriptor sweptWrite_;
    // Confined to the first editor request it served (WorkerAccess).
    bool confined_ = false;
    // What the allocator held free after it last handed memory back.
    std::size_t freeHeldAfterGiveBack_ = 0;
    // What the copies start with.
    WorkLibraries libraries_;
    // The program sent what it may not while a request ran.
    std::atomic<bool> brokenChannel_ = false;
    // What the program answers to runs staged, read by watchForAbandon.
    WitnessAnswers witnessed_;
    // In a copy: its request's cancellation and number.
    std::shared_ptr<ProcessCancellation> copyCancellation_;
    std::optional<std::int64_t> copyNumber_;
};

}  // namespace tamarindle
