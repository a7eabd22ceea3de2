#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/FileUrl.h"
#include "core/ToolKind.h"

namespace tamarindle {

// What the editor model asks of the player of audio and video tools. Made by
// the editor's player factory, once the load has succeeded, for the file to
// play (with pitch-corrected rate changes); used on the main thread only.
class PlayerPort {
public:
    using ObserverToken = std::uint64_t;

    virtual ~PlayerPort() = default;

    virtual void pause() = 0;
    // Plays from the current time at the rate (1 is normal speed).
    virtual void play(double rate) = 0;
    // Seeks exactly (no tolerance either side) to the time in seconds and
    // calls the completion once, from any thread: finished is false when a
    // later seek interrupted this one or the seek failed.
    virtual void seek(double seconds, std::function<void(bool finished)> completion) = 0;
    // The current time in seconds; NaN while it is unknown.
    virtual double currentTime() const = 0;
    // Calls the tick on the main thread every `interval` seconds with the
    // current time, until the observer is removed.
    virtual ObserverToken addPeriodicObserver(double interval, std::function<void(double time)> tick) = 0;
    virtual void removePeriodicObserver(ObserverToken token) = 0;
};

// Makes the player of an editor for the tool, playing the file.
using PlayerFactory = std::function<std::shared_ptr<PlayerPort>(const FileUrl& file, ToolKind tool)>;

}  // namespace tamarindle
