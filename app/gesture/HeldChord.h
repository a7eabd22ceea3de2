#pragma once

#include <chrono>
#include <optional>

namespace tamarindle {

// The modifier keys that count as held during one press of the button, from
// what the drag monitor sees each time it looks with the button down. Nobody
// controls which finger lifts first: keys of the chord let go of less than
// `grace` before the button was last seen down still count as held, so a
// drop that follows at once goes by them. Let go of for longer with the
// button still down, they are let go of, and a key pressed counts at once.
// Headless; main thread only.
class HeldChord {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::milliseconds grace{150};

    // The keys seen with the button down at `now`; a press after
    // buttonUp begins with them.
    void buttonDown(int mask, TimePoint now);
    // The button seen up: what counts stays as it was for the drop that may
    // follow, until the next press.
    void buttonUp() { released_ = true; }

    // The keys that count: the chord while keys of it have been let go of
    // for less than `grace`, else the keys last seen.
    int mask() const { return letGoAt_ ? chord_ : seen_; }
    // Whether keys let go of still count as held.
    bool isLettingGo() const { return letGoAt_.has_value(); }

private:
    // The keys last held with none of them let go of since.
    int chord_ = 0;
    int seen_ = 0;
    // When keys of the chord were first seen let go of, with none pressed
    // since.
    std::optional<TimePoint> letGoAt_;
    bool released_ = true;
};

}  // namespace tamarindle
