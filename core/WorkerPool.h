#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tamarindle {

// A small pool of threads for work that leaves its caller's thread (the
// asynchronous forms of the engine's entry points). Threads are started as
// work arrives, up to the limit; work beyond it waits in order. Work must not
// throw.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t maximumThreads);
    // Runs the work already queued, then joins every thread.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process-wide pool of the engine's asynchronous work: as many
    // threads as processors, at least four. Started on first use and never
    // joined, so nothing waits for it when the process exits.
    static WorkerPool& shared();

    // Queues the work. Throws std::system_error when no thread runs and none
    // can be started.
    void submit(std::function<void()> work);

    // Whether no work waits and no thread is running any.
    bool isIdle() const;

private:
    void loop();

    const std::size_t maximumThreads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;  // guarded by mutex_
    std::size_t idle_ = 0;                      // guarded by mutex_
    bool stopping_ = false;                     // guarded by mutex_
    std::vector<std::thread> threads_;          // guarded by mutex_
};

}  // namespace tamarindle
