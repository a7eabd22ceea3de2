#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/Descriptor.h"
#include "platform/desktop/BusMessage.h"
#include "tests/support/Patience.h"

namespace tamarindle::test {

// A bus of the test's own for one client, on an abstract socket: it reads
// what the client sends and answers as the test says, as no real bus would.
// Blocking: a test serves it on a thread of its own.
class FakeBus {
public:
    FakeBus() {
        static std::atomic<int> count = 0;
        name_ = "tamarindle-fake-bus-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
        listener_ = Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::memcpy(where.sun_path + 1, name_.data(), name_.size());
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&where),
                         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size())),
                  0);
        EXPECT_EQ(::listen(listener_.get(), 4), 0);
    }

    std::string address() const { return "unix:abstract=" + name_ + ",guid=0123456789abcdef0123456789abcdef"; }

    // Takes the client's connection and reads its greeting, to its BEGIN.
    bool accept() {
        if (!readable(listener_.get())) return false;
        client_ = Descriptor(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        while (client_.get() >= 0 && received_.find("BEGIN\r\n") == std::string::npos)
            if (!readMore()) return false;
        received_.erase(0, received_.find("BEGIN\r\n") + 7);
        return client_.get() >= 0;
    }

    // The next message the client sends; none when it closes first.
    std::optional<BusMessage> receive() {
        for (;;) {
            const auto length = BusMessage::lengthOf(received_);
            if (!length) return std::nullopt;
            if (*length != 0 && received_.size() >= *length) {
                auto message = BusMessage::decode(std::string_view(received_).substr(0, *length));
                received_.erase(0, *length);
                return message;
            }
            if (!readMore()) return std::nullopt;
        }
    }

    void send(const std::string& bytes) {
        EXPECT_EQ(::write(client_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Waits for the client to close its connection.
    void waitForClose() {
        while (readMore()) received_.clear();
    }

private:
    static bool readable(int fd) {
        pollfd ready{fd, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) == 1;
    }
    bool readMore() {
        char buffer[4096];
        if (!readable(client_.get())) return false;
        const ssize_t count = ::read(client_.get(), buffer, sizeof buffer);
        if (count <= 0) return false;
        received_.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    std::string name_;
    Descriptor listener_;
    Descriptor client_;
    std::string received_;
};

}  // namespace tamarindle::test
