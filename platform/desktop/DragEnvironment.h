#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QPointF>
#include <QString>

#include "core/FileUrl.h"

namespace tamarindle {

// What the drag gesture needs to see of the desktop: when another program
// starts a drag, the pointer and keys while the button is held, and the
// files being dragged. Main thread only.
class DragEnvironment {
public:
    struct Pointer {
        bool buttonDown = false;
        // The held modifiers as a mask: Control 1, Shift 2, Alt 4, Super 8.
        // Caps Lock, Num Lock and any other modifier do not count.
        int modifierMask = 0;
        // In the program's screen coordinates.
        QPointF position;
    };

    struct Files {
        enum class Status {
            // The drag's local files, in order (possibly none).
            files,
            // The drag holds no file list.
            none,
            // The drag's source would not say, or not in time; only the
            // drag's target can read them.
            refused,
        };
        Status status = Status::none;
        std::vector<FileUrl> urls;
    };

    virtual ~DragEnvironment() = default;

    // Whether this desktop gives a way to see other programs' drags.
    virtual bool isAvailable() = 0;
    // Starts calling `wake` (on the main thread) whenever another program
    // begins a drag. False when the desktop gives no way to see such drags;
    // then nothing is watched.
    virtual bool watch(std::function<void()> wake) = 0;
    virtual void unwatch() = 0;

    // A count raised by every drag another program begins.
    virtual std::uint64_t changeCount() = 0;
    virtual Pointer pointer() = 0;
    virtual bool escapeDown() = 0;
    // The files of the current drag; may wait a moment for its source.
    virtual Files files() = 0;
    // The name of the program the current drag comes from, as the desktop
    // shows it; empty when it cannot be told.
    virtual QString sourceName() = 0;
};

}  // namespace tamarindle
