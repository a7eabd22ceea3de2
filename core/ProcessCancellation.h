#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace tamarindle {

// The cancellation token of one piece of work. Every child process started
// for the work is registered with it while it runs; cancelling marks the token
// for good and stops those children: SIGTERM to each child's process group
// at once, SIGKILL one second later to those still registered.
//
// Every registered pid names a process group (the engine runner's children
// are guards, whose helper runs in the group whose id is the guard's pid), so
// its group is signalled with kill(-pid, ...). A guard ends only once its
// helper has, and kills whatever else is left below it as it ends.
class ProcessCancellation : public std::enable_shared_from_this<ProcessCancellation> {
public:
    // Held through std::shared_ptr: a delayed kill keeps the token alive.
    static std::shared_ptr<ProcessCancellation> create();

    // Throws ConversionFailure::cancelled() once the token is cancelled.
    void check() const;
    bool isCancelled() const;

    // Marks the token and stops its registered children. Returns at once;
    // calling it again signals the children still registered once more.
    void cancel();

    // SIGTERM to the group of every given pid still registered, then
    // forceKill of the same pids one second later. An empty set does nothing.
    void terminate(const std::set<pid_t>& pids);
    // SIGKILL to the group of every given pid still registered.
    void forceKill(const std::set<pid_t>& pids);

    // For the engine runner. Under the token's lock: throws
    // ConversionFailure::cancelled() when the token is cancelled, otherwise
    // calls `spawn`, registers the pid it returns and returns it. A throwing
    // `spawn` registers nothing. A cancellation therefore either comes before
    // the start and prevents it, or comes after and reaches the child.
    pid_t startChild(const std::function<pid_t()>& spawn);

    // Runs `step` under the token's lock unless the token is cancelled, and
    // throws ConversionFailure::cancelled() instead when it is. cancel()
    // takes the same lock, so once cancel() has returned no step is under way
    // and none begins: for the short step that makes a result visible (the
    // rename that claims its name), never for long work.
    template <typename Step>
    decltype(auto) unlessCancelled(Step&& step) {
        std::lock_guard guard(lock_);
        if (cancelled_) throwCancelled();
        return std::forward<Step>(step)();
    }

    // For the engine runner, once it has seen the child exit and before it
    // reaps it. Under the lock: when the pid is still registered, sends SIGKILL
    // to its group (the unreaped child still holds the group id, so whatever
    // it left running there dies and releases its pipes) and unregisters it.
    // A pid that is no longer registered is never signalled again.
    void childExited(pid_t pid);
    // For a child kept beyond one piece of work (an engine worker): takes the
    // pid out of the token without signalling it. False when the token was
    // cancelled meanwhile, so the child may have been signalled and must not
    // be used again; the pid is unregistered either way.
    bool release(pid_t pid);

    // For work that stops when asked rather than by a signal (a request an
    // engine worker kept for an editor abandons): `stop` runs once, as the
    // token is cancelled or at once when it already is, under the token's
    // lock, so it must be short and take no lock held around cancel(). The
    // key it returns is for forgetStop, after which it never runs.
    std::uint64_t addStop(std::function<void()> stop);
    void forgetStop(std::uint64_t key);

    ProcessCancellation(const ProcessCancellation&) = delete;
    ProcessCancellation& operator=(const ProcessCancellation&) = delete;

private:
    ProcessCancellation() = default;
    [[noreturn]] static void throwCancelled();
    void signalRegistered(const std::set<pid_t>& pids, int signal);

    mutable std::mutex lock_;
    bool cancelled_ = false;
    std::set<pid_t> running_;
    std::map<std::uint64_t, std::function<void()>> stops_;
    std::uint64_t nextStop_ = 0;
};

}  // namespace tamarindle
