/*
 * A blocking, single-threaded client of the session bus, built around waitUntil. Calls are
 * recorded under their serial, and replies and owner changes are handed to their callbacks by
 * dispatch, which runs only inside waitUntil. The questions to the bus itself go through ask,
 * which is a call plus such a wait, so other callbacks may run before it returns. OwnerWatch joins
 * a subscription here to a match rule at the bus, and waitUntilGone combines a watch with direct
 * questions.
 */
#include "app/shell/SessionBus.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/desktop/BusAddress.h"

namespace tamarindle {

namespace {

constexpr const char* kDaemon = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";
// How long the bus's own answers are waited for: the limit a call on the
// bus has by default.
constexpr std::chrono::milliseconds kDaemonCallLimit{25000};

BusMessage daemonCall(const char* member) { return BusMessage::methodCall(kDaemon, kDaemonPath, kDaemon, member); }

// Takes one signal off the descriptor. waitUntil calls this before it polls, so the descriptor has
// to be non-blocking or the read would hold up the loop.
bool readSignal(int interruptions) {
    if (interruptions < 0) return false;
    signalfd_siginfo info;
    return ::read(interruptions, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

}  // namespace

std::optional<SessionBus> SessionBus::open() {
    Descriptor socket = connectToBus(sessionBusAddresses());
    if (socket.get() < 0) return std::nullopt;
    SessionBus bus(BusStream(std::move(socket)));
    // Every connection's first call; it goes out with the greeting and the
    // first question, and its answer (the connection's unique name) serves
    // nothing here.
    bus.stream_.send(daemonCall("Hello"), false);
    return bus;
}

void SessionBus::close() { stream_.close(); }

// The callee must be the name the reply will carry as its sender, a unique name or the bus itself,
// since dispatch compares the two. A serial of 0 means nothing was sent, and the answer is then
// dropped without being run.
std::uint32_t SessionBus::call(const BusMessage& message, const std::string& callee, Answer answer, bool now) {
    const std::uint32_t serial = stream_.send(message, now);
    if (serial != 0) pending_.push_back({serial, callee, std::move(answer)});
    return serial;
}

// A reply that comes later finds no entry and is ignored; an unknown serial changes nothing.
void SessionBus::forget(std::uint32_t serial) {
    std::erase_if(pending_, [serial](const Pending& pending) { return pending.serial == serial; });
}

std::optional<BusMessage> SessionBus::ask(const BusMessage& message, const std::string& callee,
                                          std::chrono::milliseconds limit) {
    std::optional<BusMessage> answer;
    const std::uint32_t serial = call(message, callee, [&answer](BusMessage&& reply) { answer = std::move(reply); });
    if (serial == 0) return std::nullopt;
    waitUntil([&] { return answer.has_value(); }, Clock::now() + limit);
    // After a timeout the entry is still there and its callback refers to the local answer, so it
    // must go before this returns.
    forget(serial);
    return answer;
}

void SessionBus::post(BusMessage message) {
    message.setFlags(BusMessage::kNoReplyExpected);
    stream_.send(message, false);
}

int SessionBus::onOwnerChanges(OwnerChange change) {
    ownerChanges_.emplace_back(++lastSubscription_, std::move(change));
    return lastSubscription_;
}

void SessionBus::stopOwnerChanges(int id) {
    std::erase_if(ownerChanges_, [id](const auto& subscription) { return subscription.first == id; });
}

void SessionBus::dispatch(BusMessage&& message) {
    using Type = BusMessage::Type;
    if (message.type() == Type::methodReturn || message.type() == Type::error) {
        // The bus answers with an error for a callee it cannot reach, or
        // that left without answering.
        const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& pending) {
            return pending.serial == message.replySerial() &&
                   (message.sender() == pending.callee || (message.isError() && message.sender() == kDaemon));
        });
        if (found == pending_.end()) return;
        // Moved out and erased before it runs, because the callback may itself call or forget,
        // which changes pending_ and would invalidate the iterator.
        const Answer answer = std::move(found->answer);
        pending_.erase(found);
        answer(std::move(message));
        return;
    }
    if (message.type() != Type::signal || message.sender() != kDaemon || message.path() != kDaemonPath ||
        message.interface() != kDaemon || message.member() != "NameOwnerChanged" || message.signature() != "sss")
        return;
    BusReader reader = message.reader();
    const auto name = reader.readString();
    const auto before = reader.readString();
    const auto after = reader.readString();
    if (!name || !before || !after) return;
    for (std::size_t i = 0; i < ownerChanges_.size(); ++i) ownerChanges_[i].second(*name, *before, *after);
}

std::optional<BusMessage> SessionBus::askAbout(const char* member, const std::string& name) {
    BusMessage question = daemonCall(member);
    question.addString(name);
    return ask(question, kDaemon, kDaemonCallLimit);
}

// False also covers an error and no answer within the limit.
bool SessionBus::hasOwner(const std::string& name) {
    const auto reply = askAbout("NameHasOwner", name);
    if (!reply || reply->isError()) return false;
    return reply->reader().readBool().value_or(false);
}

std::optional<std::string> SessionBus::ownerOf(const std::string& name) {
    const auto reply = askAbout("GetNameOwner", name);
    if (!reply || reply->isError()) return std::nullopt;
    return reply->reader().readString();
}

// Messages already received come first, and done is tested after each one, so the rest stay queued
// for a later wait. Because done is also tested before the closed stream, the signal and the
// deadline, an answer that has arrived wins over all three.
SessionBus::Wake SessionBus::waitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                                       int interruptions) {
    for (;;) {
        while (auto message = stream_.next()) {
            dispatch(std::move(*message));
            if (done()) return Wake::done;
        }
        if (done()) return Wake::done;
        if (!stream_.isOpen()) return Wake::closed;
        if (readSignal(interruptions)) return Wake::interrupted;
        int timeout = -1;
        if (deadline) {
            // Rounded up, so 0.3 ms left polls for 1 ms instead of counting as expired.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return Wake::deadline;
            timeout = static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX));
        }
        // Messages queued without being sent at once must leave before the sleep, or their answers
        // could not come.
        stream_.flush();
        if (!stream_.isOpen()) return Wake::closed;
        pollfd descriptors[2] = {{stream_.descriptor(), stream_.events(), 0}, {interruptions, POLLIN, 0}};
        if (::poll(descriptors, interruptions >= 0 ? 2 : 1, timeout) < 0) {
            if (errno != EINTR) return Wake::closed;
            // An interrupted poll starts the round again, with the time left worked out afresh
            // from the deadline.
            continue;
        }
        stream_.transfer(descriptors[0].revents);
    }
}

