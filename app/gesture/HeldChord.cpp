/*
 * Keeps a chord through a short partial or full release, while a newly pressed key or a new button
 * press replaces it at once.
 */
#include "app/gesture/HeldChord.h"

namespace tamarindle {

void HeldChord::buttonDown(int mask, TimePoint now) {
    seen_ = mask;
    // True when keys were only lifted: chord 3 with mask 1 qualifies, chord 1 with mask 2 does
    // not.
    const bool onlyLetGo = (mask & ~chord_) == 0 && mask != chord_;
    if (released_ || !onlyLetGo) {
        released_ = false;
        chord_ = mask;
        letGoAt_.reset();
        return;
    }
    if (!letGoAt_) letGoAt_ = now;
    if (now - *letGoAt_ >= grace) {
        chord_ = mask;
        letGoAt_.reset();
    }
}

}  // namespace tamarindle
