#include "app/shell/ProgramCall.h"

#include <algorithm>
#include <array>
#include <string>

namespace tamarindle {

namespace {

// The bus's answer for a callee that left without replying.
constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";
// The errors of a call the program took no part in: its own while it quits,
// and those for an object, an interface or a connection that is not there.
constexpr std::array kNotServed{"com.tamarindle.Tamarindle.Error.Quitting", "org.freedesktop.DBus.Error.UnknownObject",
                                "org.freedesktop.DBus.Error.UnknownInterface",
                                "org.freedesktop.DBus.Error.ServiceUnknown",
                                "org.freedesktop.DBus.Error.NameHasNoOwner"};

}  // namespace

ProgramCall::ProgramCall(SessionBus& bus, Request request, std::optional<std::chrono::milliseconds> limit,
                         std::string program)
    : bus_(bus), request_(std::move(request)), limit_(limit), program_(std::move(program)) {}

ProgramCall::~ProgramCall() {
    if (pending_ != 0) bus_.forget(pending_);
}

ProgramCall::End ProgramCall::wait(int interruptions) {
    if (const auto refused = send()) return *refused;
    return await(interruptions);
}

std::optional<ProgramCall::End> ProgramCall::send() {
    if (program_.empty()) {
        const auto owner = bus_.ownerOf(request_.service);
        if (!owner) return End::notServed;
        program_ = *owner;
    }
    // In place before the call reaches the bus: once the call is there, the
    // program's going is seen. A program that went before is not asked:
    // the bus answers that no one has its unique name (never given again),
    // and the call was not served.
    watch_.emplace(bus_, program_);

    BusMessage call = BusMessage::methodCall(program_, request_.path, request_.interface, request_.member);
    if (request_.arguments) request_.arguments(call);
    // The limit is this object's own, so that it is told apart from an error
    // of the program.
    pending_ = bus_.call(call, program_, [this](BusMessage&& reply) {
        reply_ = std::move(reply);
        pending_ = 0;
    });
    if (pending_ == 0) return End::programGone;
    if (limit_) deadline_ = SessionBus::Clock::now() + *limit_;
    return std::nullopt;
}

ProgramCall::End ProgramCall::await(int interruptions) {
    const auto wake = bus_.waitUntil([&] { return reply_ || watch_->lost(); }, deadline_, interruptions);
    if (wake == SessionBus::Wake::interrupted) return End::interrupted;
    if (reply_) {
        if (reply_->isError()) {
            const std::string& name = reply_->errorName();
            // The bus daemon answers for a program that left without replying.
            if (name == kNoReply && !bus_.hasOwner(program_)) return End::programGone;
            // The program no longer takes calls (it refuses them, or its
            // objects have already gone while it ends), or the bus daemon
            // found no one to deliver the call to.
            if (std::find(kNotServed.begin(), kNotServed.end(), name) != kNotServed.end()) return End::notServed;
        }
        return End::answered;
    }
    if (watch_->lost() || wake == SessionBus::Wake::closed) return End::programGone;
    return End::timedOut;
}

}  // namespace tamarindle
