#pragma once

#include <memory>

#include <QWidget>

class QLabel;
class QProgressBar;

namespace tamarindle {

class Job;

// One job as the download window follows it: its title, its subtitle (the
// site and the link), a progress bar while it is queued or running and its
// status line, red when it failed. Redrawn on each of the job's signals.
class DownloadJobRow : public QWidget {
    Q_OBJECT

public:
    explicit DownloadJobRow(std::shared_ptr<Job> job, QWidget* parent = nullptr);

    const std::shared_ptr<Job>& job() const { return job_; }
    QLabel& title() const { return *title_; }
    QLabel& subtitle() const { return *subtitle_; }
    QProgressBar& progressBar() const { return *progress_; }
    QLabel& status() const { return *status_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    std::shared_ptr<Job> job_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* subtitle_;
    QProgressBar* progress_;
    QLabel* status_;
};

}  // namespace tamarindle
