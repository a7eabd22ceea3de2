// history_save_loop FOLDER: saves the job history in FOLDER over and over,
// alternating lists of 1, 5 and 40 jobs, until it is killed.
#include <cstdio>

#include "app/jobs/JobHistory.h"

using namespace tamarindle;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: history_save_loop FOLDER\n");
        return 2;
    }
    std::vector<JobList> lists;
    for (const int count : {1, 5, 40}) {
        JobList jobs;
        for (int i = 0; i < count; ++i) {
            auto job = Job::create({.action = WheelAction::convert(FileFormat::jpg),
                                    .sources = {FileUrl("/photos/picture " + std::to_string(i) + ".png")}});
            job->setState(Job::State::succeeded);
            job->setOutputs({FileUrl("/photos/picture " + std::to_string(i) + ".jpg")});
            jobs.push_back(job);
        }
        lists.push_back(std::move(jobs));
    }
    JobHistory history(argv[1]);
    for (std::size_t round = 0;; ++round) {
        history.save(lists[round % lists.size()]);
        history.flush();
    }
}
