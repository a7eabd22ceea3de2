#include "entry/client/EngineWorkers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "core/ApplicationFolder.h"
#include "core/ConversionFailure.h"
#include "core/Descriptor.h"
#include "core/ProcessCancellation.h"
#include "core/RemoveTemporaryItem.h"
#include "core/StagingJournal.h"
#include "core/StagingLock.h"
#include "core/sys/Confinement.h"
#include "core/sys/Spawn.h"
#include "entry/protocol/WorkerChannel.h"
#include "entry/protocol/WorkerMessages.h"

extern char** environ;

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

// What is kept of a worker's standard error to explain its end.
constexpr std::size_t kDiagnosticTail = 16'000;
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

}  // namespace

struct EngineWorkers::Worker {
    pid_t guard = 0;
    std::unique_ptr<WorkerChannel> channel;
    // The worker's standard error: a file in memory that the program reads
    // after each call, passes on to its own and empties.
    Descriptor diagnostics;
    fs::path temporary;
    std::unique_ptr<StagingLock> temporaryLock;
    std::chrono::steady_clock::time_point idleSince{};
    // What the worker itself is confined to, once it served an editor.
    std::optional<WorkerAccess> confinedTo;
    bool reaped = false;
    int status = 0;

    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        if (guard > 0 && !reaped) {
            ::kill(-guard, SIGKILL);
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

    // Passes on what the worker wrote to its standard error since the last
    // call and empties the file; returns the last part of it.
    std::string passOnDiagnostics() {
        struct stat status {};
        if (diagnostics.get() < 0 || ::fstat(diagnostics.get(), &status) != 0 || status.st_size <= 0) return {};
        const auto size = static_cast<std::size_t>(status.st_size);
        std::string tail;
        char buffer[65536];
        for (std::size_t offset = 0; offset < size;) {
            const ssize_t count = ::pread(diagnostics.get(), buffer, std::min(sizeof buffer, size - offset),
                                          static_cast<off_t>(offset));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            writeAll(STDERR_FILENO, buffer, static_cast<std::size_t>(count));
            tail.append(buffer, static_cast<std::size_t>(count));
            if (tail.size() > 2 * kDiagnosticTail) tail.erase(0, tail.size() - kDiagnosticTail);
            offset += static_cast<std::size_t>(count);
        }
        // The worker writes through a copy of this descriptor, which shares
        // its offset: both start again at the beginning.
        if (::ftruncate(diagnostics.get(), 0) == 0) ::lseek(diagnostics.get(), 0, SEEK_SET);
        if (tail.size() > kDiagnosticTail) tail.erase(0, tail.size() - kDiagnosticTail);
        return tail;
    }
};

EngineWorkers::Settings EngineWorkers::standardSettings() {
    return {.program = engineWorkerProgram(), .guard = childGuard(), .ceilings = WorkerCeilings::forThisMachine()};
}

EngineWorkers& EngineWorkers::shared() {
    // Leaked on purpose: a call may still run on another thread while the
    // process exits, and the guards end the workers with it.
    static auto* workers = [] {
        if (landlockAbi() == 0)
            std::fputs("Tamarindle: this kernel has no Landlock; engine workers run without file confinement.\n",
                       stderr);
        Settings settings = standardSettings();
        settings.keepWarm = true;
        return new EngineWorkers(std::move(settings));
    }();
    return *workers;
}

EngineWorkers::EngineWorkers(Settings settings) : settings_(std::move(settings)) {
    keeper_ = std::thread([this] { keep(); });
}

EngineWorkers::~EngineWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    keeper_.join();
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

bool EngineWorkers::wantsWarm() const {
    return settings_.keepWarm && !stopping_ && running_ == 0 &&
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
            lock.unlock();
            std::unique_ptr<Worker> warm;
            try {
                warm = start();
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
            // The one used last: its libraries and caches are the warmest.
            for (auto worker = idle_.rbegin(); worker != idle_.rend(); ++worker) {
                if ((*worker)->confinedTo && !(*worker)->confinedTo->covers(access)) continue;
                auto taken = std::move(*worker);
                idle_.erase(std::next(worker).base());
                return taken;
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
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    std::string pattern = ((error ? fs::path("/tmp") : base) / (std::string(temporaryPrefix) + "XXXXXX")).native();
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
    worker->diagnostics = Descriptor(::memfd_create("tamarindle-engine-diagnostics", MFD_CLOEXEC));
    if (worker->diagnostics.get() < 0) {
        const int failure = errno;
        throw posixFailure(failure, name);
    }

    std::vector<std::string> environment;
    for (char** variable = environ; variable && *variable; ++variable)
        if (!std::string_view(*variable).starts_with("TMPDIR=")) environment.emplace_back(*variable);
    environment.push_back("TMPDIR=" + worker->temporary.native());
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
                                    worker->temporary.c_str(), theirs.get(), worker->diagnostics.get(), &pid);
    if (spawnError == ENOENT || spawnError == EACCES) throw missing();
    if (spawnError != 0) throw posixFailure(spawnError, settings_.program.native());
    worker->guard = pid;
    worker->channel = std::make_unique<WorkerChannel>(std::move(ours));
    return worker;
}

void EngineWorkers::keepIdle(std::unique_ptr<Worker> worker) {
    worker->idleSince = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        idle_.push_back(std::move(worker));
    }
    wake_.notify_all();
}

Json EngineWorkers::call(const WorkerCall& call, bool* workerEnded) {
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
    const WorkerAccess access = WorkerAccess::of(call.request);
    std::unique_ptr<Worker> worker = take(access);
    // A worker serves an editor in itself, and stays confined to it.
    if (access.resident && !worker->confinedTo) worker->confinedTo = access;
    if (cancellation) {
        try {
            cancellation->startChild([&] { return worker->guard; });
        } catch (...) {
            keepIdle(std::move(worker));
            throw;
        }
    }

    Json request = call.request;
    request["memory"] = settings_.ceilings.forKind(call.kind);
    std::set<fs::path> staging;
    WorkerEnding ending;
    std::optional<Json> answer;
    std::exception_ptr handlerFailure;
    try {
        if (worker->channel->send(request)) {
            while (std::optional<Json> message = worker->channel->receive()) {
                const std::string event = json::requiredText(*message, "event");
                // Any message may carry the staging folders removed since the
                // last one, and the latest progress.
                if (const Json* removed = json::optional(*message, "removed")) {
                    for (const fs::path& folder : worker::pathsOf(*removed, "removed")) {
                        staging.erase(folder);
                        StagingJournal::shared().forget(folder);
                    }
                }
                const Json* progress = json::optional(*message, "progress");
                if (progress && call.onEvent) {
                    try {
                        call.onEvent({{"event", "progress"}, {"value", *progress}});
                    } catch (...) {
                        handlerFailure = std::current_exception();
                        break;
                    }
                }
                if (event == "result" || event == "failure") {
                    answer = std::move(message);
                    break;
                }
                if (event == "staging") {
                    const fs::path folder = worker::pathOf(json::required(*message, "path"), "path");
                    staging.insert(folder);
                    StagingJournal::shared().record(folder);
                } else if (event == "library") {
                    ending.missingLibrary = json::requiredText(*message, "name");
                    ending.libraryDetail = json::requiredText(*message, "detail");
                } else if (call.onEvent) {
                    try {
                        call.onEvent(*message);
                    } catch (...) {
                        handlerFailure = std::current_exception();
                        break;
                    }
                }
            }
        }
    } catch (const std::exception&) {
        // Whatever the worker sent that cannot be read, it is not to be
        // trusted with more work.
        ending.brokenProtocol = true;
        answer.reset();
    }

    if (answer && !handlerFailure) {
        ending.diagnostics = worker->passOnDiagnostics();
        const bool stillOurs = !cancellation || cancellation->release(worker->guard);
        const auto data = json::optionalInteger(*answer, "data");
        const bool failed = json::requiredText(*answer, "event") == "failure";
        try {
            if (stillOurs && (!data || *data <= settings_.keptData)) keepIdle(std::move(worker));
            if (!stillOurs) throw ConversionFailure::cancelled();
            if (failed) {
                const Json* memory = json::optional(*answer, "outOfMemory");
                if (memory && memory->is_boolean() && memory->get<bool>()) throw tooLargeFailure(call.kind);
                throw worker::failureOf(json::required(*answer, "failure"));
            }
            return json::required(*answer, "value");
        } catch (const ConversionFailure&) {
            throw;
        } catch (const std::exception&) {
            // An answer that cannot be read.
            ending.brokenProtocol = true;
            if (worker) {
                ::kill(-worker->guard, SIGKILL);
                worker->reap();
            }
            if (workerEnded) *workerEnded = true;
            throw workerEndFailure(call.kind, ending);
        }
    }

    // The worker ended, or is ended now: it may have closed its socket only,
    // or sent what it may not.
    if (ending.brokenProtocol || handlerFailure || !endsWithin(worker->guard, kEndGraceMilliseconds))
        ::kill(-worker->guard, SIGKILL);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(worker->guard), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    if (cancellation) cancellation->childExited(worker->guard);
    worker->reap();
    ending.status = worker->status;
    ending.diagnostics = worker->passOnDiagnostics();
    // Nothing of the work stays staged.
    for (const fs::path& folder : staging) {
        StagingLock::removeUnlessLocked(folder);
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0 && errno == ENOENT) StagingJournal::shared().forget(folder);
    }
    worker.reset();
    if (handlerFailure) std::rethrow_exception(handlerFailure);
    if (cancellation && cancellation->isCancelled()) throw ConversionFailure::cancelled();
    if (workerEnded) *workerEnded = true;
    ending.sourceChanged = call.sources.anyChanged();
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
