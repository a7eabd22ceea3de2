/*
 * Serves the sections as a flat list and keeps a cached count of active jobs for one row's badge.
 * A change to the job list or to a watched job's state ends in updateBadge, which asks
 * FrameUpdates for a recount. countActiveJobs then refreshes the cache and notifies the views only
 * if the number differs.
 */
#include "app/mainwindow/SidebarModel.h"

#include <QIcon>

#include "app/jobs/JobCenter.h"
#include "app/mainwindow/FrameUpdates.h"
#include "app/mainwindow/MainSection.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

SidebarModel::SidebarModel(JobCenter& jobs, QObject* parent) : QAbstractListModel(parent), jobs_(jobs) {
    connect(&jobs_, &JobCenter::jobsChanged, this, &SidebarModel::updateBadge);
    connect(&jobs_, &JobCenter::jobAdded, this, &SidebarModel::watch);
    for (const auto& job : jobs_.jobs()) watch(job);
    // Set directly, without dataChanged, since no view can be attached during construction.
    activeCount_ = static_cast<int>(jobs_.activeJobs().size());
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(allMainSections().size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const MainSection section = sectionAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return title(section);
    case Qt::DecorationRole: return symbolIcon(symbolName(section));
    case BadgeRole: return section == MainSection::activity ? activeCount_ : 0;
    case SectionRole: return QString::fromUtf8(rawValue(section));
    default: return {};
    }
}

QHash<int, QByteArray> SidebarModel::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names.insert(BadgeRole, "badge");
    names.insert(SectionRole, "section");
    return names;
}

// Relies on the enum values running from 0 in the order of allMainSections(); otherwise a badge
// change would be announced for the wrong row.
int SidebarModel::rowOf(MainSection section) { return static_cast<int>(section); }

MainSection SidebarModel::sectionAt(int row) { return allMainSections().at(static_cast<std::size_t>(row)); }

void SidebarModel::watch(const std::shared_ptr<Job>& job) {
    // A finished job never changes its state again.
    if (job->isActive()) connect(job.get(), &Job::stateChanged, this, &SidebarModel::updateBadge);
}

void SidebarModel::updateBadge() {
    // Requests made before the pending recount runs fold into it: ten jobs changing together cost
    // one count and at most one dataChanged.
    if (countRequested_) return;
    countRequested_ = true;
    FrameUpdates::shared().call(this, [this] {
        countRequested_ = false;
        countActiveJobs();
    });
}

void SidebarModel::countActiveJobs() {
    const int count = static_cast<int>(jobs_.activeJobs().size());
    if (count == activeCount_) return;
    activeCount_ = count;
    const QModelIndex row = index(rowOf(MainSection::activity));
    emit dataChanged(row, row, {BadgeRole});
}

}  // namespace tamarindle
