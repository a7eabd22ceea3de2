#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QObject>

#include "core/FileUrl.h"
#include "platform/desktop/NotificationService.h"

namespace tamarindle {

class Job;
class MainWindowPort;
class Preferences;

// What the user learns when a job ends: its outputs revealed in the file
// manager (revealWhenDone), a notification (notifyWhenDone), and the Activity
// section for a failed job that no notification announces. The job center
// calls jobFinished for every job that ends succeeded or failed; a cancelled
// job gets nothing. Also routes the responses to its notifications: "reveal"
// shows the files the notification named, a click on the notification shows
// Activity. Main thread only.
class CompletionFeedback : public QObject {
    Q_OBJECT

public:
    static constexpr const char* category = "jobFinished";
    static constexpr const char* revealAction = "reveal";

    struct Services {
        Preferences* preferences = nullptr;
        NotificationService* notifications = nullptr;
        // Opens file-manager windows selecting the files, in one request.
        std::function<void(const std::vector<FileUrl>& files)> reveal;
        // The main window, when one can be shown.
        std::function<MainWindowPort*()> mainWindow;
        // Whether one of the program's windows has the focus.
        std::function<bool()> hasFocus;
    };

    // Routes the notifications' responses here.
    explicit CompletionFeedback(Services services, QObject* parent = nullptr);

    // The program's feedback over the session bus, made on first use.
    static CompletionFeedback& shared();
    // Whether one of the program's windows has the focus, which is what
    // "in the background" means: Qt goes on calling the application active
    // once its last window has closed.
    static bool programHasFocus();

    // Makes "jobFinished" with its "reveal" action ("Show in Files") the only
    // category.
    void registerCategories();

    // Reveals the job's existing outputs when revealWhenDone is on; then,
    // with notifyWhenDone on, posts a notification in a task of its own
    // after this call (per the service's authorization; a success only while
    // none of the program's windows has the focus), and otherwise shows
    // Activity when the job failed, without taking the focus.
    void jobFinished(const std::shared_ptr<Job>& job);
    // The job's notification: its title and status, or "Couldn’t finish
    // <title>" and its first failure; "reveal" only when outputs exist.
    void post(const Job& job);
    // Reveals the files when asked to and there are any, else shows the main
    // window's Activity section.
    void revealOrShowActivity(bool reveal, const std::vector<FileUrl>& files);
    void handleResponse(const NotificationService::Response& response);

private:
    void notify(const std::shared_ptr<Job>& job);
    void showActivityWithoutFocus();

    Services services_;
};

}  // namespace tamarindle
