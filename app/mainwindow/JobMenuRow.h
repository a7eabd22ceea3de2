#pragma once

#include <memory>

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace tamarindle {

class ElidedLabel;
class Job;
class JobCenter;

// An active job's compact row in the tray's status menu: the action's
// symbol, the title, a thin bar, the status line shortened in the middle and
// a cancel button. 280 pixels wide, for a QWidgetAction; follows its job
// until the menu closes: once the job has ended, the bar and the cancel
// button go and the status line says how it ended (a failure in red). Main
// thread only.
class JobMenuRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 280;

    JobMenuRow(std::shared_ptr<Job> job, JobCenter& jobs, QWidget* parent = nullptr);

    QToolButton* cancelButton() const { return cancel_; }
    QProgressBar* progressBar() const { return bar_; }
    const ElidedLabel& statusLine() const { return *status_; }
    // Cancels a queued or running job; nothing otherwise.
    void cancel();

private:
    void refresh();

    std::shared_ptr<Job> job_;
    JobCenter& jobs_;
    QLabel* title_;
    QProgressBar* bar_;
    ElidedLabel* status_;
    QToolButton* cancel_;
};

}  // namespace tamarindle
