/*
 * Turns fractions of nested slices into one rising value. Each scope holds absolute bounds, so
 * report() maps straight to the whole range without walking up through parents.
 */
#include "core/ProgressScope.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tamarindle {

void ProgressScope::Shared::publish(double mapped) {
    std::lock_guard guard(lock_);
    if (!(mapped > value_)) return;
    // The step is measured from the last published value, so small ones add up: after 0.5, 0.5006
    // is held back and 0.5012 goes out.
    if (value_ < 0 || mapped >= 1 || mapped - value_ >= 0.001) {
        value_ = mapped;
        if (handler_) handler_(mapped);
    }
}

ProgressScope::ProgressScope(Handler handler) {
    if (handler) shared_ = std::make_shared<Shared>(std::move(handler));
}

ProgressScope::ProgressScope(std::shared_ptr<Shared> shared, double lower, double upper)
    : shared_(std::move(shared)), lower_(lower), upper_(upper) {}

void ProgressScope::report(double fraction) const {
    if (!shared_ || !std::isfinite(fraction)) return;
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    shared_->publish(lower_ + clamped * (upper_ - lower_));
}

ProgressScope ProgressScope::child(int index, int count) const {
    if (count < 1) return *this;
    const double span = upper_ - lower_;
    const double total = static_cast<double>(count);
    // For a slice from 0.2 to 0.6, child(1, 4) runs from 0.3 to 0.4.
    return ProgressScope(shared_, lower_ + (static_cast<double>(index) / total) * span,
                         lower_ + ((static_cast<double>(index) + 1) / total) * span);
}

}  // namespace tamarindle
