#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace tamarindle {

class ProcessCancellation;

// The bytes of the engine workers' messages that the program holds at once.
// A message waits its turn until those before it are let go and its bytes
// fit, so that whatever the workers send together costs the program the
// budget at most (or a single message alone, where one is larger). Any
// thread.
class MessageBudget {
public:
    explicit MessageBudget(std::size_t bytes) : total_(bytes) {}
    MessageBudget(const MessageBudget&) = delete;
    MessageBudget& operator=(const MessageBudget&) = delete;

    // Bytes held until it goes.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();

    private:
        friend class MessageBudget;
        Lease(MessageBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
        MessageBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
    };

    // Waits for the bytes, in turn; throws ConversionFailure::cancelled()
    // once the cancellation, when given, is cancelled meanwhile.
    Lease take(std::size_t bytes, const ProcessCancellation* cancellation = nullptr);

    std::size_t held() const;

private:
    void give(std::size_t bytes);

    const std::size_t total_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::size_t held_ = 0;                 // guarded by lock_
    std::uint64_t nextTurn_ = 0;           // guarded by lock_
    std::deque<std::uint64_t> waiting_;    // guarded by lock_: turns, in order
};

}  // namespace tamarindle
