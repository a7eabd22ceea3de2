#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>

namespace tamarindle {

// An update component as the updater drives it: it checks a feed, verifies
// what it downloads and schedules its own automatic checks; the program only
// starts it, mirrors four of its values and asks for a check. This build
// links none (Debian ships updates itself), so the updater stays
// unconfigured; a build that brings one implements this.
class IUpdateBackend {
public:
    // Ends the observation when dropped.
    class Observation {
    public:
        virtual ~Observation() = default;
    };
    // Called after a change, on any thread.
    using Observer = std::function<void()>;

    virtual ~IUpdateBackend() = default;

    // Starts the component's own scheduling.
    virtual void start() = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool value) = 0;
    // Whether a check may start now; readable from any thread.
    virtual bool canCheckForUpdates() const = 0;
    // When it last checked; none when it never did. Readable from any thread.
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
    // The check the user asked for.
    virtual void checkForUpdates() = 0;

    // Reports each later change of canCheckForUpdates() or
    // lastUpdateCheckDate() until the observation is dropped.
    virtual std::unique_ptr<Observation> observeCanCheck(Observer observer) = 0;
    virtual std::unique_ptr<Observation> observeLastCheck(Observer observer) = 0;
};

}  // namespace tamarindle
