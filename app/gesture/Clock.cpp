/*
 * Backs the gesture's clock with a time that wall-clock changes cannot move and with single-shot
 * precise timers, which need a running event loop to fire.
 */
#include "app/gesture/Clock.h"

#include <QTimer>

namespace tamarindle {

namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void callAfter(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override {
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(work));
    }
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace tamarindle
