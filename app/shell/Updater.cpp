#include "app/shell/Updater.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>

#include "app/shell/Brand.h"

namespace tamarindle {

namespace {

// Present, text and not empty; spaces count.
bool hasText(const BundleInfo& info, const char* key) {
    const auto value = info.text(QString::fromLatin1(key));
    return value && !value->isEmpty();
}

// Runs `apply` on the main thread, in a task of its own, while the updater
// still exists.
template <typename Apply>
void onMainThread(const std::weak_ptr<Updater*>& updater, Apply apply) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [updater, apply = std::move(apply)] {
            if (const auto self = updater.lock()) apply(**self);
        },
        Qt::QueuedConnection);
}

}  // namespace

Updater::Updater(const BundleInfo& info, std::unique_ptr<IUpdateBackend> backend, Log& log, QObject* parent)
    : QObject(parent),
      isConfigured_([&] {
          // Both entries are looked up whatever the first one holds.
          const bool feed = hasText(info, feedKey);
          const bool signingKey = hasText(info, signingKeyKey);
          if (feed && signingKey && !backend)
              log.info("app", "Info.json names an update feed, but this build has no updater");
          return feed && signingKey && backend;
      }()),
      backend_(std::move(backend)),
      self_(std::make_shared<Updater*>(this)) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!isConfigured_) return;
    backend_->start();
    setAutomaticallyChecks(backend_->automaticallyChecksForUpdates());
    setAutomaticallyDownloads(backend_->automaticallyDownloadsUpdates());
    lastCheck_ = backend_->lastUpdateCheckDate();
    observeBackend();
}

Updater::~Updater() = default;

Updater& Updater::shared() {
    // Kept for the life of the program.
    static Updater* const instance = new Updater(BundleInfo::main(), nullptr);
    return *instance;
}

void Updater::observeBackend() {
    const IUpdateBackend* backend = backend_.get();
    const std::weak_ptr<Updater*> self = self_;
    // The values are read where the change is reported and carried over.
    auto canCheckChanged = [backend, self] {
        onMainThread(self, [value = backend->canCheckForUpdates()](Updater& updater) { updater.setCanCheck(value); });
    };
    auto lastCheckChanged = [backend, self] {
        onMainThread(self, [value = backend->lastUpdateCheckDate()](Updater& updater) { updater.setLastCheck(value); });
    };
    observations_.push_back(backend_->observeCanCheck(canCheckChanged));
    // The current value too, without waiting for a change.
    canCheckChanged();
    observations_.push_back(backend_->observeLastCheck(lastCheckChanged));
}

void Updater::setCanCheck(bool value) {
    canCheck_ = value;
    emit canCheckChanged();
}

void Updater::setLastCheck(std::optional<QDateTime> value) {
    lastCheck_ = std::move(value);
    emit lastCheckChanged();
}

void Updater::setAutomaticallyChecks(bool value) {
    automaticallyChecks_ = value;
    emit automaticallyChecksChanged();
    if (isConfigured_) backend_->setAutomaticallyChecksForUpdates(value);
}

void Updater::setAutomaticallyDownloads(bool value) {
    automaticallyDownloads_ = value;
    emit automaticallyDownloadsChanged();
    if (isConfigured_) backend_->setAutomaticallyDownloadsUpdates(value);
}

void Updater::checkForUpdates() {
    if (isConfigured_)
        backend_->checkForUpdates();
    else
        QDesktopServices::openUrl(Brand::website());
}

}  // namespace tamarindle
