#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/ConversionFailure.h"

namespace tamarindle {

// The failure of a capture that went past its limit: a ConversionFailure like
// any other, which a caller with a limit of its own tells apart by its type.
class CaptureLimitExceeded : public ConversionFailure {
public:
    CaptureLimitExceeded();
};

// Collects what one output pipe of a child delivers, under a byte limit. The
// normal mode refuses a chunk that would go past the limit and remembers the
// overflow; the tail-only mode never refuses and keeps the last `limit` bytes.
class ProcessCapture {
public:
    // A limit below 1 counts as 1.
    ProcessCapture(std::int64_t limit, bool tailOnly);

    // Whether the chunk was taken. Called only by the pipe's one reader.
    bool append(std::string_view chunk);

    // The failure of reading the pipe; replaces an earlier one.
    void setFailure(ConversionFailure failure);

    // A copy of the bytes kept. Throws CaptureLimitExceeded (the engine
    // failure "The media engine exceeded the supported diagnostic output
    // limit.") after an overflow, otherwise the stored read failure when
    // there is one.
    std::string result() const;

private:
    mutable std::mutex lock_;
    std::string bytes_;
    bool exceeded_ = false;
    std::optional<ConversionFailure> failure_;
    const std::size_t limit_;
    const bool tailOnly_;
};

}  // namespace tamarindle
