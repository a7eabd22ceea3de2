#pragma once

namespace tamarindle {

// Whether the user cancelled the current drag with Escape. Its one holder,
// the drag monitor, touches it on the main thread only.
class DragCancellation {
public:
    // Applied on every poll: releasing the button clears a cancellation, and
    // Escape while the button is held cancels until the button is released.
    bool update(bool buttonHeld, bool escapeHeld) {
        if (!buttonHeld)
            cancelled_ = false;
        else if (escapeHeld)
            cancelled_ = true;
        return cancelled_;
    }

    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    bool cancelled_ = false;
};

}  // namespace tamarindle
