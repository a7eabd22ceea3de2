#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/Uuid.h"

namespace tamarindle {

// Which "Copy" button of the QR results reads "Copied": the result copied
// last, or Copy All. Each copy counts one generation and schedules a reset
// for 1.5 seconds later that applies only if no copy came since, so an
// earlier copy's pending reset cannot cut a later one short. The schedule is
// the caller's (a single-shot timer in the window, a recorder in tests).
class CopyState {
public:
    using Task = std::function<void()>;
    using Schedule = std::function<void(std::chrono::milliseconds delay, Task task)>;

    static constexpr std::chrono::milliseconds resetDelay{1500};

    explicit CopyState(Schedule schedule);

    // A copy was made: of the result with that id, or of all (none).
    void copied(std::optional<Uuid> id);

    const std::optional<Uuid>& copiedId() const { return copiedId_; }
    bool copiedAll() const { return copiedAll_; }
    int generation() const { return generation_; }

    // Called after every change of the labels.
    std::function<void()> onChange;

private:
    void resetIfStill(int generation);

    Schedule schedule_;
    std::optional<Uuid> copiedId_;
    bool copiedAll_ = false;
    int generation_ = 0;
    // Pending resets hold it weakly, so one that fires after the state is
    // gone does nothing.
    std::shared_ptr<CopyState*> self_ = std::make_shared<CopyState*>(this);
};

}  // namespace tamarindle
