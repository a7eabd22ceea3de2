/*
 * Derives the policy from the showInDock preference and the visibility of a list of tracked
 * windows. track() adds a window and filters its events; a Close event leads, one turn of the
 * event loop later, to windowClosed(), which drops it. These paths and the preference's signal end
 * in updatePolicy(), which alone changes the policy.
 */
#include "app/shell/WindowPresence.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace tamarindle {

WindowPresence::WindowPresence(const Preferences& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {
    connect(&preferences, &Preferences::showInDockChanged, this, &WindowPresence::update);
}

WindowPresence& WindowPresence::shared() {
    static WindowPresence* const instance = new WindowPresence(Preferences::shared());
    return *instance;
}

bool WindowPresence::isTracked(const QWidget* window) const {
    return std::any_of(observed_.begin(), observed_.end(), [&](const auto& tracked) { return tracked == window; });
}

void WindowPresence::track(QWidget* window, OnSwitch onSwitch) {
    // A window should be visible by the time it is tracked: the filter reacts to Close, not Show,
    // so a later show recomputes nothing.
    if (!window || isTracked(window)) return;
    observed_.emplace_back(window);
    window->installEventFilter(this);
    emit windowTracked(window);
    updatePolicy(onSwitch);
}

bool WindowPresence::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close) {
        // The close may still be refused; look again once it is over.
        QPointer<QWidget> window(qobject_cast<QWidget*>(watched));
        // The QPointer turns null if the window is deleted before this runs.
        QTimer::singleShot(0, this, [this, window] { windowClosed(window); });
    }
    return QObject::eventFilter(watched, event);
}

void WindowPresence::windowClosed(const QPointer<QWidget>& window) {
    if (window && window->isVisible()) return;
    if (window) window->removeEventFilter(this);
    std::erase_if(observed_, [&](const auto& tracked) { return !tracked || tracked == window; });
    update();
}

std::vector<QWidget*> WindowPresence::trackedWindows() const {
    std::vector<QWidget*> windows;
    for (const auto& window : observed_)
        if (window) windows.push_back(window);
    return windows;
}

void WindowPresence::update() { updatePolicy(OnSwitch::bringForward); }

void WindowPresence::updatePolicy(OnSwitch onSwitch) {
    // Has to come first, since the loop below dereferences the entries unchecked.
    std::erase_if(observed_, [](const auto& tracked) { return !tracked; });
    // The latest tracked window that is visible now.
    QWidget* visible = nullptr;
    for (auto it = observed_.rbegin(); it != observed_.rend() && !visible; ++it)
        if ((*it)->isVisible()) visible = *it;
    const Policy wanted = preferences_.showInDock() || visible ? Policy::regular : Policy::accessory;
    if (wanted == policy_) return;
    // Stored before the signal, so observers read the new policy and an update() from one of them
    // finds nothing changed.
    policy_ = wanted;
    emit policyChanged(policy_);
    if (policy_ == Policy::regular && visible && onSwitch == OnSwitch::bringForward) {
        visible->raise();
        visible->activateWindow();
    }
}

}  // namespace tamarindle
