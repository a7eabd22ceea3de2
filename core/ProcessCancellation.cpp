/*
 * Keeps a cancelled flag and a set of child pids under one mutex, so starting, cancelling and
 * unregistering a child cannot interleave. startChild() adds a pid, childExited() or release()
 * takes it out, and a signal goes out only for a pid found in the set. cancel() passes a copy of
 * the set to terminate(), which schedules forceKill().
 */
#include "core/ProcessCancellation.h"

#include <signal.h>

#include <chrono>
#include <utility>

#include "core/ConversionFailure.h"
#include "core/DelayedWork.h"

namespace tamarindle {

std::shared_ptr<ProcessCancellation> ProcessCancellation::create() {
    return std::shared_ptr<ProcessCancellation>(new ProcessCancellation());
}

void ProcessCancellation::check() const {
    if (isCancelled()) throwCancelled();
}

void ProcessCancellation::throwCancelled() { throw ConversionFailure::cancelled(); }

bool ProcessCancellation::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

void ProcessCancellation::cancel() {
    std::set<pid_t> running;
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        // Copied because terminate() locks again in signalRegistered(), so it has to run after
        // this block.
        running = running_;
        // The exchange empties stops_ before the first callback runs, so a second cancel() finds
        // none to repeat.
        for (auto& [key, stop] : std::exchange(stops_, {})) stop();
    }
    terminate(running);
}

std::uint64_t ProcessCancellation::addStop(std::function<void()> stop) {
    std::lock_guard guard(lock_);
    // Keys start at 1 and are not reused. When the token is already cancelled, the key matches no
    // entry and forgetStop() does nothing.
    const std::uint64_t key = ++nextStop_;
    if (cancelled_)
        stop();
    else
        stops_.emplace(key, std::move(stop));
    return key;
}

void ProcessCancellation::forgetStop(std::uint64_t key) {
    std::lock_guard guard(lock_);
    stops_.erase(key);
}

void ProcessCancellation::terminate(const std::set<pid_t>& pids) {
    if (pids.empty()) return;
    signalRegistered(pids, SIGTERM);
    DelayedWork::shared().schedule(std::chrono::seconds(1),
                                   [token = shared_from_this(), pids] { token->forceKill(pids); });
}

void ProcessCancellation::forceKill(const std::set<pid_t>& pids) { signalRegistered(pids, SIGKILL); }

void ProcessCancellation::signalRegistered(const std::set<pid_t>& pids, int signal) {
    std::lock_guard guard(lock_);
    // A child may have been unregistered since the set was copied. Its number could by then belong
    // to another process, so it is skipped.
    for (pid_t pid : pids)
        if (running_.contains(pid)) ::kill(-pid, signal);
}

pid_t ProcessCancellation::startChild(const std::function<pid_t()>& spawn) {
    std::lock_guard guard(lock_);
    if (cancelled_) throw ConversionFailure::cancelled();
    pid_t pid = spawn();
    // Only a real child's pid may be registered: kill(-pid) of 0 or 1 would
    // signal our own process group or every process.
    if (pid > 1) running_.insert(pid);
    return pid;
}

void ProcessCancellation::childExited(pid_t pid) {
    std::lock_guard guard(lock_);
    if (running_.erase(pid) > 0) ::kill(-pid, SIGKILL);
}

bool ProcessCancellation::release(pid_t pid) {
    std::lock_guard guard(lock_);
    running_.erase(pid);
    return !cancelled_;
}

}  // namespace tamarindle
