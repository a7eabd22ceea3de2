#include "entry/client/WorkerDiagnostics.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

namespace tamarindle {

namespace {

// A line longer than this is no note, and is kept in parts.
constexpr std::size_t kLongestLine = 4096;
// What is read at once at the most: more than the largest pipe.
constexpr std::size_t kMostAtOnce = std::size_t{4} << 20;
// Less than this read at once is let gather for a while before the next
// read: a batch's worker writes two short notes for each file, and a wake of
// the reader for each cost the program more than the notes are worth. A pipe
// filling up (a chatty library) is read on at once.
constexpr std::size_t kGatherBelow = 16u << 10;
constexpr int kGatherMilliseconds = 50;

}  // namespace

WorkerDiagnostics::WorkerDiagnostics() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        const int error = errno;
        throw std::system_error(error, std::generic_category(), "pipe2");
    }
    readEnd_ = Descriptor(ends[0]);
    writeEnd_ = Descriptor(ends[1]);
    // Ours only: the reader never waits on an empty pipe while it holds the lock.
    if (::fcntl(readEnd_.get(), F_SETFL, O_NONBLOCK) != 0) {
        const int error = errno;
        throw std::system_error(error, std::generic_category(), "fcntl");
    }
    stop_ = Descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (const int error = errno; stop_.get() < 0) throw std::system_error(error, std::generic_category(), "eventfd");
}

WorkerDiagnostics::~WorkerDiagnostics() {
    if (!reader_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
    reader_.join();
}

void WorkerDiagnostics::closeWriteEnd() {
    writeEnd_.reset();
    reader_ = std::thread([this] { read(); });
}

void WorkerDiagnostics::read() {
    pollfd waits[2]{{readEnd_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents != 0) return;
        std::size_t taken = 0;
        {
            std::lock_guard guard(lock_);
            if (!readWaiting(&taken)) return;
        }
        if (taken >= kGatherBelow) continue;
        pollfd stop{stop_.get(), POLLIN, 0};
        int ready = 0;
        while ((ready = ::poll(&stop, 1, kGatherMilliseconds)) < 0 && errno == EINTR) {
        }
        if (ready != 0) return;
    }
}

bool WorkerDiagnostics::readWaiting(std::size_t* bytes) {
    if (ended_) return false;
    char buffer[65536];
    // More than a pipe holds, but not for good: a worker that goes on
    // writing does not keep the lock.
    for (std::size_t taken = 0; taken < kMostAtOnce;) {
        const ssize_t count = ::read(readEnd_.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errno == EAGAIN;
        if (count == 0) {
            ended_ = true;
            return false;
        }
        taken += static_cast<std::size_t>(count);
        if (bytes) *bytes = taken;
        std::string_view text(buffer, static_cast<std::size_t>(count));
        for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
            line_.append(text.substr(0, end + 1));
            takeLine(line_);
            line_.clear();
            text.remove_prefix(end + 1);
        }
        line_.append(text);
        if (line_.size() > kLongestLine) {
            takeLine(line_);
            line_.clear();
        }
    }
    return true;
}

void WorkerDiagnostics::takeLine(std::string_view line) {
    if (line.empty()) return;
    if (line.front() != worker::kNoteMark) {
        keep(line);
        return;
    }
    const std::string_view body = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
    const auto note = worker::batchNoteOf(body);
    if (!note) return;
    if (!note->started)
        inHand_.erase(note->index);
    else if (inHand_.size() < mostInHand)
        inHand_.insert(note->index);
}

void WorkerDiagnostics::keep(std::string_view text) {
    tail_.append(text);
    // Cut now and then rather than at each line.
    if (tail_.size() > 2 * keptBytes) {
        leftOut_ += tail_.size() - keptBytes;
        tail_.erase(0, tail_.size() - keptBytes);
    }
}

WorkerDiagnostics::Taken WorkerDiagnostics::take() {
    std::lock_guard guard(lock_);
    readWaiting();
    // A line not yet ended belongs to this call.
    takeLine(line_);
    line_.clear();
    Taken taken;
    if (tail_.size() > keptBytes) {
        leftOut_ += tail_.size() - keptBytes;
        tail_.erase(0, tail_.size() - keptBytes);
    }
    taken.tail = std::exchange(tail_, {});
    taken.leftOut = std::exchange(leftOut_, 0);
    for (const std::size_t index : inHand_) taken.inHand.push_back({true, index});
    inHand_.clear();
    return taken;
}

}  // namespace tamarindle
