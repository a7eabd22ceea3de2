#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include <QPointer>
#include <QStackedWidget>

#include "app/mainwindow/ActivityListModel.h"
#include "app/mainwindow/LayoutPause.h"
#include "app/mainwindow/SectionToolbar.h"
#include "core/Uuid.h"

class QLabel;
class QToolButton;

namespace tamarindle {

class EmptyStateWidget;
class JobCenter;
class RowCard;

// The Activity section: every job of the job center, the waiting and running
// ones under "In Progress" and the finished ones under "Earlier", newest
// first, or a message while there are none; and a toolbar button that clears
// the finished ones. Each job keeps its row while it lives (rows are made by
// the row factory and keyed by the job's id), so a job that finishes moves
// with its row from one list to the other. The rows follow the list's model
// one job at a time: a new job adds its row, nothing is laid out anew.
class ActivityView : public QStackedWidget, public SectionToolbar {
    Q_OBJECT

public:
    explicit ActivityView(JobCenter& jobs, QWidget* parent = nullptr);

    EmptyStateWidget& emptyState() const { return *empty_; }
    QToolButton& clearHistoryButton() const { return *clear_; }
    // The rows under "In Progress" and "Earlier", in order.
    const std::vector<QWidget*>& inProgressRows() const;
    const std::vector<QWidget*>& earlierRows() const;
    // The job's row, if it has one.
    QWidget* rowOf(const Uuid& job) const;

    std::vector<QWidget*> toolbarItems() const override;

    // Removes the finished jobs from the job center; their files stay.
    void clearHistory();

private:
    RowCard* cardOf(ActivityListModel::Part part) const;
    QWidget* makeRow(const std::shared_ptr<Job>& job);
    void insertRow(ActivityListModel::Part part, int index, const std::shared_ptr<Job>& job);
    void moveRow(int from, int to);
    void removeRow(ActivityListModel::Part part, int index, const std::shared_ptr<Job>& job);
    // The headings, the button and the empty state, after a change.
    void updateChrome();
    // After a row came, went or moved: in a burst of such changes (many
    // jobs submitted or ending at once) the list is laid out, and new rows
    // appear, at most four times a second instead of once per change.
    void throttle();
    void endThrottle();

    JobCenter& jobs_;
    ActivityListModel model_;
    EmptyStateWidget* empty_;
    QWidget* list_;
    QLabel* inProgressHeading_;
    RowCard* inProgress_;
    QLabel* earlierHeading_;
    RowCard* earlier_;
    QToolButton* clear_;
    std::map<Uuid, QPointer<QWidget>> rows_;
    std::chrono::steady_clock::time_point lastRowChange_{};
    // Held through a burst, with both cards.
    std::optional<LayoutPause> columnPause_;
};

}  // namespace tamarindle
