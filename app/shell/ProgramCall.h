#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/shell/SessionBus.h"
#include "platform/desktop/BusMessage.h"

namespace tamarindle {

// One call to the running program, as a command-line verb waits for it:
// until the answer comes, the time limit passes, the program leaves the bus
// (it ended, or was killed, or the bus itself ended) or a termination signal
// is read. The call goes to the connection that owns the program's name when
// it is made, so a program started later under the same name is not taken
// for the one that went.
class ProgramCall {
public:
    // notServed: the program took no part in the call, which may be made
    // again to the next one: it had begun to quit (or its objects were gone
    // already), or it had left the bus before the call reached it.
    enum class End { answered, timedOut, programGone, interrupted, notServed };

    struct Request {
        // The program's bus name, and what is called there.
        std::string service;
        std::string path;
        std::string interface;
        std::string member;
        // Appends the arguments; none when empty.
        std::function<void(BusMessage&)> arguments;
    };

    // Without a limit the call waits as long as the program is there. The
    // call goes to `program`, the unique name that owns the service, when
    // the caller has just learnt it; to the owner the bus names when the
    // call is made otherwise.
    ProgramCall(SessionBus& bus, Request request, std::optional<std::chrono::milliseconds> limit,
                std::string program = {});
    ProgramCall(const ProgramCall&) = delete;
    ProgramCall& operator=(const ProgramCall&) = delete;
    ~ProgramCall();

    // Makes the call and waits, reading termination signals from
    // `interruptions` (a signalfd, or -1 for none); once.
    End wait(int interruptions = -1);
    // The two halves of wait(): the call made (how it ended when it could
    // not be, notServed or programGone), then its answer waited for.
    std::optional<End> send();
    End await(int interruptions = -1);
    // The answer (a reply or an error) after End::answered.
    const BusMessage& reply() const { return *reply_; }
    // The unique name of the program called; empty before the call when
    // none was given.
    const std::string& program() const { return program_; }

private:
    SessionBus& bus_;
    Request request_;
    std::optional<std::chrono::milliseconds> limit_;
    std::optional<BusMessage> reply_;
    std::string program_;
    std::optional<OwnerWatch> watch_;
    std::optional<SessionBus::Clock::time_point> deadline_;
    // The call's serial while its answer is awaited.
    std::uint32_t pending_ = 0;
};

}  // namespace tamarindle
