/*
 * Copies the first four jobs of the list; a shorter list, even an empty one, comes back whole.
 */
#include "app/mainwindow/RecentJobs.h"

#include <algorithm>

namespace tamarindle {

namespace {

constexpr std::size_t kRecentJobCount = 4;

}  // namespace

JobList recentJobs(const JobList& jobs) {
    return JobList(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(std::min(jobs.size(), kRecentJobCount)));
}

}  // namespace tamarindle
