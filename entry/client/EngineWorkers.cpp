#include "entry/client/EngineWorkers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/ApplicationFolder.h"
#include "core/ConversionFailure.h"
#include "core/DelayedWork.h"
#include "core/Descriptor.h"
#include "core/ProcessCancellation.h"
#include "core/RemoveTemporaryItem.h"
#include "core/StagingJournal.h"
#include "core/StagingLock.h"
#include "core/sys/ProcessTable.h"
#include "core/sys/Spawn.h"
#include "entry/client/CallStaging.h"
#include "entry/client/WorkerDiagnostics.h"
#include "entry/protocol/WorkerChannel.h"
#include "entry/protocol/WorkerMessages.h"
#include "entry/protocol/WorkerPaths.h"

extern char** environ;

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

// What is kept of a worker's standard error to explain its end.
constexpr std::size_t kDiagnosticTail = 16'000;
// The staging folders a call may hold at once, at the least.
constexpr std::size_t kMostStaging = 1024;
// How long a worker that closed its end of the socket has to end before it
// is killed.
constexpr int kEndGraceMilliseconds = 2000;

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

std::string decimal(std::int64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Waits until the process has ended, without reaping it, for at most the
// given time where the kernel offers a process descriptor; false when it
// still runs.
bool endsWithin(pid_t pid, int milliseconds) {
    const Descriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (process.get() < 0) return false;
    pollfd wait{process.get(), POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&wait, 1, milliseconds)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

// Removes a staging folder the ended worker left, unless someone holds a lock
// on it, as StagingLock::removeUnlessLocked does, but each item directly in
// it on a thread of its own: a batch's folder holds a folder for each of its
// files, and removing them one after the other waits on the disk each time,
// for seconds on a busy one, while the batch waits to go on.
void removeStagingUnlessLocked(const fs::path& folder) {
    const Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (descriptor.get() < 0 || ::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) return;
    std::vector<fs::path> items;
    std::error_code error;
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end; entries.increment(error))
        items.push_back(entries->path());
    constexpr std::size_t kThreads = 16;
    std::atomic<std::size_t> next = 0;
    const auto remove = [&] {
        for (std::size_t index; (index = next++) < items.size();) removeTemporaryItem(items[index]);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < std::min(kThreads, items.size()); ++i) {
        try {
            helpers.emplace_back(remove);
        } catch (const std::system_error&) {
            break;  // the threads already running take the rest
        }
    }
    remove();
    helpers.clear();
    removeTemporaryItem(folder);
}

// Asks an editor's worker to abandon its call as the call is cancelled
// (the worker stops at its next frame and answers), and ends the worker
// should it not answer within the time given.
class Abandoning {
public:
    Abandoning(std::shared_ptr<ProcessCancellation> token, WorkerChannel& channel, pid_t group, std::uint64_t request,
               std::chrono::milliseconds within)
        : token_(std::move(token)), state_(std::make_shared<State>()) {
        key_ = token_->addStop([state = state_, &channel, group, request, within] {
            try {
                channel.send({{"call", "abandon"}, {"number", request}});
            } catch (const std::exception&) {
                // The kill below ends it instead.
            }
            DelayedWork::shared().schedule(within, [state, group] {
                std::lock_guard lock(state->lock);
                if (!state->settled) ::kill(-group, SIGKILL);
            });
        });
    }
    ~Abandoning() { settle(); }
    Abandoning(const Abandoning&) = delete;
    Abandoning& operator=(const Abandoning&) = delete;

    // The call is over: nothing is asked or ended from now on.
    void settle() {
        token_->forgetStop(key_);
        std::lock_guard lock(state_->lock);
        state_->settled = true;
    }

private:
    struct State {
        std::mutex lock;
        bool settled = false;
    };
    std::shared_ptr<ProcessCancellation> token_;
    std::shared_ptr<State> state_;
    std::uint64_t key_ = 0;
};

}  // namespace

