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
// until the menu closes. Main thread only.
class JobMenuRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 280;

    JobMenuRow(std::shared_ptr<Job> job, JobCenter& jobs, QWidget* parent = nullptr);

    QToolButton* cancelButton() const { return cancel_; }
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
