#pragma once

#include <condition_variable>
#include <mutex>

namespace tamarindle {

// The program's answers that it saw an item staged, as the thread that reads
// the channel while a request runs takes them in, for the work's thread that
// waits for them: one reader of the channel at a time. Closed when that
// reading ends (the request done, the program gone or the channel broken).
class WitnessAnswers {
public:
    // A request starts: nothing arrived yet, and answers may come.
    void open() {
        std::lock_guard guard(lock_);
        arrived_ = 0;
        closed_ = false;
    }
    void arrive() {
        {
            std::lock_guard guard(lock_);
            ++arrived_;
        }
        changed_.notify_all();
    }
    void close() {
        {
            std::lock_guard guard(lock_);
            closed_ = true;
        }
        changed_.notify_all();
    }
    // Takes one answer, waiting for it; false once none can come.
    bool take() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return arrived_ > 0 || closed_; });
        if (arrived_ == 0) return false;
        --arrived_;
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool closed_ = true;
};

}  // namespace tamarindle
