// history_save [OUTPUTS [SAVES]]
//
// Times the job center's history save after a large job: a list of one
// finished conversion of OUTPUTS files (10,000 by default) and one running
// job, saved once, then SAVES more times (50 by default), each after the
// running job gained an output, as a small conversion running after the large
// one makes the center save. Prints the first save's main-thread CPU and wall
// milliseconds (what handing the list over costs: the history's own thread
// writes the file, and each save waits for that untimed), then the median and the largest of the later saves' and the
// file's size. The history goes to a temporary folder removed at the end.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/jobs/JobHistory.h"
#include "bench/QuietLog.h"

namespace fs = std::filesystem;
using namespace tamarindle;

namespace {

double threadMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Cost {
    double cpu;
    double wall;
};

Cost timedSave(JobHistory& history, const JobList& jobs) {
    const double cpu = threadMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    history.save(jobs);
    const Cost cost{threadMilliseconds() - cpu,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()};
    // Each save finds the file written, as saves a second apart do.
    history.flush();
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    const long outputs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    const long saves = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 50;
    if (outputs < 0 || saves < 1) {
        std::fprintf(stderr, "usage: history_save [OUTPUTS [SAVES]]\n");
        return 2;
    }
    std::string scratchPattern = (fs::temp_directory_path() / "history_save-XXXXXX").string();
    if (!::mkdtemp(scratchPattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = scratchPattern;
    {
        std::vector<FileUrl> sources, results;
        for (long i = 0; i < outputs; ++i) {
            const std::string name = "/home/ann/Pictures/Holiday 2024/IMG_" + std::to_string(100000 + i);
            sources.emplace_back(name + ".png");
            results.emplace_back(name + ".jpg");
        }
        auto large = Job::create({.action = WheelAction::convert(FileFormat::jpg), .sources = std::move(sources)});
        large->setState(Job::State::running);
        large->setOutputs(std::move(results));
        large->setState(Job::State::succeeded);
        large->setFinishedAt(std::chrono::system_clock::now());
        large->releaseSelection();
        auto small = Job::create({.action = WheelAction::convert(FileFormat::jpg),
                                  .sources = {FileUrl("/home/ann/Pictures/tiny.png")}});
        small->releaseSelection();
        small->setState(Job::State::running);
        const JobList jobs{small, large};

        QuietLog log;
        JobHistory history(scratch, log);
        // The folder is made before the timing.
        history.url();
        const Cost first = timedSave(history, jobs);
        std::vector<Cost> later;
        for (long i = 0; i < saves; ++i) {
            small->appendOutputs({FileUrl("/home/ann/Pictures/tiny " + std::to_string(i) + ".jpg")});
            later.push_back(timedSave(history, jobs));
        }
        // The median and the largest.
        const auto spread = [&](double Cost::*field) {
            std::vector<double> values;
            for (const Cost& cost : later) values.push_back(cost.*field);
            std::sort(values.begin(), values.end());
            return std::pair{values[values.size() / 2], values.back()};
        };
        const auto [cpu, cpuMost] = spread(&Cost::cpu);
        const auto [wall, wallMost] = spread(&Cost::wall);
        std::printf("first save: %.2f ms CPU, %.2f ms wall\n", first.cpu, first.wall);
        std::printf("later saves (%ld): median %.2f ms CPU, %.2f ms wall; most %.2f ms CPU, %.2f ms wall\n", saves, cpu,
                    wall, cpuMost, wallMost);
        std::printf("file: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(history.url())));
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}