struct EngineWorkers::Worker {
    pid_t guard = 0;
    // The worker's process group, that of the session of its own it started
    // in (whose id is its pid): signals that end it go there.
    pid_t group = 0;
    std::unique_ptr<WorkerChannel> channel;
    // The worker's standard error, read as it comes and passed on to the
    // program's own after each call.
    std::unique_ptr<WorkerDiagnostics> diagnostics;
    fs::path temporary;
    std::unique_ptr<StagingLock> temporaryLock;
    std::chrono::steady_clock::time_point idleSince{};
    // What the worker itself is confined to, once it served an editor.
    std::optional<WorkerAccess> confinedTo;
    // The requests sent to it so far: each names its number, which an ask to
    // abandon one repeats.
    std::uint64_t requests = 0;
    bool reaped = false;
    int status = 0;

    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        if (guard > 0 && !reaped) {
            ::kill(-group, SIGKILL);
            reap();
        }
        temporaryLock.reset();
        if (!temporary.empty()) removeTemporaryItem(temporary);
    }

    void reap() {
        while (::waitpid(guard, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }

    // Whether the worker may be handed a request: it has not ended, and its
    // socket is neither closed nor holding what nobody asked for.
    bool alive() {
        if (reaped) return false;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(guard), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            return false;
        pollfd socket{channel->descriptor(), POLLIN | POLLRDHUP, 0};
        return ::poll(&socket, 1, 0) == 0;
    }

    // Passes on the last part of what the worker wrote to its standard
    // error since the last call, saying how much came before it, and
    // returns the end of it. The worker's notes are kept apart, those of the
    // files it still holds in `notes` when given, and passed on to nobody.
    std::string passOnDiagnostics(std::vector<worker::BatchNote>* notes = nullptr) {
        WorkerDiagnostics::Taken taken = diagnostics->take();
        if (taken.leftOut > 0) {
            const std::string said = "tamarindle-engine: " + decimal(static_cast<std::int64_t>(taken.leftOut)) +
                                     " earlier bytes of its messages left out\n";
            writeAll(STDERR_FILENO, said.data(), said.size());
        }
        writeAll(STDERR_FILENO, taken.tail.data(), taken.tail.size());
        if (notes) notes->insert(notes->end(), taken.inHand.begin(), taken.inHand.end());
        if (taken.tail.size() > kDiagnosticTail) taken.tail.erase(0, taken.tail.size() - kDiagnosticTail);
        return std::move(taken.tail);
    }
};

EngineWorkers::Settings EngineWorkers::standardSettings() {
    return {.program = engineWorkerProgram(), .guard = childGuard(), .ceilings = WorkerCeilings::forThisMachine()};
}

EngineWorkers& EngineWorkers::shared() {
    // Leaked on purpose: a call may still run on another thread while the
    // process exits, and the guards end the workers with it. The idle ones
    // are ended as it exits, so that their temporary folders go too.
    static auto* workers = [] {
        Settings settings = standardSettings();
        settings.keepWarm = true;
        auto* made = new EngineWorkers(std::move(settings));
        std::atexit([] { shared().close(); });
        return made;
    }();
    return *workers;
}

EngineWorkers::EngineWorkers(Settings settings)
    : settings_(std::move(settings)), messages_(settings_.heldMessageBytes) {
    // Read here, once: the keeper starts workers on its own thread, and the
    // environment may not be read there while another thread changes it.
    for (char** variable = environ; variable && *variable; ++variable)
        if (!std::string_view(*variable).starts_with("TMPDIR=")) environment_.emplace_back(*variable);
    std::error_code error;
    temporaryBase_ = fs::temp_directory_path(error);
    if (error) temporaryBase_ = "/tmp";
    keeper_ = std::thread([this] { keep(); });
}

EngineWorkers::~EngineWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    keeper_.join();
    {
        std::lock_guard lock(mutex_);
        pinned_.clear();
    }
    endIdle();
}

std::size_t EngineWorkers::idleCount() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void EngineWorkers::endIdle() {
    std::vector<std::unique_ptr<Worker>> ending;
    {
        std::lock_guard lock(mutex_);
        ending.swap(idle_);
    }
}

