#pragma once

#include "app/jobs/JobHistory.h"

namespace tamarindle {

// Home's short list: the newest four jobs, newest first (the job center keeps
// them in that order). Rows are separated by dividers, one fewer than rows.
JobList recentJobs(const JobList& jobs);

}  // namespace tamarindle
