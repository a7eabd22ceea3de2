#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

namespace tamarindle {

// The command-line verbs' own connection to the session bus, on sd-bus: no
// Qt, no thread of its own. Everything it waits for, it waits for in poll()
// here, with the termination signals' descriptor beside the bus, so that a
// verb's whole round trip costs what its few messages do. Closed (the
// program reads that as the caller leaving) when it goes.
class SessionBus {
public:
    using Clock = std::chrono::steady_clock;
    enum class Wake { done, interrupted, deadline, closed };

    // The user's session bus; none when it cannot be reached.
    static std::optional<SessionBus> open();

    SessionBus(SessionBus&& other) noexcept;
    SessionBus& operator=(SessionBus&& other) noexcept;
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    ~SessionBus();

    sd_bus* get() const { return bus_; }
    bool isOpen() const;

    // Whether `name` has an owner now.
    bool hasOwner(const std::string& name);
    // The unique name that owns `name` now, if any.
    std::optional<std::string> ownerOf(const std::string& name);

    // Handles what arrives until `done` holds, a signal can be read from
    // `interruptions` (a signalfd, or -1), the deadline passes or the
    // connection ends.
    Wake waitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                   int interruptions = -1);

    // Closes the connection now.
    void close();

private:
    explicit SessionBus(sd_bus* bus) : bus_(bus) {}

    sd_bus* bus_ = nullptr;
};

// Watches one name's owner as long as it lives: whether it gained one or
// lost it since the watch began (NameOwnerChanged, asked for and confirmed
// before the constructor returns, so a question asked after it misses
// nothing).
class OwnerWatch {
public:
    OwnerWatch(SessionBus& bus, const std::string& name);
    OwnerWatch(const OwnerWatch&) = delete;
    OwnerWatch& operator=(const OwnerWatch&) = delete;
    ~OwnerWatch();

    bool gained() const { return gained_; }
    bool lost() const { return lost_; }

private:
    static int changed(sd_bus_message* message, void* watch, sd_bus_error* error);

    sd_bus_slot* slot_ = nullptr;
    bool gained_ = false;
    bool lost_ = false;
};

}  // namespace tamarindle
