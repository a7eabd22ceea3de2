/*
 * Shares a fixed number of bytes among threads in strict order of arrival. take() queues a turn
 * number, blocks until that turn is first and its bytes fit, and hands out a Lease. When the Lease
 * ends or is assigned over, give() returns the bytes and wakes the waiters. A Lease keeps a plain
 * pointer to the budget, so the budget must outlive it.
 */
#include "entry/client/MessageBudget.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/ProcessCancellation.h"

namespace tamarindle {

MessageBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MessageBudget::Lease& MessageBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The bytes already held go back first, or overwriting this lease would lose them to the
        // budget.
        if (budget_) budget_->give(bytes_);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MessageBudget::Lease::~Lease() {
    if (budget_) budget_->give(bytes_);
}

MessageBudget::Lease MessageBudget::take(std::size_t bytes, const ProcessCancellation* cancellation) {
    std::unique_lock lock(lock_);
    const std::uint64_t turn = nextTurn_++;
    waiting_.push_back(turn);
    // With a total of 100 and 60 held, a message of 50 waits, and one of 30 behind it waits too
    // although it would fit. When nothing is held, the first in line goes whatever its size, so
    // one larger than the total does not wait forever.
    const auto mayGo = [&] { return waiting_.front() == turn && (held_ == 0 || held_ + bytes <= total_); };
    // A cancellation ends the worker, whose message nobody waits for then;
    // it is looked at now and then, since it tells nobody.
    while (!mayGo()) {
        changed_.wait_for(lock, std::chrono::milliseconds(50));
        if (cancellation && cancellation->isCancelled()) {
            // A turn left in the queue would reach the front and block those behind it.
            waiting_.erase(std::find(waiting_.begin(), waiting_.end(), turn));
            lock.unlock();
            changed_.notify_all();
            cancellation->check();
        }
    }
    waiting_.pop_front();
    held_ += bytes;
    lock.unlock();
    // The next in line may fit as well, and only becomes first now.
    changed_.notify_all();
    return Lease(this, bytes);
}

std::size_t MessageBudget::held() const {
    std::lock_guard guard(lock_);
    return held_;
}

void MessageBudget::give(std::size_t bytes) {
    {
        std::lock_guard guard(lock_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

}  // namespace tamarindle
