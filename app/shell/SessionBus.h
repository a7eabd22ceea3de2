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

    // Both ask without first waiting for the bus to answer the connection's
    // greeting, so that a new connection's first question goes out with the
    // greeting, and handle what else arrives meanwhile.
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

    // The bus's answer to `member` about `name`: a reply or an error, or
    // null when it could not be asked.
    sd_bus_message* askAbout(const char* member, const std::string& name);

    sd_bus* bus_ = nullptr;
};

// Watches one name's owner as long as it lives: whether it gained one or
// lost it since the watch began (NameOwnerChanged). The bus handles a
// connection's messages in the order they were sent, so the watch is in
// place for whatever the connection sends after it: a question about the
// name, or a call, misses nothing. Something that does not go through the
// bus, such as starting the program, waits until the bus has confirmed it.
class OwnerWatch {
public:
    enum class Start { inOrder, confirmed };

    OwnerWatch(SessionBus& bus, const std::string& name, Start start = Start::inOrder);
    OwnerWatch(const OwnerWatch&) = delete;
    OwnerWatch& operator=(const OwnerWatch&) = delete;
    ~OwnerWatch();

    bool gained() const { return gained_; }
    bool lost() const { return lost_; }

private:
    static int changed(sd_bus_message* message, void* watch, sd_bus_error* error);
    static int installed(sd_bus_message* reply, void* watch, sd_bus_error* error);

    sd_bus_slot* slot_ = nullptr;
    bool gained_ = false;
    bool lost_ = false;
    bool installed_ = false;
};

enum class Gone { yes, no, interrupted };

// Waits for a program (its unique name) to leave the bus, for as long as
// `patience`.
Gone waitUntilGone(SessionBus& bus, const std::string& program, std::chrono::seconds patience,
                   int interruptions = -1);

}  // namespace tamarindle
