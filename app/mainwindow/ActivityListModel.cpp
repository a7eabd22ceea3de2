/*
 * Sorts the job center's jobs into two lists by whether they are still active, keeping the
 * center's order within both. The constructor copies what the center already holds; after that the
 * center's signals and the active jobs' own state signals drive the changes. Handlers alter the
 * lists first and emit afterwards, so a slot that reads the lists finds them already up to date.
 */
#include "app/mainwindow/ActivityListModel.h"

#include <algorithm>

#include "app/jobs/JobCenter.h"

namespace tamarindle {

namespace {

int indexIn(const JobList& list, const Job& job) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& listed) { return listed.get() == &job; });
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

}  // namespace

ActivityListModel::ActivityListModel(JobCenter& jobs, QObject* parent) : QObject(parent), jobs_(jobs) {
    for (const auto& job : jobs_.jobs()) {
        list(partOf(*job)).push_back(job);
        watch(job);
    }
    connect(&jobs_, &JobCenter::jobAdded, this, &ActivityListModel::add);
    connect(&jobs_, &JobCenter::jobsRemoved, this, &ActivityListModel::remove);
}

ActivityListModel::Part ActivityListModel::partOf(const Job& job) {
    return job.isActive() ? Part::inProgress : Part::earlier;
}

// Counts the jobs of the same part ahead of this one: in a center list of active, finished,
// active, the last gets place 1. The center must already hold the job, or the count runs over the
// whole part.
int ActivityListModel::placeOf(const Job& job) const {
    const Part part = partOf(job);
    int place = 0;
    for (const auto& listed : jobs_.jobs()) {
        if (listed.get() == &job) break;
        if (partOf(*listed) == part) ++place;
    }
    return place;
}

void ActivityListModel::watch(const std::shared_ptr<Job>& job) {
    // A job that has finished never runs again; until then each change of
    // state may move it.
    if (!job->isActive()) return;
    // The connection lives as long as the job, so capturing a shared pointer would keep the job
    // alive forever.
    connect(job.get(), &Job::stateChanged, this, [this, weak = std::weak_ptr<Job>(job)] {
        if (const auto held = weak.lock()) stateChanged(held);
    });
}

void ActivityListModel::add(const std::shared_ptr<Job>& job) {
    const Part part = partOf(*job);
    const int place = placeOf(*job);
    JobList& target = list(part);
    target.insert(target.begin() + place, job);
    watch(job);
    emit inserted(part, place, job);
}

void ActivityListModel::stateChanged(const std::shared_ptr<Job>& job) {
    if (job->isActive()) return;
    const int from = indexIn(inProgress_, *job);
    // A job already removed or moved is in no need of a second move.
    if (from < 0) return;
    disconnect(job.get(), &Job::stateChanged, this, nullptr);
    inProgress_.erase(inProgress_.begin() + from);
    const int to = placeOf(*job);
    earlier_.insert(earlier_.begin() + to, job);
    emit moved(from, to, job);
}

void ActivityListModel::remove(const std::vector<Uuid>& jobs) {
    for (const Uuid& id : jobs) {
        for (const Part part : {Part::inProgress, Part::earlier}) {
            JobList& from = list(part);
            const auto found = std::find_if(from.begin(), from.end(), [&](const auto& job) { return job->id() == id; });
            if (found == from.end()) continue;
            // Erasing invalidates the iterator and may drop the last reference, so this copy keeps
            // the job alive for the signal.
            const std::shared_ptr<Job> job = *found;
            const int index = static_cast<int>(found - from.begin());
            from.erase(found);
            emit removed(part, index, job);
            break;
        }
    }
}

}  // namespace tamarindle
