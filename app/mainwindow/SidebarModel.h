#pragma once

#include <QAbstractListModel>
#include <memory>

#include <QPointer>

#include "app/jobs/MainWindowPort.h"

namespace tamarindle {

class Job;
class JobCenter;

// The sidebar's four rows, one per section in order: the section's title
// (display role), its symbol (decoration role), and a badge: the number of
// queued and running jobs on Activity, 0 elsewhere (0 is not drawn). The
// badge follows the job center's list and every job's state at the next
// frame (see FrameUpdates), with the rows of the jobs that changed it.
class SidebarModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { BadgeRole = Qt::UserRole + 1, SectionRole };

    explicit SidebarModel(JobCenter& jobs, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    static int rowOf(MainSection section);
    static MainSection sectionAt(int row);

private:
    // Follows the job's state while it may change.
    void watch(const std::shared_ptr<Job>& job);
    void updateBadge();
    void countActiveJobs();

    JobCenter& jobs_;
    int activeCount_ = 0;
    bool countRequested_ = false;
};

}  // namespace tamarindle
