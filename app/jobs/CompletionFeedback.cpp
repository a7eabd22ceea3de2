/*
 * Decides how the end of a job reaches the user: its files shown in the file manager, a
 * notification, or the main window's activity section. jobFinished passes a job through notify,
 * which asks for the notification permission, to post. The answer to a notification comes back
 * through the handler set in the constructor and ends in revealOrShowActivity. Permission replies
 * and responses can arrive late, so their callbacks hold a QPointer and do nothing once this
 * object is gone.
 */
#include "app/jobs/CompletionFeedback.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include "app/jobs/Job.h"
#include "app/jobs/MainWindowPort.h"
#include "app/jobs/Preferences.h"
#include "platform/desktop/BundleInfo.h"
#include "platform/desktop/DesktopNotifications.h"
#include "platform/desktop/FileManagerReveal.h"

namespace tamarindle {

using Authorization = NotificationService::Authorization;

CompletionFeedback::CompletionFeedback(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // Goes through services_, as the parameter has already been moved from.
    services_.notifications->setResponseHandler(
        [self = QPointer(this)](const NotificationService::Response& response) {
            if (self) self->handleResponse(response);
        });
}

CompletionFeedback& CompletionFeedback::shared() {
    // Built on the first call and not deleted, so its services last as long as the program.
    static auto* feedback = [] {
        auto* notifications = new DesktopNotifications(
            QDBusConnection::sessionBus(), DesktopNotifications::programSender(BundleInfo::main().displayName()));
        auto* reveal = new FileManagerReveal(QDBusConnection::sessionBus());
        return new CompletionFeedback({
            .preferences = &Preferences::shared(),
            .notifications = notifications,
            .reveal = [reveal](const std::vector<FileUrl>& files) { reveal->reveal(files); },
            .mainWindow = &MainWindowPort::shared,
            .hasFocus = &CompletionFeedback::programHasFocus,
        });
    }();
    return *feedback;
}

bool CompletionFeedback::programHasFocus() {
    const QWindow* focused = QGuiApplication::focusWindow();
    // There is no focus window while another program has the focus.
    return focused && focused->isVisible();
}

void CompletionFeedback::registerCategories() {
    // Both identifiers must match their later uses: post names the category, and handleResponse
    // compares the action.
    services_.notifications->setCategories({{category, {{revealAction, tr("Show in Files")}}}});
}

void CompletionFeedback::jobFinished(const std::shared_ptr<Job>& job) {
    const auto outputs = job->existingOutputs();
    const Preferences& preferences = *services_.preferences;
    // Independent of the notification: with both preferences on, both happen.
    if (preferences.revealWhenDone() && !outputs.empty()) services_.reveal(outputs);
    if (preferences.notifyWhenDone()) {
        // Runs from the event loop after the caller has returned. The captured pointer keeps the
        // job alive until then, and Qt drops the call if this object is destroyed first.
        QMetaObject::invokeMethod(this, [this, job] { notify(job); }, Qt::QueuedConnection);
        return;
    }
    if (job->state() == Job::State::failed) showActivityWithoutFocus();
}

void CompletionFeedback::showActivityWithoutFocus() {
    if (MainWindowPort* window = services_.mainWindow()) window->showWithoutFocus(MainSection::activity);
}

void CompletionFeedback::notify(const std::shared_ptr<Job>& job) {
    services_.notifications->authorizationStatus([self = QPointer(this), job](Authorization status) {
        if (!self) return;
        // Read when the reply arrives, not when it was asked for.
        const bool failed = job->state() == Job::State::failed;
        switch (status) {
        case Authorization::authorized:
        case Authorization::provisional:
            // A success is announced only while the user is elsewhere, a failure even when the
            // program has the focus.
            if (failed || !self->services_.hasFocus()) self->post(*job);
            return;
        case Authorization::notDetermined:
            self->services_.notifications->requestAuthorization([self, job](bool granted) {
                if (self && granted) self->post(*job);
            });
            return;
        case Authorization::denied:
            // With notifications denied, a failure still shows in the main window, while a success
            // stays silent.
            if (failed) self->showActivityWithoutFocus();
            return;
        }
    });
}

void CompletionFeedback::post(const Job& job) {
    NotificationService::Notification notification;
    notification.identifier = QString::fromStdString(job.id().text());
    if (job.state() != Job::State::failed) {
        notification.title = job.title();
        notification.body = job.statusText();
    } else {
        notification.title = tr("Couldn\u2019t finish %1").arg(job.title());
        if (job.failures().empty()) {
            notification.body = job.statusText();
        } else {
            // Only the first failure is named, as its source and message.
            const auto& first = job.failures().front();
            notification.body = first.source + QStringLiteral(": ") + first.message;
        }
    }
    notification.userInfo.job = notification.identifier;
    notification.userInfo.outputs = job.existingOutputs();
    // The category brings the button that shows the files, so it is left out when no output
    // exists.
    if (!notification.userInfo.outputs.empty()) notification.category = QString::fromLatin1(category);
    services_.notifications->add(std::move(notification));
}

// Anything but the reveal action, or a reveal without files, opens the activity section.
void CompletionFeedback::revealOrShowActivity(bool reveal, const std::vector<FileUrl>& files) {
    if (reveal && !files.empty()) {
        services_.reveal(files);
        return;
    }
    if (MainWindowPort* window = services_.mainWindow()) window->show(MainSection::activity);
}

void CompletionFeedback::handleResponse(const NotificationService::Response& response) {
    // The files come from the notification itself, so the job need not exist any more.
    revealOrShowActivity(response.action == QLatin1String(revealAction), response.userInfo.outputs);
}

}  // namespace tamarindle
