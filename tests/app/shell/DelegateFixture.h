#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/jobs/MainWindowPort.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/DownloadWindowController.h"
#include "app/shell/EditorWindowController.h"
#include "app/gesture/StatusItemController.h"
#include "tests/app/jobs/FakeEngineBridge.h"

#include <QMessageBox>
#include <QTimer>

namespace tamarindle::test {

using Events = std::vector<std::string>;

// The files' names, joined by commas.
inline std::string namesOf(const std::vector<FileUrl>& files) {
    std::string names;
    for (const FileUrl& file : files) names += (names.empty() ? "" : ",") + file.fileName();
    return names;
}

// Notes what the delegate asks of the main window.
class FakeMainWindow : public MainWindowPort {
public:
    explicit FakeMainWindow(Events& events) : events_(events) {}
    void show(std::optional<MainSection> section) override {
        events_.push_back(section ? "main window: show " + std::to_string(static_cast<int>(*section))
                                  : "main window: show");
    }
    void present(const std::vector<FileUrl>& files, const std::vector<FileUrl>& missing) override {
        events_.push_back("main window: present " + namesOf(files) +
                          (missing.empty() ? "" : " missing " + namesOf(missing)));
    }
    void setShowOnboarding(bool show) override {
        events_.push_back(std::string("main window: onboarding ") + (show ? "on" : "off"));
    }

private:
    Events& events_;
};

// Notes that the download window was asked for.
class FakeDownloadWindow : public DownloadWindowController {
public:
    explicit FakeDownloadWindow(Events& events) : events_(events) {}
    void show(std::optional<DownloadRequest> request) override {
        events_.push_back(request ? "download window: show request" : "download window: show");
    }

private:
    Events& events_;
};

// Notes the editors opened and keeps the last one's run completion.
class FakeEditor : public EditorWindowController {
public:
    explicit FakeEditor(Events& events) : events_(events) {}
    void open(ToolKind tool, const std::vector<FileUrl>& files, Completion run) override {
        events_.push_back("editor: " + std::string(tool.rawValue()) + " " + namesOf(files));
        this->run = std::move(run);
    }
    Completion run;

private:
    Events& events_;
};

// Every line the delegate logs, among the events of its services.
class EventLog : public Log {
public:
    explicit EventLog(Events& events) : events_(events) {}
    void write(Level, std::string_view category, std::string_view format,
               std::span<const std::string> arguments) override {
        events_.push_back(std::string(category) + ": " + render(format, arguments));
    }

private:
    Events& events_;
};

// A delegate over a job center of the test's own (its history, files and
// in-memory preferences in a temporary folder) and services that note what
// they are asked.
struct DelegateFixture {
    // Over the engines given, else over a fake engine that waits for the
    // test.
    explicit DelegateFixture(std::shared_ptr<const EngineBridge> engines = nullptr)
        : engine(std::make_shared<FakeEngineBridge>()), jobs(engines ? std::move(engines) : engine) {
        jobs.make();
        QRResultsWindow::setOpener(
            [this](const std::shared_ptr<Job>& job, QRResultsWindow::Request) {
                events.push_back("QR results: " + namesOf(job->sources()));
            });
    }
    ~DelegateFixture() { QRResultsWindow::setOpener(nullptr); }

    AppDelegate::Services services() {
        return {
            .preferences = &jobs.preferences,
            .jobs = jobs.center.get(),
            .log = &log,
            .updatePresence = [this] { events.push_back("presence"); },
            .setUpNotifications = [this] { events.push_back("notifications"); },
            .startUpdater = [this] { events.push_back("updater"); },
            .makeStatusItem =
                [this] {
                    events.push_back("status item");
                    return std::make_unique<StatusItemController>(statusMenuServices());
                },
            .isTrayAvailable = [this] { return trayAvailable; },
            .gestureUnavailable = [this](const QString& reason) {
                events.push_back("gesture settings dimmed: " + reason.toStdString());
            },
            .hasVisibleWindows = [this] { return windowVisible; },
            .mainWindow = [this] { return &mainWindow; },
            .editor = [this]() -> EditorWindowController* { return editorInstalled ? &editor : nullptr; },
            .quit = [this] { events.push_back("quit"); },
        };
    }

    // The tray menu's services, noting what they are asked.
    StatusMenu::Services statusMenuServices() {
        return {
            .jobs = jobs.center.get(),
            .preferences = &jobs.preferences,
            .mainWindow = [this] { return &mainWindow; },
            .downloadWindow = [this] { return &downloadWindow; },
            .presentFileChooser = [this] { events.push_back("file chooser"); },
            .showSettings = [this] { events.push_back("settings"); },
            .checkForUpdates = [this] { events.push_back("update check"); },
            .openUrl = [this](const QUrl& url) { events.push_back("open " + url.toString().toStdString()); },
            .reveal = [this](const std::vector<FileUrl>& files) { events.push_back("reveal " + namesOf(files)); },
            .quit = [this] { events.push_back("quit"); },
            .makeJobRow = nullptr,
        };
    }

    AppDelegate& launch(AppDelegate::Launch launch = AppDelegate::Launch::byPerson) {
        delegate = std::make_unique<AppDelegate>(services());
        delegate->didFinishLaunching(launch);
        return *delegate;
    }

    std::shared_ptr<FakeEngineBridge> engine;
    JobCenterFixture jobs;
    Events events;
    EventLog log{events};
    FakeMainWindow mainWindow{events};
    FakeEditor editor{events};
    FakeDownloadWindow downloadWindow{events};
    bool editorInstalled = true;
    bool windowVisible = false;
    bool trayAvailable = true;
    std::unique_ptr<AppDelegate> delegate;
};

// Hands the quit alert to `answer` once it is up (answer clicks one of its
// buttons); polls from the alert's own event loop while the delegate exists.
inline void whenQuitAlertShows(AppDelegate& delegate, std::function<void(QMessageBox& alert)> answer) {
    auto* poll = new QTimer(&delegate);
    QObject::connect(poll, &QTimer::timeout, [poll, &delegate, answer = std::move(answer)] {
        QMessageBox* alert = delegate.quitAlert();
        if (!alert) return;
        poll->stop();
        poll->deleteLater();
        answer(*alert);
    });
    poll->start(10);
}

// The alert's button with that text.
inline QAbstractButton* buttonOf(QMessageBox& alert, const QString& text) {
    for (QAbstractButton* button : alert.buttons())
        if (button->text() == text) return button;
    return nullptr;
}

}  // namespace tamarindle::test