void EngineWorkers::close() {
    std::vector<std::unique_ptr<Worker>> pinned;
    {
        std::unique_lock lock(mutex_);
        closed_ = true;
        // A warm worker on its way would be kept after the others ended.
        wake_.wait(lock, [this] { return !warming_; });
        for (auto& [key, slot] : pinned_)
            if (slot.worker) pinned.push_back(std::move(slot.worker));
    }
    pinned.clear();
    endIdle();
}

std::shared_ptr<WorkerPin> EngineWorkers::pin() {
    std::lock_guard lock(mutex_);
    const std::uint64_t key = ++nextPin_;
    pinned_.emplace(key, Pinned{});
    return std::make_shared<WorkerPin>(key, [this](std::uint64_t pin) { unpin(pin); });
}

void EngineWorkers::unpin(std::uint64_t pin) {
    std::unique_ptr<Worker> ending;
    {
        std::lock_guard lock(mutex_);
        const auto slot = pinned_.find(pin);
        if (slot == pinned_.end()) return;
        ending = std::move(slot->second.worker);
        pinned_.erase(slot);
    }
    // Calls of the editor still waiting find it gone.
    wake_.notify_all();
}

std::optional<std::unique_ptr<EngineWorkers::Worker>> EngineWorkers::takePinned(
    std::uint64_t pin, const WorkerAccess& access, const ProcessCancellation* cancellation) {
    std::unique_ptr<Worker> held;
    {
        std::unique_lock lock(mutex_);
        // One call of an editor at a time: the next waits for the worker,
        // and one superseded meanwhile leaves without it.
        for (;;) {
            const auto slot = pinned_.find(pin);
            if (slot == pinned_.end() || (cancellation && cancellation->isCancelled()))
                throw ConversionFailure::cancelled();
            if (!slot->second.busy) {
                slot->second.busy = true;
                held = std::move(slot->second.worker);
                break;
            }
            wake_.wait(lock);
        }
    }
    if (held && held->alive() && held->confinedTo && !held->confinedTo->covers(access)) {
        // A file beyond the editor's own (a cover chosen elsewhere): the
        // worker stays the editor's, and the call goes as any other.
        givePinned(pin, std::move(held));
        return std::nullopt;
    }
    try {
        if (held && held->alive()) return held;
        // None yet, or gone (a crash, a kill while idle): the editor gets a
        // new one, and is told nothing unless that fails too.
        held.reset();
        prepareWarmFor(access);
        return take(access);
    } catch (...) {
        givePinned(pin, nullptr);
        throw;
    }
}

void EngineWorkers::prepareWarmFor(const WorkerAccess& access) {
    Json files = Json::array();
    for (const fs::path& file : access.reads) files.push_back(worker::url(FileUrl(file)));
    std::lock_guard lock(mutex_);
    warmFor_ = Json{{"call", "prepare"}, {"files", std::move(files)}};
}

void EngineWorkers::givePinned(std::uint64_t pin, std::unique_ptr<Worker> worker) {
    {
        std::lock_guard lock(mutex_);
        const auto slot = pinned_.find(pin);
        if (slot != pinned_.end()) {
            slot->second.busy = false;
            if (!stopping_ && !closed_) slot->second.worker = std::move(worker);
        }
    }
    wake_.notify_all();
    // One whose editor closed meanwhile ends here, outside the lock.
    worker.reset();
}

bool EngineWorkers::wantsWarm() const {
    return settings_.keepWarm && !stopping_ && !closed_ && running_ == 0 &&
           std::none_of(idle_.begin(), idle_.end(), [](const auto& worker) { return !worker->confinedTo; });
}

