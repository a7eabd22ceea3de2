#include "core/WorkerPool.h"

#include <algorithm>
#include <utility>

namespace tamarindle {

WorkerPool::WorkerPool(std::size_t maximumThreads) : maximumThreads_(std::max<std::size_t>(maximumThreads, 1)) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

WorkerPool& WorkerPool::shared() {
    // Leaked on purpose: its threads may still be working when the process
    // exits, and joining them then would hold the exit up.
    static WorkerPool* pool = new WorkerPool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}

void WorkerPool::submit(std::function<void()> work) {
    std::unique_lock guard(mutex_);
    queue_.push_back(std::move(work));
    if (idle_ >= queue_.size() || threads_.size() >= maximumThreads_) {
        guard.unlock();
        wake_.notify_one();
        return;
    }
    try {
        threads_.emplace_back([this] { loop(); });
    } catch (...) {
        // Running threads will take the work in time; with none, nobody would.
        if (threads_.empty()) {
            queue_.pop_back();
            throw;
        }
    }
}

bool WorkerPool::isIdle() const {
    std::lock_guard guard(mutex_);
    return queue_.empty() && idle_ == threads_.size();
}

void WorkerPool::loop() {
    std::unique_lock guard(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping, nothing left
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        work();
        guard.lock();
    }
}

}  // namespace tamarindle
