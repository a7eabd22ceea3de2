// job_center_convert FORMAT FILE…
//
// Converts the files to FORMAT as one job of a job center over the standard
// engines, the way `tamarindle convert --to FORMAT FILE…` does in the
// program: results beside their originals, the history, the recent files
// and the Activity section (on Qt's offscreen platform unless another is
// set) showing the job's row. Everything the center writes besides the
// results goes to a temporary folder that is removed at the end. Prints the
// number of files saved, the seconds the job took and the files per second,
// then the main thread's CPU seconds (from /proc/self/task) and the whole
// process's over the job (getrusage, every thread and waited-for helper,
// with the engine workers the job ran in, which are ended for it). The
// helpers are the build's application folder's.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>

#include "app/jobs/JobCenter.h"
#include "bench/BenchJobCenter.h"
#include "entry/client/EngineWorkers.h"

namespace fs = std::filesystem;
using namespace tamarindle;

namespace {

// The main thread's user and system time so far, in seconds.
double mainThreadSeconds() {
    std::ifstream stat("/proc/self/task/" + std::to_string(::getpid()) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command's name, which may hold blanks: state is
    // the 3rd field of the line, utime the 14th and stime the 15th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The user and system time of the process's threads and of its children that
// were waited for, in seconds.
double processSeconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage usage {};
        ::getrusage(who, &usage);
        for (const timeval& time : {usage.ru_utime, usage.ru_stime})
            total += static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGCHLD, SIG_DFL);
    if (argc < 3) {
        std::fprintf(stderr, "usage: job_center_convert FORMAT FILE…\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_NUMERIC, "C");

    const auto target = FileFormat::fromRawValue(argv[1]);
    if (!target) {
        std::fprintf(stderr, "job_center_convert: unknown format %s\n", argv[1]);
        return 2;
    }
    std::vector<FileUrl> files;
    for (int i = 2; i < argc; ++i) files.emplace_back(fs::absolute(argv[i]).lexically_normal());

    const fs::path scratch = BenchJobCenter::makeScratch("job_center_convert");
    if (scratch.empty()) return 1;
    int status = 0;
    {
        BenchJobCenter bench(scratch);
        JobCenter& center = bench.center();

        const double cpuBefore = mainThreadSeconds();
        const double processBefore = processSeconds();
        const auto start = std::chrono::steady_clock::now();
        const auto job = center.submit(files, WheelAction::convert(*target));
        QObject::connect(job.get(), &Job::stateChanged, &application, [&] {
            if (!job->isActive()) QApplication::quit();
        });
        if (job->isActive()) QApplication::exec();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        // Reaped, so that their time counts.
        EngineWorkers::shared().endIdle();
        const double cpu = mainThreadSeconds() - cpuBefore;
        const double processCpu = processSeconds() - processBefore;

        const auto saved = job->outputs().size();
        std::printf("files %zu of %zu, %.2f s, %.1f files/s, main thread %.2f s CPU, process %.2f s CPU\n", saved,
                    files.size(), seconds.count(), static_cast<double>(saved) / seconds.count(), cpu, processCpu);
        if (!job->failures().empty()) {
            std::fprintf(stderr, "job_center_convert: %zu failed, first: %s\n", job->failures().size(),
                         job->failures().front().message.toUtf8().constData());
            status = 1;
        }
    }
    return status;
}
