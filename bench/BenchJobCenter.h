#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/jobs/JobCenter.h"
#include "app/jobs/Preferences.h"
#include "app/jobs/WorkerEngineBridge.h"
#include "app/mainwindow/ActivityView.h"
#include "app/mainwindow/JobActivityRow.h"
#include "app/mainwindow/JobRowFactory.h"
#include "bench/QuietLog.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/KeyValueStore.h"
#include "platform/desktop/RecentDocuments.h"

namespace tamarindle {

// A job center over the standard engines as the program makes it (the
// build's helpers), with its Activity section shown, 720 × 640. What it
// writes besides the results (history, recent files) goes to a temporary
// folder of its own, removed with it.
class BenchJobCenter {
public:
    // The temporary folder, or none (and said why) when it cannot be made.
    static std::filesystem::path makeScratch(const char* program) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(program) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return {};
        }
        return pattern;
    }

    explicit BenchJobCenter(std::filesystem::path scratch)
        : scratchFolder_{std::move(scratch)},
          preferences_(std::make_shared<MemoryKeyValueStore>(),
                       std::make_shared<AutostartEntry>(scratch_ / "no-program", scratch_ / "config", "Bench"), log_),
          recent_(scratch_ / "recently-used.xbel", "Bench", "bench %u", log_),
          center_({
              .engines = std::make_shared<WorkerEngineBridge>(std::filesystem::path(TAMARINDLE_APP_DIR) /
                                                              "Contents/Helpers"),
              .historyFolder = scratch_ / "history",
              .preferences = &preferences_,
              .recentDocuments = &recent_,
              .log = &log_,
              .processors = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)),
          }),
          activity_(center_) {
        JobRowFactory::setFactory([this](const std::shared_ptr<Job>& job) {
            return new JobActivityRow(job, JobActivityRow::standardServices(center_));
        });
        activity_.resize(720, 640);
        activity_.show();
    }
    ~BenchJobCenter() { JobRowFactory::setFactory(nullptr); }
    BenchJobCenter(const BenchJobCenter&) = delete;
    BenchJobCenter& operator=(const BenchJobCenter&) = delete;

    JobCenter& center() { return center_; }

private:
    // Removed once everything that writes into it has gone.
    struct Scratch {
        std::filesystem::path path;
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    Scratch scratchFolder_;
    const std::filesystem::path& scratch_ = scratchFolder_.path;
    QuietLog log_;
    Preferences preferences_;
    RecentDocuments recent_;
    JobCenter center_;
    ActivityView activity_;
};

}  // namespace tamarindle
