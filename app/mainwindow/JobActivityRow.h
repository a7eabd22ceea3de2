#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "app/jobs/Job.h"
#include "app/mainwindow/JobRowModel.h"
#include "core/FileUrl.h"
#include "engines/download/DownloadRequest.h"

class QBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace tamarindle {

class ElidedLabel;
class JobCenter;

// One job's row in Activity and on Home: the state icon, title and finishing
// time, what it works on, a bar while it is active, the status line,
// notices, the failed files under a disclosure, and the buttons and context
// menu for its results. It draws a JobRowModel, made again at the frame
// after a change of the job, when its window is activated and each minute
// while shown.
// Main thread only.
class JobActivityRow : public QWidget {
    Q_OBJECT

public:
    // What the row's commands reach.
    struct Services {
        JobCenter& jobs;
        // Shows the files selected in the file manager.
        std::function<void(const std::vector<FileUrl>& files)> reveal;
        // Opens the file with its default application.
        std::function<void(const FileUrl& file)> open;
        std::function<void(const std::vector<FileUrl>& files)> quickPreview;
        std::function<void(const std::shared_ptr<Job>& job)> showQrResults;
        std::function<void(const DownloadRequest& request)> downloadAgain;
        JobRowModel::FileExists fileExists;
        Job::Clock clock;
    };

    // The program's: the job center, the file manager over the session bus,
    // the desktop's default applications, the shared Quick Preview, the QR
    // results windows and the download window.
    static Services standardServices(JobCenter& jobs);
    // Makes every job row of the main window one of these.
    static void install();
    // Gives the row another job (setJob) when it is one of these; the
    // JobRowFactory's Reuse for them.
    static bool takeOver(QWidget* row, const std::shared_ptr<Job>& job);

    JobActivityRow(std::shared_ptr<Job> job, Services services, QWidget* parent = nullptr);

    const std::shared_ptr<Job>& job() const { return job_; }
    // Shows another job from now on, as a new row of it would (its problems
    // folded), drawing again only what differs.
    void setJob(std::shared_ptr<Job> job);
    const JobRowModel& model() const { return model_; }
    // The context menu as it would open now; the caller owns it.
    QMenu* makeContextMenu();
    // Works the model out again and redraws.
    void refresh();
    // Refreshes the row at the next frame (see FrameUpdates): a job's ending
    // changes several of its values at once, and the row follows them all in
    // one drawing.
    void refreshSoon();
    // Progress and the file being worked on can change thousands of times a
    // second in a batch of small files: the row follows them at most every
    // progressInterval, each time at a frame.
    void refreshProgressSoon();
    static constexpr std::chrono::milliseconds progressInterval{250};

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followJob();
    void run(JobRowModel::Button button);
    void run(JobRowModel::MenuItem item);
    std::vector<FileUrl> existingOutputs() const;
    std::vector<FileUrl> existingSources() const;
    void setStateIcon();
    void rebuildProblems();
    void rebuildButtons();

    std::shared_ptr<Job> job_;
    Services services_;
    JobRowModel model_;
    bool showDetails_ = false;
    QTimer minute_;
    // Holds progress back until progressInterval has passed since the last
    // refresh.
    QTimer progressPause_;
    bool refreshPending_ = false;
    // Whether the row has been drawn from a model once, and when last.
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastRefresh_{};

    QWidget* iconSlot_;
    QLabel* title_;
    QLabel* finished_;
    ElidedLabel* subtitle_;
    QProgressBar* bar_;
    QLabel* status_;
    QVBoxLayout* notices_;
    QToolButton* disclosure_;
    QWidget* problems_;
    QBoxLayout* buttons_;
};

}  // namespace tamarindle
