#include "app/shell/SessionBus.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <utility>

namespace tamarindle {

namespace {

constexpr const char* kDaemon = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";

// Milliseconds from now until the CLOCK_MONOTONIC time in µs, or -1 for none.
int millisecondsUntil(std::uint64_t monotonicMicroseconds) {
    if (monotonicMicroseconds == UINT64_MAX) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowMicroseconds =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
    if (monotonicMicroseconds <= nowMicroseconds) return 0;
    return static_cast<int>(std::min<std::uint64_t>((monotonicMicroseconds - nowMicroseconds + 999) / 1000, INT32_MAX));
}

bool readSignal(int interruptions) {
    if (interruptions < 0) return false;
    signalfd_siginfo info;
    return ::read(interruptions, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

}  // namespace

std::optional<SessionBus> SessionBus::open() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return std::nullopt;
    return SessionBus(bus);
}

SessionBus::SessionBus(SessionBus&& other) noexcept : bus_(std::exchange(other.bus_, nullptr)) {}

SessionBus& SessionBus::operator=(SessionBus&& other) noexcept {
    if (this != &other) {
        close();
        bus_ = std::exchange(other.bus_, nullptr);
    }
    return *this;
}

SessionBus::~SessionBus() { close(); }

void SessionBus::close() {
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
}

bool SessionBus::isOpen() const { return bus_ && sd_bus_is_open(bus_) > 0; }

sd_bus_message* SessionBus::askAbout(const char* member, const std::string& name) {
    // sd_bus_call() would first wait for the bus's answer to the greeting
    // (Hello) that sd-bus sends as the connection opens; a call sent without
    // waiting goes out right behind it.
    sd_bus_message* reply = nullptr;
    sd_bus_slot* slot = nullptr;
    const auto answered = [](sd_bus_message* message, void* reply, sd_bus_error*) {
        *static_cast<sd_bus_message**>(reply) = sd_bus_message_ref(message);
        return 0;
    };
    if (sd_bus_call_method_async(bus_, &slot, kDaemon, kDaemonPath, kDaemon, member, answered, &reply, "s",
                                 name.c_str()) < 0)
        return nullptr;
    // sd-bus answers with an error of its own when the connection ends or
    // its time limit passes.
    waitUntil([&] { return reply != nullptr; }, std::nullopt);
    sd_bus_slot_unref(slot);
    return reply;
}

bool SessionBus::hasOwner(const std::string& name) {
    sd_bus_message* reply = askAbout("NameHasOwner", name);
    int owned = 0;
    if (reply && !sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "b", &owned) < 0)
        owned = 0;
    sd_bus_message_unref(reply);
    return owned != 0;
}

std::optional<std::string> SessionBus::ownerOf(const std::string& name) {
    sd_bus_message* reply = askAbout("GetNameOwner", name);
    const char* owner = nullptr;
    std::optional<std::string> found;
    if (reply && !sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "s", &owner) >= 0 &&
        owner)
        found = owner;
    sd_bus_message_unref(reply);
    return found;
}

SessionBus::Wake SessionBus::waitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                                       int interruptions) {
    for (;;) {
        for (;;) {
            const int handled = sd_bus_process(bus_, nullptr);
            if (done()) return Wake::done;
            if (handled < 0) return Wake::closed;
            if (handled == 0) break;
        }
        if (readSignal(interruptions)) return Wake::interrupted;
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return Wake::deadline;
            timeout = static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX));
        }
        std::uint64_t busTimeout = UINT64_MAX;
        if (sd_bus_get_timeout(bus_, &busTimeout) >= 0) {
            const int busLeft = millisecondsUntil(busTimeout);
            if (busLeft >= 0 && (timeout < 0 || busLeft < timeout)) timeout = busLeft;
        }
        const int events = sd_bus_get_events(bus_);
        if (events < 0) return Wake::closed;
        pollfd descriptors[2] = {{sd_bus_get_fd(bus_), static_cast<short>(events), 0}, {interruptions, POLLIN, 0}};
        if (::poll(descriptors, interruptions >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR) return Wake::closed;
    }
}

OwnerWatch::OwnerWatch(SessionBus& bus, const std::string& name, Start start) {
    const std::string rule = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                             "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                             name + "'";
    const int added =
        sd_bus_add_match_async(bus.get(), &slot_, rule.c_str(), &OwnerWatch::changed, &OwnerWatch::installed, this);
    if (added >= 0 && start == Start::confirmed) bus.waitUntil([this] { return installed_; }, std::nullopt);
}

int OwnerWatch::installed(sd_bus_message*, void* watch, sd_bus_error*) {
    // A watch the bus refused never reports a change, as before; the
    // connection goes on.
    static_cast<OwnerWatch*>(watch)->installed_ = true;
    return 0;
}

OwnerWatch::~OwnerWatch() { sd_bus_slot_unref(slot_); }

int OwnerWatch::changed(sd_bus_message* message, void* watch, sd_bus_error*) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
    auto* self = static_cast<OwnerWatch*>(watch);
    if (after && *after) self->gained_ = true;
    if (before && *before) self->lost_ = true;
    return 0;
}

Gone waitUntilGone(SessionBus& bus, const std::string& program, std::chrono::seconds patience, int interruptions) {
    if (program.empty()) return Gone::yes;
    const OwnerWatch watch(bus, program);
    // Unique names are never given again: once gone, gone for good.
    if (!bus.hasOwner(program)) return Gone::yes;
    const auto wake =
        bus.waitUntil([&] { return watch.lost(); }, SessionBus::Clock::now() + patience, interruptions);
    if (wake == SessionBus::Wake::interrupted) return Gone::interrupted;
    return bus.hasOwner(program) ? Gone::no : Gone::yes;
}

}  // namespace tamarindle
