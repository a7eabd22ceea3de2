/*
 * Stands in for the update component behind IUpdateBackend. The test, the backend and each
 * observation handle share one State, so the test can read the calls after the backend is
 * destroyed. Values flow both ways: the test sets them directly or through change(), which also
 * runs the stored observers, while setters and checks called by the updater leave their traces in
 * the same State.
 */
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include "app/shell/IUpdateBackend.h"

namespace tamarindle::test {

// An update component whose values the test sets and whose calls it reads,
// also after the updater that owns it has gone.
class FakeUpdateBackend : public IUpdateBackend {
public:
    struct State {
        mutable std::mutex mutex;
        bool started = false;
        bool automaticallyChecks = true;
        bool automaticallyDownloads = false;
        bool canCheck = true;
        std::optional<QDateTime> lastCheck;
        int checks = 0;
        std::vector<std::string> writes;
        Observer canCheckObserver;
        Observer lastCheckObserver;
        // How many observation handles are alive now, not how many were ever made.
        int observations = 0;

        // Changes the values as the component would, on any thread, and
        // tells the observers.
        void change(bool canCheckNow, std::optional<QDateTime> checkedAt) {
            // The observers are copied under the lock and called after it is released. One that
            // asks canCheckForUpdates() takes the same mutex, and would deadlock if it were still
            // held.
            Observer canCheckChanged, lastCheckChanged;
            {
                std::lock_guard lock(mutex);
                canCheck = canCheckNow;
                lastCheck = checkedAt;
                canCheckChanged = canCheckObserver;
                lastCheckChanged = lastCheckObserver;
            }
            if (canCheckChanged) canCheckChanged();
            if (lastCheckChanged) lastCheckChanged();
        }
    };

    explicit FakeUpdateBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void start() override { state_->started = true; }
    bool automaticallyChecksForUpdates() const override { return state_->automaticallyChecks; }
    void setAutomaticallyChecksForUpdates(bool value) override {
        state_->automaticallyChecks = value;
        // Logged at each call, even when the value stays the same, so a test sees repeated writes
        // and their order.
        state_->writes.push_back(value ? "checks on" : "checks off");
    }
    bool automaticallyDownloadsUpdates() const override { return state_->automaticallyDownloads; }
    void setAutomaticallyDownloadsUpdates(bool value) override {
        state_->automaticallyDownloads = value;
        state_->writes.push_back(value ? "downloads on" : "downloads off");
    }
    bool canCheckForUpdates() const override {
        std::lock_guard lock(state_->mutex);
        return state_->canCheck;
    }
    std::optional<QDateTime> lastUpdateCheckDate() const override {
        std::lock_guard lock(state_->mutex);
        return state_->lastCheck;
    }
    void checkForUpdates() override { ++state_->checks; }

    std::unique_ptr<Observation> observeCanCheck(Observer observer) override {
        return observe(state_->canCheckObserver, std::move(observer));
    }
    std::unique_ptr<Observation> observeLastCheck(Observer observer) override {
        return observe(state_->lastCheckObserver, std::move(observer));
    }

private:
    // Holds the State itself, so the count can still go down when the handle outlives the backend.
    class Counted : public Observation {
    public:
        explicit Counted(std::shared_ptr<State> state) : state_(std::move(state)) { ++state_->observations; }
        ~Counted() override { --state_->observations; }

    private:
        std::shared_ptr<State> state_;
    };

    // Each value has one slot: a second observer replaces the first, while both handles count. The
    // lock keeps change() from copying a slot that is being replaced.
    std::unique_ptr<Observation> observe(Observer& slot, Observer observer) {
        std::lock_guard lock(state_->mutex);
        slot = std::move(observer);
        return std::make_unique<Counted>(state_);
    }

    std::shared_ptr<State> state_;
};

}  // namespace tamarindle::test
