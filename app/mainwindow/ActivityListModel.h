#pragma once

#include <memory>
#include <vector>

#include <QObject>

#include "app/jobs/JobHistory.h"
#include "core/Uuid.h"

namespace tamarindle {

class Job;
class JobCenter;

// The Activity section's two lists: the waiting and running jobs ("In
// Progress") and the finished ones ("Earlier"), each in the job center's
// order, newest first. It follows the center and the jobs themselves and
// tells one job at a time where it goes, so that the view adds, moves and
// removes only that job's row and never lays every row out again. Main
// thread only.
class ActivityListModel : public QObject {
    Q_OBJECT

public:
    enum class Part { inProgress, earlier };

    explicit ActivityListModel(JobCenter& jobs, QObject* parent = nullptr);

    const JobList& jobsIn(Part part) const { return part == Part::inProgress ? inProgress_ : earlier_; }
    bool isEmpty() const { return inProgress_.empty() && earlier_.empty(); }

signals:
    // The job now stands at the index of the part.
    void inserted(ActivityListModel::Part part, int index, const std::shared_ptr<Job>& job);
    // A job that finished left In Progress for the index of Earlier.
    void moved(int fromIndex, int toIndex, const std::shared_ptr<Job>& job);
    // The job left the list.
    void removed(ActivityListModel::Part part, int index, const std::shared_ptr<Job>& job);

private:
    static Part partOf(const Job& job);
    JobList& list(Part part) { return part == Part::inProgress ? inProgress_ : earlier_; }
    // Where the job belongs in its part: after the jobs of that part that
    // stand before it in the center's list.
    int placeOf(const Job& job) const;
    void watch(const std::shared_ptr<Job>& job);
    void add(const std::shared_ptr<Job>& job);
    void stateChanged(const std::shared_ptr<Job>& job);
    void remove(const std::vector<Uuid>& jobs);

    JobCenter& jobs_;
    JobList inProgress_;
    JobList earlier_;
};

}  // namespace tamarindle
