#include "core/DelayedWork.h"

#include <thread>
#include <utility>

namespace tamarindle {

DelayedWork& DelayedWork::shared() {
    // Leaked on purpose: the thread may still wait on the members when static
    // objects are destroyed at exit.
    static DelayedWork* const instance = new DelayedWork();
    return *instance;
}

DelayedWork::DelayedWork() { std::thread([this] { loop(); }).detach(); }

void DelayedWork::schedule(std::chrono::steady_clock::duration delay, std::function<void()> action) {
    {
        std::lock_guard guard(mutex_);
        due_.emplace(std::chrono::steady_clock::now() + delay, std::move(action));
    }
    wake_.notify_one();
}

void DelayedWork::loop() {
    std::unique_lock guard(mutex_);
    for (;;) {
        if (due_.empty()) {
            wake_.wait(guard);
            continue;
        }
        auto first = due_.begin();
        if (std::chrono::steady_clock::now() < first->first) {
            wake_.wait_until(guard, first->first);
            continue;
        }
        auto action = std::move(first->second);
        due_.erase(first);
        guard.unlock();
        // An exception must not end the process from this thread; the action
        // is abandoned and the thread goes on with the next.
        try {
            action();
        } catch (...) {
        }
        guard.lock();
    }
}

}  // namespace tamarindle
