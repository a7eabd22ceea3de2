#pragma once

#include <optional>
#include <vector>

#include "app/jobs/WheelAction.h"
#include "core/DragSelection.h"
#include "core/FileFormat.h"
#include "core/FileUrl.h"

namespace tamarindle {

// What becomes of a drop on the wheel: taken, with the petal's action;
// refused with the wheel left on screen (the drag monitor closes it after the
// release); or refused with the wheel closed at once (the drop is no longer
// allowed, or the files are not the ones the wheel was opened for or have
// changed since).
struct WheelDrop {
    enum class Outcome { taken, refused, refusedAndClosed };

    Outcome outcome = Outcome::refused;
    std::optional<WheelAction> action;

    // Whether the wheel takes the drop at all: the drop is allowed and a
    // petal is lit.
    static bool prepare(bool allowed, bool petalHighlighted) { return allowed && petalHighlighted; }

    // The drop of `urls` at `petal`, checked in order: still allowed, on a
    // petal of the current actions, the same unchanged files as the
    // selection, every file of a known format, the action still applying
    // to them.
    static WheelDrop decide(bool allowed, const std::vector<FileUrl>& urls, std::optional<int> petal,
                            const std::vector<WheelAction>& actions, const DragSelection* selection);

    // A tool is offered for the formats, or a conversion's target is one of
    // the one format's targets.
    static bool stillApplies(WheelAction action, const std::vector<FileFormat>& formats);
};

}  // namespace tamarindle
