#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/jobs/JobCenter.h"
#include "app/jobs/Preferences.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/KeyValueStore.h"
#include "platform/desktop/RecentDocuments.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle::test {

// A job center over a folder of the test's own: its history, the files it
// works on, in-memory preferences, a recording log and recent files, with
// the engine bridge the test gives.
struct JobCenterFixture {
    explicit JobCenterFixture(std::shared_ptr<const EngineBridge> engines, int processors = 8)
        : engines(std::move(engines)), processors(processors) {}

    JobCenter& make() {
        center = std::make_unique<JobCenter>(JobCenter::Services{
            .engines = engines,
            .historyFolder = folder / "history",
            .preferences = &preferences,
            .feedback = feedback,
            .recentDocuments = &recent,
            .log = &log,
            .processors = processors,
        });
        center->setOnFinish([this](const std::shared_ptr<Job>& job) { finished.push_back(job); });
        return *center;
    }

    // An empty file in the fixture's folder.
    FileUrl file(const std::string& name) const { return FileUrl(folder.write(name, "")); }
    std::vector<FileUrl> files(std::initializer_list<const char*> names) const {
        std::vector<FileUrl> made;
        for (const char* name : names) made.push_back(file(name));
        return made;
    }

    // Processes events until the job has ended.
    static bool waitForEnd(const std::shared_ptr<Job>& job) {
        return waitUntil([&] { return !job->isActive(); });
    }

    TempDir folder;
    RecordingLog log;
    Preferences preferences{std::make_shared<MemoryKeyValueStore>(),
                            std::make_shared<AutostartEntry>(folder / "no-program", folder / "config", "Tamarindle"),
                            log};
    RecentDocuments recent{folder / "recently-used.xbel", "Tamarindle", "tamarindle %u", log};
    std::shared_ptr<const EngineBridge> engines;
    int processors;
    CompletionFeedback* feedback = nullptr;
    std::unique_ptr<JobCenter> center;
    // The jobs the finish callback saw, in order.
    std::vector<std::shared_ptr<Job>> finished;
};

}  // namespace tamarindle::test
