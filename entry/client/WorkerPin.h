#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace tamarindle {

// An open editor's claim on an engine worker of its own
// (EngineWorkers::pin): the calls made with it go to that one worker, which
// keeps the editor's film open and stays however long the editor is left
// alone; cancelling such a call asks the worker to abandon it rather than
// ending the worker. Closing the claim, or releasing its last holder, ends
// the worker (once its call is over). Any thread.
class WorkerPin {
public:
    WorkerPin(std::uint64_t key, std::function<void(std::uint64_t key)> release)
        : key_(key), release_(std::move(release)) {}
    ~WorkerPin() { close(); }
    WorkerPin(const WorkerPin&) = delete;
    WorkerPin& operator=(const WorkerPin&) = delete;

    std::uint64_t key() const { return key_; }
    // Only the first call has an effect; calls made with the pin afterwards
    // fail as cancelled.
    void close() {
        if (!closed_.exchange(true)) release_(key_);
    }

private:
    const std::uint64_t key_;
    const std::function<void(std::uint64_t)> release_;
    std::atomic<bool> closed_ = false;
};

}  // namespace tamarindle
