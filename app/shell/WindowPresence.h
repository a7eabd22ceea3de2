#pragma once

#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/jobs/Preferences.h"

namespace tamarindle {

// Whether the program is a regular application or lives in the system tray
// only. Linux has no such switch: a task-bar entry exists exactly while a
// window is visible, whatever this says. The model keeps the policy the
// rules give (accessory at start) and tells its observers, and on a switch
// to regular it brings the latest visible tracked window forward.
//
// Regular while the showInDock preference is on or a tracked window is
// visible, accessory otherwise; recomputed when a window is tracked, after a
// tracked window has closed, when showInDock is assigned and on update().
// Main thread only.
class WindowPresence : public QObject {
    Q_OBJECT

public:
    enum class Policy { accessory, regular };
    Q_ENUM(Policy)

    explicit WindowPresence(const Preferences& preferences, QObject* parent = nullptr);

    // The program's instance, over Preferences::shared().
    static WindowPresence& shared();

    // What a switch to regular that tracking a window causes does with it:
    // brings it forward, or leaves the focus where it is (a window the
    // program shows by itself, at a job's end).
    enum class OnSwitch { bringForward, leaveFocus };

    // Counts the window from now until it closes; the openers of the
    // program's own windows call this each time they show one. A window
    // tracked already is left as it is. A window whose close is refused
    // stays tracked.
    void track(QWidget* window, OnSwitch onSwitch = OnSwitch::bringForward);
    // Recomputes the policy; only a change is applied and announced.
    void update();

    Policy policy() const { return policy_; }
    // The tracked windows that still exist, oldest first.
    std::vector<QWidget*> trackedWindows() const;

signals:
    void policyChanged(tamarindle::WindowPresence::Policy policy);
    // A window is tracked from now on (once until it closes).
    void windowTracked(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isTracked(const QWidget* window) const;
    void updatePolicy(OnSwitch onSwitch);
    // After a close has finished: forget the window unless it stayed open.
    void windowClosed(const QPointer<QWidget>& window);

    const Preferences& preferences_;
    Policy policy_ = Policy::accessory;
    std::vector<QPointer<QWidget>> observed_;
};

}  // namespace tamarindle
