#pragma once

#include <cstdint>

#include "core/JsonCoding.h"

namespace tamarindle {

// The system libraries a request's work calls, loaded and bound by the
// resident worker before it forks the request's copy, once in the worker's
// life: each copy then starts with them, where it would load them again
// (FFmpeg's alone are over a hundred shared objects) and bind every
// function it calls. What a request needs is read from its call and the
// formats it reads and writes. A library left out here is loaded by the copy
// as it first calls it, as it always was; one that cannot be loaded is left
// for that call to report (platform/lazy/LazyLibrary.h), so it fails only the
// work that needs it, and is named. With the media libraries comes what they
// work out as they first read a file (prepareMediaReading).
class WorkLibraries {
public:
    // Loads what the request needs that this process has not tried to load.
    // Never fails.
    void prepareFor(const Json& request);

private:
    // The groups tried so far, a bit each (see the definition).
    std::uint32_t tried_ = 0;
};

}  // namespace tamarindle
