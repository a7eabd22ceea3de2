/*
 * Limits how often a callback runs: request() either runs it at once or starts a single-shot timer
 * for the rest of the interval, and requests made while that timer waits are merged.
 */
#include "app/editor/panels/PacedUpdate.h"

namespace tamarindle {

PacedUpdate::PacedUpdate(QObject* parent, std::function<void()> update)
    : QObject(parent), update_(std::move(update)) {
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, &PacedUpdate::run);
}

void PacedUpdate::request() {
    if (wait_.isActive()) return;
    // Before the first run the clock is invalid and counts as a full interval. With 30 ms gone,
    // the timer waits another 70.
    const qint64 since = lastRun_.isValid() ? lastRun_.elapsed() : intervalMilliseconds;
    if (since >= intervalMilliseconds) run();
    else wait_.start(static_cast<int>(intervalMilliseconds - since));
}

void PacedUpdate::run() {
    lastRun_.start();
    update_();
}

}  // namespace tamarindle
