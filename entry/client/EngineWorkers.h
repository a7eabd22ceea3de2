#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/JsonCoding.h"
#include "core/SourceStamps.h"
#include "entry/client/WorkerCeilings.h"
#include "entry/client/WorkerEnd.h"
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
    std::function<void(const Json& event)> onEvent;
};

// The program's engine workers: processes of tamarindle-engine, each started
// through the guard, that do the work which reads users' files, one request
// at a time (EngineService). A call takes a worker that is idle or starts
// one, registers it with the call's cancellation (whose cancel ends it at
// once, SIGTERM then SIGKILL to its process group), passes on its events and
// returns its answer. A worker that answered is kept for the next call,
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
    };

    // The workers of the running program: tamarindle-engine and the guard
    // beside it, the ceilings of this machine.
    static Settings standardSettings();
    // Started on first use, kept for the life of the process, with a worker
    // kept warm.
    static EngineWorkers& shared();

    explicit EngineWorkers(Settings settings);
    // Ends the idle workers; no call may still run.
    ~EngineWorkers();
    EngineWorkers(const EngineWorkers&) = delete;
    EngineWorkers& operator=(const EngineWorkers&) = delete;

    // The answer of the worker that did the call's work. Throws the
    // ConversionFailure the work failed with, ConversionFailure::cancelled()
    // once the call is cancelled, or the failure WorkerEnd gives when the
    // worker ended (or could not start). `workerEnded`, when given, is set
    // when the failure is the worker's end rather than the work's own.
    Json call(const WorkerCall& call, bool* workerEnded = nullptr);

    // Ends every idle worker now.
    void endIdle();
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
    std::unique_ptr<Worker> start();
    void keepIdle(std::unique_ptr<Worker> worker);
    // The keeper thread: starts workers (so that every guard's parent is a
    // thread that lives as long as the pool) and ends idle ones in time.
    void keep();
    // Whether the keeper is to start a warm worker now: none idle is free
    // of confinement, and no call runs (which may give one back).
    bool wantsWarm() const;

    const Settings settings_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> starts_;        // guarded by mutex_
    std::size_t running_ = 0;                         // calls under way, guarded by mutex_
    bool warming_ = false;                            // a warm worker starts, guarded by mutex_
    std::vector<std::unique_ptr<Worker>> idle_;       // guarded by mutex_, oldest first
    bool stopping_ = false;                           // guarded by mutex_
    std::thread keeper_;
};

}  // namespace tamarindle
