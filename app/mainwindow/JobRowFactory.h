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

    // A new row showing the job, kept up to date as the job changes.
    static QWidget* make(const std::shared_ptr<Job>& job);
    static void setFactory(Factory factory);
};

}  // namespace tamarindle