void EngineWorkers::keep() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!starts_.empty()) {
            auto start = std::move(starts_.front());
            starts_.pop_front();
            lock.unlock();
            start();
            lock.lock();
        }
        if (wantsWarm()) {
            warming_ = true;
            const std::optional<Json> prepare = std::exchange(warmFor_, std::nullopt);
            lock.unlock();
            std::unique_ptr<Worker> warm;
            try {
                warm = start();
                // One that cannot take it fails the call that takes it.
                if (prepare) warm->channel->send(*prepare);
            } catch (const std::exception&) {
                // A call will say why.
            }
            lock.lock();
            warming_ = false;
            wake_.notify_all();
            if (!warm) {
                wake_.wait(lock, [this] { return stopping_ || !starts_.empty() || running_ > 0; });
                continue;
            }
            if (closed_) {
                lock.unlock();
                warm.reset();
                lock.lock();
                continue;
            }
            warm->idleSince = std::chrono::steady_clock::now();
            idle_.push_back(std::move(warm));
            continue;
        }
        // The newest idle worker free of confinement stays warm.
        const Worker* warm = nullptr;
        if (settings_.keepWarm)
            for (auto worker = idle_.rbegin(); !warm && worker != idle_.rend(); ++worker)
                if (!(*worker)->confinedTo) warm = worker->get();
        std::vector<std::unique_ptr<Worker>> expired;
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> nextExpiry;
        for (auto worker = idle_.begin(); worker != idle_.end();) {
            const bool surplus = idle_.size() > settings_.keptIdle;
            const auto expiry = (*worker)->idleSince + settings_.idleLife;
            if (worker->get() != warm && (surplus || expiry <= now)) {
                expired.push_back(std::move(*worker));
                worker = idle_.erase(worker);
                continue;
            }
            if (worker->get() != warm && (!nextExpiry || expiry < *nextExpiry)) nextExpiry = expiry;
            ++worker;
        }
        if (!expired.empty()) {
            lock.unlock();
            expired.clear();
            lock.lock();
            continue;
        }
        if (stopping_ && starts_.empty()) return;
        if (nextExpiry)
            wake_.wait_until(lock, *nextExpiry);
        else
            wake_.wait(lock);
    }
}

std::unique_ptr<EngineWorkers::Worker> EngineWorkers::take(const WorkerAccess& access) {
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::unique_ptr<Worker> taken;
            // The one used last: its libraries and caches are the warmest.
            for (auto worker = idle_.rbegin(); worker != idle_.rend(); ++worker) {
                if ((*worker)->confinedTo && !(*worker)->confinedTo->covers(access)) continue;
                taken = std::move(*worker);
                idle_.erase(std::next(worker).base());
                break;
            }
            if (taken) {
                lock.unlock();
                // One killed while it waited (by the system's out-of-memory
                // killer, from a task manager) ends here, unseen by any call.
                if (taken->alive()) return taken;
                taken.reset();
                wake_.notify_all();
                lock.lock();
                continue;
            }
            // The warm one on its way is sooner than another.
            if (!warming_) break;
            wake_.wait(lock);
        }
    }
    // Started on the keeper thread: a guard hears of its parent's end when
    // the thread that started it ends, and this thread may end first.
    auto started = std::make_shared<std::promise<std::unique_ptr<Worker>>>();
    auto future = started->get_future();
    {
        std::lock_guard lock(mutex_);
        starts_.push_back([this, started] {
            try {
                started->set_value(start());
            } catch (...) {
                started->set_exception(std::current_exception());
            }
        });
    }
    wake_.notify_all();
    return future.get();
}

