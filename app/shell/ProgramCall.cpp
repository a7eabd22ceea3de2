#include "app/shell/ProgramCall.h"

#include <array>
#include <cstring>

namespace tamarindle {

namespace {

bool named(sd_bus_message* reply, const char* name) {
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    return error && error->name && std::strcmp(error->name, name) == 0;
}

}  // namespace

ProgramCall::ProgramCall(SessionBus& bus, Request request, std::optional<std::chrono::milliseconds> limit,
                         std::string program)
    : bus_(bus), request_(std::move(request)), limit_(limit), program_(std::move(program)) {}

ProgramCall::~ProgramCall() {
    sd_bus_slot_unref(pending_);
    sd_bus_message_unref(reply_);
}

int ProgramCall::answered(sd_bus_message* reply, void* call, sd_bus_error*) {
    auto* self = static_cast<ProgramCall*>(call);
    self->reply_ = sd_bus_message_ref(reply);
    return 0;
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

    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &call, program_.c_str(), request_.path.c_str(),
                                       request_.interface.c_str(), request_.member.c_str()) < 0)
        return End::programGone;
    // The limit is this object's own, so that it is told apart from an error
    // of the program.
    const bool sent = (!request_.arguments || request_.arguments(call) >= 0) &&
                      sd_bus_call_async(bus_.get(), &pending_, call, &ProgramCall::answered, this, UINT64_MAX) >= 0;
    sd_bus_message_unref(call);
    if (!sent) return End::programGone;
    if (limit_) deadline_ = SessionBus::Clock::now() + *limit_;
    return std::nullopt;
}

ProgramCall::End ProgramCall::await(int interruptions) {
    const auto wake = bus_.waitUntil([&] { return reply_ || watch_->lost(); }, deadline_, interruptions);
    if (wake == SessionBus::Wake::interrupted) return End::interrupted;
    if (reply_) {
        if (sd_bus_message_is_method_error(reply_, nullptr)) {
            // sd-bus answers for a bus that ended: the program, which ends
            // with its bus, can answer no more.
            if (!bus_.isOpen()) return End::programGone;
            // The bus daemon answers for a program that left without replying.
            if (named(reply_, SD_BUS_ERROR_NO_REPLY) && !bus_.hasOwner(program_)) return End::programGone;
            // The program no longer takes calls (it refuses them, or its
            // objects have already gone while it ends), or the bus daemon
            // found no one to deliver the call to.
            constexpr std::array notServed{"com.tamarindle.Tamarindle.Error.Quitting", SD_BUS_ERROR_UNKNOWN_OBJECT,
                                           SD_BUS_ERROR_UNKNOWN_INTERFACE, SD_BUS_ERROR_SERVICE_UNKNOWN,
                                           SD_BUS_ERROR_NAME_HAS_NO_OWNER};
            for (const char* name : notServed)
                if (named(reply_, name)) return End::notServed;
        }
        return End::answered;
    }
    if (watch_->lost() || wake == SessionBus::Wake::closed) return End::programGone;
    return End::timedOut;
}

}  // namespace tamarindle