OwnerWatch::OwnerWatch(SessionBus& bus, const std::string& name, Start start)
    : bus_(bus),
      rule_("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
            "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
            name + "'") {
    // Subscribed before the rule is sent, so no change it lets through is missed. The callbacks
    // hold this, so the watch must stay at its address.
    subscription_ = bus.onOwnerChanges([this, name](const std::string& changed, const std::string& before,
                                                    const std::string& after) {
        if (changed != name) return;
        // A name passing straight from one owner to another has both fields filled and sets both
        // flags; neither is cleared afterwards.
        if (!after.empty()) gained_ = true;
        if (!before.empty()) lost_ = true;
    });
    BusMessage add = daemonCall("AddMatch");
    add.addString(rule_);
    // A watch the bus refused never reports a change, as before; the
    // connection goes on. It goes out with what follows it.
    adding_ = bus.call(
        add, kDaemon,
        [this](BusMessage&&) {
            installed_ = true;
            adding_ = 0;
        },
        false);
    added_ = adding_ != 0;
    if (added_ && start == Start::confirmed)
        bus.waitUntil([this] { return installed_; }, SessionBus::Clock::now() + kDaemonCallLimit);
}

// The callbacks are withdrawn first, as they point into this object. The rule is removed with the
// same text it was added with.
OwnerWatch::~OwnerWatch() {
    bus_.stopOwnerChanges(subscription_);
    if (adding_ != 0) bus_.forget(adding_);
    if (!added_) return;
    BusMessage remove = daemonCall("RemoveMatch");
    remove.addString(rule_);
    bus_.post(std::move(remove));
}

Gone waitUntilGone(SessionBus& bus, const std::string& program, std::chrono::seconds patience, int interruptions) {
    if (program.empty()) return Gone::yes;
    // The watch comes before the question, so a program leaving between the question and the wait
    // is still noticed.
    const OwnerWatch watch(bus, program);
    // Unique names are never given again: once gone, gone for good.
    if (!bus.hasOwner(program)) return Gone::yes;
    const auto wake =
        bus.waitUntil([&] { return watch.lost(); }, SessionBus::Clock::now() + patience, interruptions);
    if (wake == SessionBus::Wake::interrupted) return Gone::interrupted;
    // Asked again whatever ended the wait; if the bus has closed there is no answer, which counts
    // as gone.
    return bus.hasOwner(program) ? Gone::no : Gone::yes;
}

}  // namespace tamarindle
