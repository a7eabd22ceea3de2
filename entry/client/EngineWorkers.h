#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/JsonCoding.h"
#include "core/SourceStamps.h"
#include "entry/client/MessageBudget.h"
#include "entry/client/StagedOutputs.h"
#include "entry/client/WorkerCeilings.h"
#include "entry/client/WorkerEnd.h"
#include "entry/client/WorkerPin.h"
#include "entry/protocol/CborReader.h"
#include "entry/protocol/WorkerMessages.h"
#include "entry/protocol/WorkerNotes.h"
#include "entry/protocol/WorkerAccess.h"

namespace tamarindle {

class ProcessCancellation;

// One piece of work for an engine worker.
struct WorkerCall {
    // The request, as EngineService reads it; the pool adds the memory
    // ceiling of the work's kind.
    Json request;
    WorkKind kind = WorkKind::other;
    // The files the work reads, stamped as the call is made: should the
    // worker end, one that changed meanwhile explains it.
    SourceStamps sources;
    // Cancelling ends the worker at once; none means the call cannot be
    // cancelled.
    std::shared_ptr<ProcessCancellation> cancellation;
    // Every event the worker sends on the way (progress, a committed
    // output, a thumbnail), on the calling thread.
    std::function<void(const worker::WorkerMessage& event)> onEvent;
    // The folders the work writes into: for a call that commits outputs,
    // the program makes a staging folder in each (CallStaging) and names
    // them in the request; the worker writes there and in its TMPDIR, and
    // the program places what it stages.
    std::vector<std::filesystem::path> outputFolders{};
    // Reads the answer's value, before the worker is kept; what it throws
    // (WorkerProtocolError) ends the worker as one that broke the protocol.
    // None: the answer must be null.
    std::function<void(CborReader& value)> readAnswer{};
    // The most bytes a message of the call may hold.
    std::size_t messageBytes = worker::maximumMessageBytes;
    // For a call that commits outputs: the items the worker staged for
    // commit, as witnessed and placed by the program (StagedOutputs). None:
    // the call commits nothing.
    StagedOutputs* staged = nullptr;
    // An editor's call: it goes to the editor's own worker, and a cancel
    // asks that worker to abandon it.
    std::shared_ptr<WorkerPin> pin{};
};

// How the worker of a call ended, when the call failed with its end.
struct WorkerCallEnd {
    // The failure is the worker's end rather than the work's own.
    bool ended = false;
    // Someone else stopped it (the system's out-of-memory killer, a user's
    // kill): the work itself is not to blame, and may be tried again.
    bool stoppedFromOutside = false;
    // The batch notes it wrote during the call (WorkerNotes), in order.
    std::vector<worker::BatchNote> notes;
};

// The program's engine workers: processes of tamarindle-engine, each started
// through the guard, that do the work which reads users' files, one request
// at a time (EngineService). A call takes a worker that is idle or starts
// one, registers it with the call's cancellation (whose cancel ends it at
// once, SIGTERM then SIGKILL to its process group), passes on its events and
// reads its answer. Nothing a worker sends is believed unchecked: a message
// of the wrong shape or size, or a path outside what the call allows, ends
// the worker as a broken one. An open editor has a worker of its own (pin),
// given none of the pool's calls and kept until the editor closes; a cancel
// of the editor's call asks that worker to abandon it, and ends it only when
// it does not answer in time. Any other worker that answered is kept for the
// next call, unless its data segment stayed large or it has been idle a
// while; one that ended meanwhile (a crash, the memory ceiling, a kill) costs
// that call only: its staging folders and temporary folder are removed, and the call
// of the wrong shape or size, a path outside what the call allows, or an
// output it did not stage, ends the worker as a broken one; what all workers'
// messages hold at once is bounded. A worker that answered is kept for the next call,
// unless its data segment stayed large or it has been idle a while; one that
// ended meanwhile (a crash, the memory ceiling, a kill) costs that call
// only: its staging folders and temporary folder are removed, and the call
// fails with words that say what happened (WorkerEnd). Any thread; calls
// block their thread and may run side by side.
class EngineWorkers {
public:
    struct Settings {
        // tamarindle-engine and the guard it starts through.
        std::filesystem::path program;
        std::filesystem::path guard;
        WorkerCeilings ceilings;
        // Idle workers kept at most, and for how long.
        std::size_t keptIdle = 4;
        std::chrono::milliseconds idleLife{10'000};
        // A worker whose data segment holds more than this after a call is
        // ended rather than kept (one that does not say is kept).
        std::int64_t keptData = std::int64_t{256} << 20;
        // One worker is kept started at all times, however long idle, and
        // started again once used up, so that work after a pause does not
        // wait for one to start.
        bool keepWarm = false;
        // How long a worker asked to abandon an editor's call has to answer
        // before it is ended.
        std::chrono::milliseconds abandonWithin{2000};
        // The bytes of all workers' messages held at once (MessageBudget).
        std::size_t heldMessageBytes = std::size_t{64} << 20;
    };