std::unique_ptr<EngineWorkers::Worker> EngineWorkers::start() {
    const std::string name = settings_.program.filename().string();
    const auto missing = [&] {
        return ConversionFailure::unavailable("The local " + name + " engine is missing. Reinstall Tamarindle.");
    };
    if (::access(settings_.program.c_str(), X_OK) != 0) throw missing();

    auto worker = std::make_unique<Worker>();
    std::string pattern = (temporaryBase_ / (std::string(temporaryPrefix) + "XXXXXX")).native();
    if (!::mkdtemp(pattern.data())) {
        const int failure = errno;
        throw posixFailure(failure, pattern);
    }
    worker->temporary = pattern;
    worker->temporaryLock = std::make_unique<StagingLock>(worker->temporary);

    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        const int failure = errno;
        throw posixFailure(failure, name);
    }
    Descriptor ours(sockets[0]);
    Descriptor theirs(sockets[1]);
    try {
        worker->diagnostics = std::make_unique<WorkerDiagnostics>();
    } catch (const std::system_error& error) {
        throw posixFailure(error.code().value(), name);
    }

    std::vector<std::string> environment = environment_;
    environment.push_back("TMPDIR=" + worker->temporary.native());
    // The worker binds every function of its libraries as it starts, once:
    // the copy it makes for each request would otherwise look up each one it
    // calls anew, and throw the lookup away as it ends. The worker takes the
    // variable out of its environment, so that the helpers it runs start as
    // they always do.
    environment.emplace_back("LD_BIND_NOW=1");
    std::vector<std::string> arguments{settings_.program.native(), "--memory", decimal(settings_.ceilings.highest())};
    const auto vector = [](std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (std::string& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    };
    auto argv = vector(arguments);
    auto envp = vector(environment);
    pid_t pid = 0;
    const int spawnError = cc_spawn(settings_.guard.c_str(), settings_.program.c_str(), argv.data(), envp.data(),
                                    worker->temporary.c_str(), theirs.get(), worker->diagnostics->writeEnd(), &pid,
                                    true);
    worker->diagnostics->closeWriteEnd();
    if (spawnError == ENOENT || spawnError == EACCES) throw missing();
    if (spawnError != 0) throw posixFailure(spawnError, settings_.program.native());
    worker->guard = pid;
    // The guard's only child, in its own session by now: cc_spawn returns
    // once it has started the worker. One already gone leaves the guard's.
    const std::vector<pid_t> children = childrenOf(pid);
    worker->group = children.size() == 1 ? children.front() : pid;
    worker->channel = std::make_unique<WorkerChannel>(std::move(ours));
    return worker;
}

void EngineWorkers::keepIdle(std::unique_ptr<Worker> worker) {
    worker->idleSince = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || closed_) return;
        idle_.push_back(std::move(worker));
    }
    wake_.notify_all();
}

