#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace tamarindle {

class Job;

// Where the main window's job rows come from: Home's recent list and the
// Activity section ask here for a row of a job, and the activity rows
// install the full row at start-up. Until then a row is the job's title and
// status line. Main thread only.
class JobRowFactory {
public:
    using Factory = std::function<QWidget*(const std::shared_ptr<Job>& job)>;
    // Has a row the factory made show another job, as a new row of it would;
    // false when it cannot, the row then left as it was.
    using Reuse = std::function<bool(QWidget* row, const std::shared_ptr<Job>& job)>;

    // A new row showing the job, kept up to date as the job changes.
    static QWidget* make(const std::shared_ptr<Job>& job);
    // Gives a row that make() returned for another job to this one, for a
    // list that drops one job's row as it adds another's: the row's widgets
    // are kept, and only what differs is drawn again. False when the row
    // cannot be given another job (the factory installed has no Reuse).
    static bool reuse(QWidget* row, const std::shared_ptr<Job>& job);
    static void setFactory(Factory factory, Reuse reuse = nullptr);
};

}  // namespace tamarindle
