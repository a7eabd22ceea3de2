// job_center_tool CGROUP TOOL START END FILE
//
// Runs a tool that the editor sets up (trimAudio, trimVideo) on FILE, keeping
// START to END seconds, as one job of a job center over the standard engines:
// what the tool editor's Apply hands the program, which no verb can ask for.
// The result goes beside the original and is removed after each run; the
// history, recent files and Activity section (shown, on Qt's offscreen
// platform unless another is set) go to a temporary folder removed at the
// end. A first job, unmeasured, starts the engine worker, which the running
// program has ready before work. Then, for each line read on the standard
// input, one job, and a line "WALL CPU" in seconds: the job's wall time, and
// the CPU of the control group CGROUP (a folder of cgroup v1's cpuacct or of
// cgroup v2, which this process must run in: bench/common.sh cpu_cgroup)
// from the job's start until a second after its end, which counts this
// process, its engine workers, their copies and helpers exactly. The helpers
// are the build's application folder's.
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "app/jobs/JobCenter.h"
#include "bench/BenchJobCenter.h"

namespace fs = std::filesystem;
using namespace tamarindle;

namespace {

// The CPU seconds the control group's processes have used so far.
double groupSeconds(const fs::path& group) {
    if (std::ifstream usage(group / "cpuacct.usage"); usage) {
        unsigned long long nanoseconds = 0;
        usage >> nanoseconds;
        return static_cast<double>(nanoseconds) / 1e9;
    }
    std::ifstream stat(group / "cpu.stat");
    std::string key;
    unsigned long long value = 0;
    while (stat >> key >> value)
        if (key == "usage_usec") return static_cast<double>(value) / 1e6;
    return 0;
}

// Runs one job to its end; its results are removed. False when it failed.
bool runJob(JobCenter& center, const std::vector<FileUrl>& files, ToolKind tool, const ToolOptions& options) {
    const auto job = center.submit(files, WheelAction::tool(tool), options);
    QObject::connect(job.get(), &Job::stateChanged, qApp, [&] {
        if (!job->isActive()) QApplication::quit();
    });
    if (job->isActive()) QApplication::exec();
    std::error_code ignored;
    for (const FileUrl& output : job->outputs()) fs::remove_all(output.path(), ignored);
    if (job->failures().empty() && !job->outputs().empty()) return true;
    std::fprintf(stderr, "job_center_tool: %s\n",
                 job->failures().empty() ? "no result" : job->failures().front().message.toUtf8().constData());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGCHLD, SIG_DFL);
    if (argc != 6) {
        std::fprintf(stderr, "usage: job_center_tool CGROUP TOOL START END FILE\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_NUMERIC, "C");

    const fs::path group = argv[1];
    const auto tool = ToolKind::fromRawValue(argv[2]);
    if (!tool) {
        std::fprintf(stderr, "job_center_tool: unknown tool %s\n", argv[2]);
        return 2;
    }
    ToolOptions options;
    options.start = std::strtod(argv[3], nullptr);
    options.end = std::strtod(argv[4], nullptr);
    const std::vector<FileUrl> files{FileUrl(fs::absolute(argv[5]).lexically_normal())};

    const fs::path scratch = BenchJobCenter::makeScratch("job_center_tool");
    if (scratch.empty()) return 1;
    int status = 0;
    {
        BenchJobCenter bench(scratch);
        JobCenter& center = bench.center();

        if (!runJob(center, files, *tool, options)) status = 1;
        for (std::string line; status == 0 && std::getline(std::cin, line);) {
            const double before = groupSeconds(group);
            const auto start = std::chrono::steady_clock::now();
            if (!runJob(center, files, *tool, options)) status = 1;
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
            // What the program does for the job after it ends counts too.
            QTimer::singleShot(std::chrono::seconds(1), qApp, &QApplication::quit);
            QApplication::exec();
            std::printf("%.3f %.4f\n", wall.count(), groupSeconds(group) - before);
            std::fflush(stdout);
        }
    }
    return status;
}
