/*
 * Gathers pipe output chunk by chunk in append() and hands it over, or throws what went wrong, in
 * result(). One mutex lets the reader and the caller of result() be different threads.
 */
#include "core/ProcessCapture.h"

#include <algorithm>
#include <utility>

namespace tamarindle {

CaptureLimitExceeded::CaptureLimitExceeded()
    : ConversionFailure(
          ConversionFailure::engine("The media engine exceeded the supported diagnostic output limit.")) {}

ProcessCapture::ProcessCapture(std::int64_t limit, bool tailOnly)
    : limit_(static_cast<std::size_t>(std::max<std::int64_t>(limit, 1))), tailOnly_(tailOnly) {}

bool ProcessCapture::append(std::string_view chunk) {
    std::lock_guard guard(lock_);
    if (!tailOnly_) {
        // The buffer never holds more than the limit, so this cannot wrap.
        if (limit_ - bytes_.size() < chunk.size()) {
            // A chunk is refused whole: with limit 10 and 8 bytes held, 3 more leave the 8 as they
            // were.
            exceeded_ = true;
            return false;
        }
        bytes_.append(chunk);
        return true;
    }
    if (chunk.size() >= limit_) {
        // The chunk alone fills the limit, so older bytes are dropped without first growing the
        // buffer.
        bytes_.assign(chunk.substr(chunk.size() - limit_));
    } else {
        bytes_.append(chunk);
        if (bytes_.size() > limit_) bytes_.erase(0, bytes_.size() - limit_);
    }
    return true;
}

void ProcessCapture::setFailure(ConversionFailure failure) {
    std::lock_guard guard(lock_);
    failure_ = std::move(failure);
}

std::string ProcessCapture::result() const {
    std::lock_guard guard(lock_);
    // Checked first, so an overflow hides a read failure stored as well.
    if (exceeded_) throw CaptureLimitExceeded();
    if (failure_) throw *failure_;
    return bytes_;
}

}  // namespace tamarindle
