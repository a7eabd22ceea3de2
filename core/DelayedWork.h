#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace tamarindle {

// One process-wide thread that runs short actions after a delay (the delayed
// SIGKILL of a cancelled child). It starts on first use and is never joined:
// the object is leaked and its thread detached, so nothing waits for it when
// the process exits.
class DelayedWork {
public:
    static DelayedWork& shared();

    // Runs the action on the delayed-work thread once the delay has passed.
    // Actions run one at a time, in the order of their due times; an action
    // must be short. One that throws is abandoned without ending the process.
    void schedule(std::chrono::steady_clock::duration delay, std::function<void()> action);

    DelayedWork(const DelayedWork&) = delete;
    DelayedWork& operator=(const DelayedWork&) = delete;

private:
    DelayedWork();
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
};

}  // namespace tamarindle