    // The workers of the running program: tamarindle-engine and the guard
    // beside it, the ceilings of this machine.
    static Settings standardSettings();
    // Started on first use, kept for the life of the process, with a worker
    // kept warm; its idle workers end as the process exits.
    static EngineWorkers& shared();

    explicit EngineWorkers(Settings settings);
    // Ends the idle workers; no call may still run.
    ~EngineWorkers();
    EngineWorkers(const EngineWorkers&) = delete;
    EngineWorkers& operator=(const EngineWorkers&) = delete;

    // Reads the answer of the worker that did the call's work. Throws the
    // ConversionFailure the work failed with, ConversionFailure::cancelled()
    // once the call is cancelled, or the failure WorkerEnd gives when the
    // worker ended (or could not start). `end`, when given, tells of the
    // worker's end. A worker found gone before it took the request (killed
    // while idle) costs nothing: the request goes to a new one.
    void call(const WorkerCall& call, WorkerCallEnd* end = nullptr);

    // A claim on a worker of its own for an open editor, which starts with
    // the first call made with it (the claim must not outlive the pool).
    std::shared_ptr<WorkerPin> pin();

    // Ends every idle worker now.
    void endIdle();
    // Ends every idle worker now, and each worker whose call ends from now
    // on rather than keeping it.
    void close();
    std::size_t idleCount() const;
    const Settings& settings() const { return settings_; }

    // A temporary folder's name prefix: each worker gets one of its own as
    // its TMPDIR, removed when it ends (and at the next start should the
    // program be killed).
    static constexpr const char* temporaryPrefix = "tamarindle-worker-";
    // Removes the temporary folders of workers whose program is gone from
    // the system's temporary folder. Never fails.
    static void removeAbandonedFolders();

private:
    struct Worker;

    // An idle worker whose confinement covers the call's access, else a new
    // one.
    std::unique_ptr<Worker> take(const WorkerAccess& access);
    // The pin's worker once no other call of its editor has it, or, when it
    // has none that lives, one to pin as take gives it; none when its worker
    // does not cover the access, for a call that goes as any other. Throws
    // ConversionFailure::cancelled() for a pin closed or a call cancelled
    // meanwhile.
    std::optional<std::unique_ptr<Worker>> takePinned(std::uint64_t pin, const WorkerAccess& access,
                                                      const ProcessCancellation* cancellation);
    // Gives the pin's editor its worker back, or ends the worker when the
    // editor closed meanwhile; none lets the next call of the editor start
    // a new one.
    void givePinned(std::uint64_t pin, std::unique_ptr<Worker> worker);
    // The warm worker is what an editor takes for its own: the one started
    // next in its place loads, while the editor is open, what the work on
    // the editor's files calls (its Apply's job goes to it), as the one taken
    // had loaded it for earlier work.
    void prepareWarmFor(const WorkerAccess& access);
    void unpin(std::uint64_t pin);
    std::unique_ptr<Worker> start();
    void keepIdle(std::unique_ptr<Worker> worker);
    // The keeper thread: starts workers (so that every guard's parent is a
    // thread that lives as long as the pool) and ends idle ones in time.
    void keep();
    // Whether the keeper is to start a warm worker now: none idle is free
    // of confinement, and no call runs (which may give one back).
    bool wantsWarm() const;

    const Settings settings_;
    MessageBudget messages_;
    // The environment workers start with (less TMPDIR) and the folder their
    // temporary folders go in, as the pool was made.
    std::vector<std::string> environment_;
    std::filesystem::path temporaryBase_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> starts_;        // guarded by mutex_
    std::size_t running_ = 0;                         // calls under way, guarded by mutex_
    bool warming_ = false;                            // a warm worker starts, guarded by mutex_
    std::vector<std::unique_ptr<Worker>> idle_;       // guarded by mutex_, oldest first
    // What the next warm worker is to load as it starts (prepareWarmFor).
    std::optional<Json> warmFor_;                     // guarded by mutex_
    // Each open editor's worker while no call has it, and whether one has.
    struct Pinned {
        std::unique_ptr<Worker> worker;
        bool busy = false;
    };
    std::map<std::uint64_t, Pinned> pinned_;          // guarded by mutex_
    std::uint64_t nextPin_ = 0;                       // guarded by mutex_
    bool stopping_ = false;                           // guarded by mutex_
    bool closed_ = false;                             // guarded by mutex_
    std::thread keeper_;
};

}  // namespace tamarindle
