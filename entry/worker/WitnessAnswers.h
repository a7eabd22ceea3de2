#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "core/JsonCoding.h"

namespace tamarindle {

// The program's answers to runs of items staged (where it placed each), as
// the thread that reads the channel while a request runs takes them in, for
// the work's thread that waits for them: one reader of the channel at a
// time. Closed when that reading ends (the request done, the program gone or
// the channel broken).
class WitnessAnswers {
public:
    // A request starts: nothing arrived yet, and answers may come.
    void open() {
        std::lock_guard guard(lock_);
        arrived_.clear();
        closed_ = false;
    }
    void arrive(Json answer) {
        {
            std::lock_guard guard(lock_);
            arrived_.push_back(std::move(answer));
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
    // Takes one answer, waiting for it; none once none can come.
    std::optional<Json> take() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return !arrived_.empty() || closed_; });
        if (arrived_.empty()) return std::nullopt;
        Json answer = std::move(arrived_.front());
        arrived_.pop_front();
        return answer;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Json> arrived_;
    bool closed_ = true;
};

}  // namespace tamarindle