void EngineWorkers::call(const WorkerCall& call, WorkerCallEnd* end) {
    const auto& cancellation = call.cancellation;
    if (cancellation) cancellation->check();
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    struct Running {
        EngineWorkers& workers;
        ~Running() {
            {
                std::lock_guard lock(workers.mutex_);
                --workers.running_;
            }
            workers.wake_.notify_all();
        }
    } running{*this};
    // Made before the worker is asked, removed once it is done with them.
    const std::optional<CallStaging> callStaging =
        call.staged ? std::optional<CallStaging>(std::in_place, call.outputFolders) : std::nullopt;
    Json request = call.request;
    if (callStaging) request["staging"] = worker::stagingFolders(callStaging->folders());
    const WorkerAccess access = WorkerAccess::of(request);
    request["memory"] = settings_.ceilings.forKind(call.kind);

    // An editor's call goes to the editor's own worker, which it gives back
    // however it ends (none when the worker ended).
    std::optional<std::uint64_t> pin;
    std::unique_ptr<Worker> worker;
    if (call.pin) {
        if (auto held = takePinned(call.pin->key(), access, cancellation.get())) {
            pin = call.pin->key();
            worker = std::move(*held);
        }
    }
    struct GiveBack {
        EngineWorkers& workers;
        const std::optional<std::uint64_t>& pin;
        std::unique_ptr<Worker>& worker;
        ~GiveBack() {
            if (pin) workers.givePinned(*pin, std::move(worker));
        }
    } giveBack{*this, pin, worker};

    // A worker whose end of the socket is gone before it took a byte of the
    // request did none of its work: a new one gets the request. A few times
    // at most, since one that cannot start fails at start.
    bool sent = false;
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
        if (!worker) worker = take(access);
        // A worker serves an editor in itself, and stays confined to it.
        if (access.resident && !worker->confinedTo) worker->confinedTo = access;
        if (cancellation && !pin) {
            try {
                cancellation->startChild([&] { return worker->group; });
            } catch (...) {
                keepIdle(std::move(worker));
                throw;
            }
        }
        request["number"] = ++worker->requests;
        sent = worker->channel->send(request);
        if (!sent && attempt < 2) {
            if (cancellation && !pin) cancellation->release(worker->group);
            worker.reset();
        }
    }
    // An editor's call cancelled is abandoned by its worker, which stays.
    std::optional<Abandoning> abandoning;
    if (pin && cancellation && sent)
        abandoning.emplace(cancellation, *worker->channel, worker->group, worker->requests, settings_.abandonWithin);

    // Where the worker may stage: nothing it names elsewhere is removed.
    std::vector<fs::path> stagingParents = call.outputFolders;
    stagingParents.push_back(worker->temporary);
    if (callStaging)
        for (const auto& [destination, folder] : callStaging->folders()) stagingParents.push_back(folder);
    // The staging folders it named and has not removed, no more at once than
    // a call makes.
    const std::size_t mostStaging = std::max<std::size_t>(kMostStaging, 4 * call.outputFolders.size());
    std::set<fs::path> staging;
    WorkerEnding ending;
    std::optional<worker::WorkerMessage> answer;
    // The answer's bytes, which its value is read from, and their room.
    WorkerChannel::Frame answerBytes;
    MessageBudget::Lease answerRoom;
    std::exception_ptr handlerFailure;
    const auto passOn = [&](const worker::WorkerMessage& event) {
        if (!call.onEvent) return true;
        try {
            call.onEvent(event);
            return true;
        } catch (const WorkerProtocolError&) {
            // What the event said cannot be: the worker broke the protocol.
            throw;
        } catch (...) {
            handlerFailure = std::current_exception();
            return false;
        }
    };
    try {
        while (sent) {
            const auto length = worker->channel->receiveLength(call.messageBytes);
            if (!length) break;
            MessageBudget::Lease room = messages_.take(*length, cancellation.get());
            WorkerChannel::Frame bytes = worker->channel->receiveFrame(*length);
            worker::WorkerMessage message = worker::readMessage(bytes.bytes());
            for (const fs::path& folder : message.removed) {
                if (!worker::isStagingFolderIn(folder, stagingParents))
                    throw WorkerProtocolError("removed: not a staging folder of the call");
                staging.erase(folder);
                StagingJournal::shared().forget(folder);
            }
            if (message.progress && !passOn({worker::ProgressEvent{*message.progress}})) break;
            if (message.isAnswer()) {
                // The value's bytes stay where they are as the frame moves.
                answerBytes = std::move(bytes);
                answerRoom = std::move(room);
                answer = std::move(message);
                break;
            }
            if (const auto* made = std::get_if<worker::StagingEvent>(&message.body)) {
                if (!worker::isStagingFolderIn(made->folder, stagingParents))
                    throw WorkerProtocolError("staging: not a staging folder of the call");
                if (staging.size() >= mostStaging) throw WorkerProtocolError("staging: too many staging folders");
                staging.insert(made->folder);
                StagingJournal::shared().record(made->folder);
            } else if (const auto* ready = std::get_if<worker::StagedEvent>(&message.body)) {
                if (!callStaging) throw WorkerProtocolError("staged: the call commits nothing");
                if (!worker->channel->send(callStaging->place(ready->items, *call.staged, staging, cancellation)))
                    break;
            } else if (const auto* library = std::get_if<worker::LibraryEvent>(&message.body)) {
                ending.missingLibrary = library->name;
                ending.libraryDetail = library->detail;
            } else if (!passOn(message)) {
                break;
            }
        }
    } catch (const std::exception&) {
        // Whatever the worker sent that cannot be read, it is not to be
        // trusted with more work.
        ending.brokenProtocol = true;
        answer.reset();
    }
    if (abandoning) abandoning->settle();
    // The names it gave of folders that are not there are not kept.
    const auto forgetMissing = [&] {
        for (const fs::path& folder : staging) {
            struct stat status {};
            if (::lstat(folder.c_str(), &status) != 0 && errno == ENOENT) StagingJournal::shared().forget(folder);
        }
    };

    std::vector<worker::BatchNote> discardedNotes;
    std::vector<worker::BatchNote>& notes = end ? end->notes : discardedNotes;
    if (answer && !handlerFailure) {
        ending.diagnostics = worker->passOnDiagnostics(&notes);
        // An editor's worker was asked, not signalled: it stays either way.
        const bool stillOurs = !cancellation || pin || cancellation->release(worker->group);
        const bool cancelled = !stillOurs || (cancellation && cancellation->isCancelled());
        // An editor's worker keeps its film open, whatever that holds.
        const bool lean = pin || !answer->dataBytes || *answer->dataBytes <= settings_.keptData;
        // The editor's one goes back to it as the call returns.
        const auto keep = [&] {
            if (!pin && lean) keepIdle(std::move(worker));
        };
        try {
            forgetMissing();
            if (const auto* failed = std::get_if<worker::FailureAnswer>(&answer->body)) {
                if (stillOurs) keep();
                if (cancelled) throw ConversionFailure::cancelled();
                if (failed->outOfMemory) throw tooLargeFailure(call.kind);
                throw failed->failure;
            }
            if (!stillOurs) throw ConversionFailure::cancelled();
            // Read before the worker is kept: one whose answer cannot be
            // read is ended.
            CborReader value(std::get<worker::ResultAnswer>(answer->body).value);
            if (call.readAnswer)
                call.readAnswer(value);
            else if (!value.null())
                CborReader::fail("answer", "a value where none was asked for");
            value.finish("answer");
            keep();
            if (cancelled) throw ConversionFailure::cancelled();
            return;
        } catch (const ConversionFailure&) {
            throw;
        } catch (const std::exception&) {
            // An answer that cannot be read.
            ending.brokenProtocol = true;
            if (worker) {
                ::kill(-worker->group, SIGKILL);
                worker->reap();
                for (const fs::path& folder : staging) removeStagingUnlessLocked(folder);
                forgetMissing();
                worker.reset();
            }
            if (end) end->ended = true;
            throw workerEndFailure(call.kind, ending);
        }
    }

    // The worker ended, or is ended now: it may have closed its socket only,
    // or sent what it may not.
    const bool endedByUs =
        ending.brokenProtocol || handlerFailure || !endsWithin(worker->guard, kEndGraceMilliseconds);
    if (endedByUs) ::kill(-worker->group, SIGKILL);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(worker->guard), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    if (cancellation) cancellation->childExited(worker->group);
    worker->reap();
    ending.status = worker->status;
    ending.diagnostics = worker->passOnDiagnostics(&notes);
    // Ended by a signal that a process sends to another, which neither its
    // own fault nor this program sent: someone stopped it.
    ending.stoppedFromOutside = !endedByUs && WIFSIGNALED(ending.status) &&
                                (WTERMSIG(ending.status) == SIGKILL || WTERMSIG(ending.status) == SIGTERM) &&
                                !(cancellation && cancellation->isCancelled());
    // Nothing of the work stays staged.
    for (const fs::path& folder : staging) removeStagingUnlessLocked(folder);
    forgetMissing();
    worker.reset();
    if (handlerFailure) std::rethrow_exception(handlerFailure);
    if (cancellation && cancellation->isCancelled()) throw ConversionFailure::cancelled();
    ending.sourceChanged = call.sources.anyChanged();
    if (end) {
        end->ended = true;
        end->stoppedFromOutside = ending.stoppedFromOutside && !ending.sourceChanged;
    }
    throw workerEndFailure(call.kind, ending);
}

void EngineWorkers::removeAbandonedFolders() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return;
    for (fs::directory_iterator entries(base, error), end; !error && entries != end; entries.increment(error)) {
        if (!entries->path().filename().native().starts_with(temporaryPrefix)) continue;
        struct stat status {};
        if (::lstat(entries->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
            continue;
        // A live program holds a lock on each of its workers' folders.
        StagingLock::removeUnlessLocked(entries->path());
    }
}

}  // namespace tamarindle
