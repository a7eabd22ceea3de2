#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QString>

#include "app/gesture/Clock.h"
#include "app/gesture/HeldChord.h"
#include "app/gesture/WheelPanelPort.h"
#include "core/DragCancellation.h"
#include "platform/desktop/DragEnvironment.h"
#include "platform/desktop/Log.h"

namespace tamarindle {

class Preferences;

// Turns a file drag anywhere on the desktop into the petal wheel: while the
// user drags files out of another program and holds one of the two wheel
// shortcuts, the wheel opens at the pointer with the actions for the files
// (the tools under the tools shortcut, the conversions under the conversion
// shortcut); letting go of the shortcut well before the button (HeldChord
// says how long), Escape or releasing the button closes it; a drop on a
// petal goes to the drop handler (by the keys held while the button was
// down), a drop anywhere else goes to the window beneath the wheel.
//
// Nothing is watched continuously: the environment only wakes the monitor
// when a drag begins; then it polls 60 times a second until the button is
// released. Main thread only.
class DragMonitor : public QObject {
    Q_OBJECT

public:
    using DropHandler = WheelPanelPort::DropHandler;

    // Takes the change count as its baseline and installs the wheel's hooks.
    DragMonitor(std::unique_ptr<DragEnvironment> environment, std::unique_ptr<WheelPanelPort> wheel,
                Preferences& preferences, Clock& clock = Clock::system(), Log& log = Log::shared(),
                QObject* parent = nullptr);
    ~DragMonitor() override;

    // Where drops on a petal go; none drops them.
    void setOnDrop(DropHandler handler) { onDrop_ = std::move(handler); }
    const DropHandler& onDrop() const { return onDrop_; }

    // Arms the gesture; nothing when armed already. Logs "Drag gesture
    // enabled".
    void start();
    // Disarms it and closes the wheel at once. Logs "Drag gesture paused".
    void pause();

    // Whether the desktop lets the gesture see other programs' drags (an X11
    // session with XFixes); elsewhere starting it does nothing.
    bool isAvailable() const { return environment_->isAvailable(); }
    bool isArmed() const { return armed_; }
    bool isPolling() const { return polling_; }

    // One poll; the poll timer calls it.
    void tick();
    // Whether a drop on the wheel is still allowed, by the keys held with
    // the button down; asked by the wheel before and during a drop.
    bool allowDrop();
    // What the wheel says when the drag's source offers no Copy under the
    // held keys: the source's program, and, when Shift is held, the keys to
    // hold instead (Ctrl in Shift's place: GTK programs offer only Move
    // under Shift, Copy under Ctrl) and where to choose them.
    QString moveOnlyNotice();

private:
    void startPolling();
    void stopPolling();
    void schedulePoll(std::uint64_t generation);
    void hideAfterRelease(int waited);
    void cancelPath();
    int modeFor(int modifierMask) const;
    std::optional<std::vector<FileUrl>> draggedFiles(std::uint64_t changeCount, QPointF point);
    void closeFileProbe();

    std::unique_ptr<DragEnvironment> environment_;
    std::unique_ptr<WheelPanelPort> wheel_;
    Preferences& preferences_;
    Clock& clock_;
    Log& log_;
    DropHandler onDrop_;

    bool armed_ = false;
    bool polling_ = false;
    std::uint64_t pollGeneration_ = 0;
    bool wasDown_ = false;
    // The modifiers held while the button is down.
    HeldChord keys_;
    std::uint64_t baseline_ = 0;
    int lastMode_ = 0;
    int presentedMode_ = 0;
    DragCancellation cancellation_;

    // The files read for one change count, so each drag's source is asked
    // once.
    struct FilesRead {
        std::uint64_t changeCount;
        DragEnvironment::Files files;
        // The wheel's window was mapped at this point to take the files as
        // the drag's target.
        bool probing = false;
        QPointF probePoint;
    };
    std::optional<FilesRead> filesRead_;
    // The source's program, asked once per change count.
    std::optional<std::pair<std::uint64_t, QString>> sourceName_;
};

}  // namespace tamarindle
