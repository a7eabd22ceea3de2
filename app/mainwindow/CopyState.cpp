/*
 * Remembers the latest copy and clears it after a delay.
 */
#include "app/mainwindow/CopyState.h"

namespace tamarindle {

CopyState::CopyState(Schedule schedule) : schedule_(std::move(schedule)) {}

void CopyState::copied(std::optional<Uuid> id) {
    const int generation = ++generation_;
    copiedAll_ = !id;
    copiedId_ = std::move(id);
    if (onChange) onChange();
    schedule_(resetDelay, [self = std::weak_ptr<CopyState*>(self_), generation] {
        if (const auto held = self.lock()) (*held)->resetIfStill(generation);
    });
}

void CopyState::resetIfStill(int generation) {
    // Copies at 0 and 1 second are generations 1 and 2; the reset due at 1.5 seconds carries 1 and
    // changes nothing.
    if (generation != generation_) return;
    copiedId_.reset();
    copiedAll_ = false;
    if (onChange) onChange();
}

}  // namespace tamarindle
