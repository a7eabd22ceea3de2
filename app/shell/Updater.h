#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QObject>

#include "app/shell/IUpdateBackend.h"
#include "platform/desktop/BundleInfo.h"
#include "platform/desktop/Log.h"

namespace tamarindle {

// The program's one connection to an update component. Whether updates are
// configured is decided once, when it is made: Info.json must hold both a
// non-empty "UpdateFeedURL" and a non-empty "UpdateSigningKey" (text; not
// trimmed or checked), and the build must bring a component. Only then is
// the component started and are its values mirrored here, for the Updates
// pane and the menus; otherwise the mirrors keep their first values and a
// check opens the product's web site. Main thread only.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks WRITE setAutomaticallyChecks NOTIFY
                   automaticallyChecksChanged)
    Q_PROPERTY(bool automaticallyDownloads READ automaticallyDownloads WRITE setAutomaticallyDownloads NOTIFY
                   automaticallyDownloadsChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)

public:
    static constexpr const char* feedKey = "UpdateFeedURL";
    static constexpr const char* signingKeyKey = "UpdateSigningKey";

    // `backend` may be none: the build brings no update component.
    Updater(const BundleInfo& info, std::unique_ptr<IUpdateBackend> backend, Log& log = Log::shared(),
            QObject* parent = nullptr);
    ~Updater() override;

    // The program's updater, made on first use. This build links no update
    // component, so it is never configured.
    static Updater& shared();

    // Whether a check may start now.
    bool canCheck() const { return canCheck_; }
    // When the component last checked.
    const std::optional<QDateTime>& lastCheck() const { return lastCheck_; }
    bool automaticallyChecks() const { return automaticallyChecks_; }
    bool automaticallyDownloads() const { return automaticallyDownloads_; }
    bool isConfigured() const { return isConfigured_; }

    // Keep the value and announce it; when configured, hand it on to the
    // component.
    void setAutomaticallyChecks(bool value);
    void setAutomaticallyDownloads(bool value);

    // Configured: the check the user asked for. Otherwise opens the product's
    // web site; whether it opened is not looked at.
    void checkForUpdates();

signals:
    void canCheckChanged();
    void lastCheckChanged();
    void automaticallyChecksChanged();
    void automaticallyDownloadsChanged();

private:
    void observeBackend();
    void setCanCheck(bool value);
    void setLastCheck(std::optional<QDateTime> value);

    bool canCheck_ = false;
    std::optional<QDateTime> lastCheck_;
    bool automaticallyChecks_ = false;
    bool automaticallyDownloads_ = false;
    const bool isConfigured_;
    std::unique_ptr<IUpdateBackend> backend_;
    // The observers reach the updater through this, on the main thread; a
    // change that reaches the main thread after the updater has gone finds
    // nothing.
    std::shared_ptr<Updater*> self_;
    std::vector<std::unique_ptr<IUpdateBackend::Observation>> observations_;
};

}  // namespace tamarindle
