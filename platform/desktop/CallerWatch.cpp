/*
 * Maps each caller's bus name to the stop sources of its running calls, and triggers them when the
 * caller cancels or leaves the bus. Worker code registers a source with watch() and takes it out
 * with forget(), while bus calls and signals arrive on the watch's own thread. One mutex guards
 * the three collections they share. Stop sources are triggered only after it is released, because
 * their callbacks run inside request_stop() and may call back into this class.
 */
#include "platform/desktop/CallerWatch.h"

#include <algorithm>

#include <QStringList>

namespace tamarindle {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");
const QString kNameOwnerChanged = QStringLiteral("NameOwnerChanged");
// Only names that lose their owner (the third argument empty): the bus
// sends the program nothing as callers come, only as they go.
const QStringList kOwnerGone{QString(), QString(), QStringLiteral("")};
const QString kSignature = QStringLiteral("sss");

}  // namespace

CallerWatch::CallerWatch(QDBusConnection bus) : bus_(std::move(bus)) {
    thread_.setObjectName(QStringLiteral("caller watch"));
    // The move comes before the bus connections below, so that no call or signal is delivered on
    // the constructing thread.
    moveToThread(&thread_);
    thread_.start();
    // Both are delivered on the thread this object lives in.
    bus_.connect(kBusService, kBusPath, kBusInterface, kNameOwnerChanged, kOwnerGone, kSignature, this,
                 SLOT(nameOwnerChanged(QString, QString, QString)));
    bus_.registerObject(objectPath, this, QDBusConnection::ExportAllSlots);
}

CallerWatch::~CallerWatch() {
    // Bus deliveries are cut off first, then the thread is joined, so no slot still runs when the
    // members it uses are destroyed.
    bus_.unregisterObject(objectPath);
    bus_.disconnect(kBusService, kBusPath, kBusInterface, kNameOwnerChanged, kOwnerGone, kSignature, this,
                    SLOT(nameOwnerChanged(QString, QString, QString)));
    thread_.quit();
    thread_.wait();
}

void CallerWatch::watch(const QString& caller, std::stop_source source) {
    {
        std::lock_guard guard(lock_);
        // Checked under the same lock as the insertion: a concurrent Cancel() either finds the
        // source in the map or has left the name here, so no call slips between the two.
        if (!cancelled_.contains(caller)) {
            calls_[caller].push_back(std::move(source));
            return;
        }
    }
    source.request_stop();
}

void CallerWatch::forget(const QString& caller, const std::stop_source& source) {
    std::lock_guard guard(lock_);
    const auto found = calls_.find(caller);
    if (found == calls_.end()) return;
    // Stop sources compare equal when they share a stop state, so the caller's copy finds the one
    // stored. After stop() has taken the list, there is nothing left to remove.
    std::erase(found->second, source);
    if (found->second.empty()) calls_.erase(found);
}

void CallerWatch::Cancel(const QDBusMessage& message) { stop(message.service(), true); }

void CallerWatch::ReportsOutcomes(const QDBusMessage& message) {
    std::lock_guard guard(lock_);
    reporting_.insert(message.service());
}

bool CallerWatch::reportsOutcomes(const QString& caller) {
    std::lock_guard guard(lock_);
    return reporting_.contains(caller);
}

// Well-known names are passed over, since calls are filed under unique names, which begin with a
// colon.
void CallerWatch::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    // A connection's unique name loses its owner when the connection closes.
    if (!newOwner.isEmpty() || !name.startsWith(u':')) return;
    // Passing false also drops the name from the cancelled set, so the sets do not grow with
    // callers that are gone.
    stop(name, false);
    std::lock_guard guard(lock_);
    reporting_.erase(name);
}

void CallerWatch::stop(const QString& caller, bool remember) {
    std::vector<std::stop_source> sources;
    {
        std::lock_guard guard(lock_);
        if (const auto found = calls_.find(caller); found != calls_.end()) {
            // Moving the list out means a second stop() cannot trigger the same sources again.
            sources = std::move(found->second);
            calls_.erase(found);
        }
        if (remember)
            cancelled_.insert(caller);
        else
            cancelled_.erase(caller);
    }
    for (auto& source : sources) source.request_stop();
}

}  // namespace tamarindle
