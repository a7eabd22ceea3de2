#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/BusMessage.h"
#include "platform/desktop/BusStream.h"

namespace tamarindle {

// The command-line verbs' own connection to the session bus: no Qt, no
// library loaded, no thread of its own. Everything it waits for, it waits
// for in poll() here, with the termination signals' descriptor beside the
// bus, so that a verb's whole round trip costs what its few messages do.
// Closed (the program reads that as the caller leaving) when it goes.
class SessionBus {
public:
    using Clock = std::chrono::steady_clock;
    enum class Wake { done, interrupted, deadline, closed };
    // What answers a call: a reply or an error.
    using Answer = std::function<void(BusMessage&&)>;
    // A change of a name's owner: the name, its owner before and after
    // (each empty for none).
    using OwnerChange = std::function<void(const std::string&, const std::string&, const std::string&)>;

    // The user's session bus; none when it cannot be reached.
    static std::optional<SessionBus> open();

    bool isOpen() const { return stream_.isOpen(); }

    // Both ask without first waiting for the bus to answer the connection's
    // greeting, so that a new connection's first question goes out with the
    // greeting, and handle what else arrives meanwhile.
    // Whether `name` has an owner now.
    bool hasOwner(const std::string& name);
    // The unique name that owns `name` now, if any.
    std::optional<std::string> ownerOf(const std::string& name);

    // Sends a call, whose answer goes to `answer` once it comes from the
    // connection called, `callee` (its unique name, or the bus's own), or
    // from the bus on the callee's behalf; the call's serial, 0 when it could
    // not be sent. A call that is not sent `now` goes with the next message,
    // or as the connection waits.
    std::uint32_t call(const BusMessage& message, const std::string& callee, Answer answer, bool now = true);
    // Forgets the answer to a call, which no one waits for any more.
    void forget(std::uint32_t serial);
    // Sends a call and waits for its answer for as long as `limit`; none when
    // it did not come.
    std::optional<BusMessage> ask(const BusMessage& message, const std::string& callee,
                                  std::chrono::milliseconds limit);
    // Sends a call that wants no answer with the next message that goes.
    void post(BusMessage message);

    // Tells `change` of every change of owner the bus signals; the
    // subscription's id.
    int onOwnerChanges(OwnerChange change);
    void stopOwnerChanges(int id);

    // Handles what arrives until `done` holds, a signal can be read from
    // `interruptions` (a signalfd, or -1), the deadline passes or the
    // connection ends.
    Wake waitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                   int interruptions = -1);

    // Closes the connection now.
    void close();

    SessionBus(SessionBus&&) = default;
    SessionBus& operator=(SessionBus&&) = default;
    ~SessionBus() { close(); }

private:
    struct Pending {
        std::uint32_t serial;
        std::string callee;
        Answer answer;
    };

    explicit SessionBus(BusStream stream) : stream_(std::move(stream)) {}
    void dispatch(BusMessage&& message);
    // The bus's answer to `member` about `name`, a reply or an error; none
    // when it did not come.
    std::optional<BusMessage> askAbout(const char* member, const std::string& name);

    BusStream stream_;
    std::vector<Pending> pending_;
    std::vector<std::pair<int, OwnerChange>> ownerChanges_;
    int lastSubscription_ = 0;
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
    SessionBus& bus_;
    std::string rule_;
    // The serial of the call that adds the watch, until it is answered.
    std::uint32_t adding_ = 0;
    bool added_ = false;
    int subscription_ = 0;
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
