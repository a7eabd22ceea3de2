// An open editor's own engine worker (EngineClient::forEditor), with the real
// tamarindle-engine: every call of the editor goes to it however long the
// editor is left alone, a still superseded is abandoned inside it rather than
// by ending it, one that does not stop is ended only after its time, and it
// ends with the editor; the warm worker started in place of the one it took
// has what the editor's file needs loaded before the editor's job comes.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"
#include "core/ToolOptions.h"
#include "core/ToolResult.h"
#include "entry/client/EngineClient.h"
#include "entry/client/EngineWorkers.h"
#include "tests/BuildPaths.h"
#include "tests/entry/client/ClientTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tests/support/Patience.h"
#include "tests/support/TempDir.h"
#include "tests/support/Traces.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::failureOf;
using test::kHelpers;

// A film of testsrc2 frames in H.264, made with the options given.
fs::path makeFilm(const test::TempDir& folder, const std::string& name, const std::string& source,
                  const std::string& options = "") {
    const fs::path file = folder / name;
    EXPECT_EQ(test::runShell("ffmpeg -v error -f lavfi -i " + source + " -c:v libx264 -preset ultrafast " +
                             "-pix_fmt yuv420p " + options + " '" + file.native() + "'"),
              0);
    return file;
}

std::set<pid_t> engineWorkers() {
    std::set<pid_t> found;
    for (const auto& [pid, command] : test::descendantsOf(::getpid()))
        if (command == "tamarindle-engi") found.insert(pid);
    return found;
}

// The engine workers below this test that hold the file open.
std::set<pid_t> workersHolding(const fs::path& file) {
    std::set<pid_t> found;
    const std::set<pid_t> workers = engineWorkers();
    for (const pid_t pid : test::descendantsHolding(file))
        if (workers.contains(pid)) found.insert(pid);
    return found;
}

// The processor time the process has taken so far, in clock ticks.
long processorTicks(pid_t pid) {
    const std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // After the name: state, then eleven fields, then user and system time.
    std::size_t at = close + 2;
    for (int field = 0; field < 11 && at != std::string::npos; ++field) at = stat.find(' ', at) + 1;
    long user = 0, system = 0;
    std::sscanf(stat.c_str() + at, "%ld %ld", &user, &system);
    return user + system;
}

EditorPreviewInput snapshotsOf(const fs::path& film, const fs::path& workspace) {
    return {{FileUrl(film)}, FileUrl(film), ToolKind::videoSnapshots, workspace};
}

TEST(EditorWorker, OneWorkerServesEachOpenEditorHoweverLongItIsLeftAloneAndEndsWithIt) {
    test::TempDir folder;
    fs::create_directories(folder / "one");
    fs::create_directories(folder / "two");
    const fs::path film = makeFilm(folder, "one/film.mp4", "testsrc2=size=320x240:rate=25:duration=4");
    const fs::path other = makeFilm(folder, "two/other.mp4", "testsrc2=size=320x240:rate=25:duration=4");
    EngineWorkers::Settings settings = EngineWorkers::standardSettings();
    settings.keepWarm = true;
    // Any idle worker but the warm one expires at once.
    settings.idleLife = 0ms;
    EngineWorkers workers(settings);
    const EngineClient client(kHelpers, workers);
    ASSERT_TRUE(test::pollUntil([&] { return workers.idleCount() == 1; }));

    const EngineClient editor = client.forEditor();
    editor.editorPreviews(snapshotsOf(film, folder / "one"), nullptr);
    const std::set<pid_t> own = workersHolding(film);
    ASSERT_EQ(own.size(), 1u);
    // The pool starts its warm worker again; the editor's stays beside it.
    ASSERT_TRUE(test::pollUntil([&] { return workers.idleCount() == 1 && engineWorkers().size() == 2; }));
    const std::set<pid_t> warm = [&] {
        std::set<pid_t> rest = engineWorkers();
        rest.erase(*own.begin());
        return rest;
    }();
    std::string first;
    for (const double time : {1.0, 1.04, 3.0, 0.5, 1.0}) {
        const std::string still = editor.framePreview(folder / "one", time, FileUrl(film), nullptr);
        if (first.empty()) first = still;
        EXPECT_EQ(workersHolding(film), own) << time;
        EXPECT_TRUE(engineWorkers().contains(*own.begin()));
    }
    EXPECT_EQ(editor.framePreview(folder / "one", 1.0, FileUrl(film), nullptr), first);

    // None of them went to the warm worker.
    EXPECT_TRUE(workers.idleCount() == 1 && engineWorkers().size() == 2);
    EXPECT_TRUE(workersHolding(film) == own && warm.size() == 1);

    // A second editor takes the warm worker for its own, and the pool starts
    // another.
    const EngineClient second = client.forEditor();
    EXPECT_TRUE(second.framePreview(folder / "two", 1.0, FileUrl(other), nullptr).starts_with("\x89PNG"));
    const std::set<pid_t> secondOwn = workersHolding(other);
    ASSERT_EQ(secondOwn.size(), 1u);
    EXPECT_FALSE(own.contains(*secondOwn.begin()));
    EXPECT_TRUE(test::pollUntil([&] { return workers.idleCount() == 1 && engineWorkers().size() == 3; }));

    editor.closeEditor();
    EXPECT_TRUE(test::pollUntil([&] { return !engineWorkers().contains(*own.begin()); }));
    EXPECT_EQ(failureOf([&] { editor.framePreview(folder / "one", 1.0, FileUrl(film), nullptr); }),
              ConversionFailure::cancelled());
    EXPECT_EQ(workersHolding(other), secondOwn);
    EXPECT_EQ(workers.idleCount(), 1u);
}

TEST(EditorWorker, TheWarmWorkerStartedInPlaceOfTheOneAnEditorTookHasLoadedWhatItsJobCalls) {
    test::TempDir folder;
    const fs::path film = makeFilm(folder, "film.mp4", "testsrc2=size=320x240:rate=25:duration=3");
    EngineWorkers::Settings settings = EngineWorkers::standardSettings();
    settings.keepWarm = true;
    EngineWorkers workers(settings);
    const EngineClient client(kHelpers, workers);
    ASSERT_TRUE(test::pollUntil([&] { return workers.idleCount() == 1; }));
    const std::set<pid_t> taken = engineWorkers();

    const EngineClient editor = client.forEditor();
    editor.editorPreviews(snapshotsOf(film, folder.path()), nullptr);
    ASSERT_EQ(workersHolding(film), taken);
    ASSERT_TRUE(test::pollUntil([&] { return workers.idleCount() == 1 && engineWorkers().size() == 2; }));
    std::set<pid_t> warm = engineWorkers();
    warm.erase(*taken.begin());
    const std::string maps = "/proc/" + std::to_string(*warm.begin()) + "/maps";
    EXPECT_TRUE(test::pollUntil([&] { return test::readFile(maps).find("/libavcodec.so") != std::string::npos; }));

    // The editor's Apply: the job goes to the warm worker, which stays.
    ToolOptions options;
    options.start = 0.5;
    options.end = 2.5;
    const ToolResult trimmed =
        client.runTool(ToolKind::trimVideo, {FileUrl(film)}, options, std::nullopt, nullptr, nullptr);
    EXPECT_TRUE(trimmed.failures.empty());
    EXPECT_EQ(trimmed.outputs.size(), 1u);
    // Its copy for the job ends a moment after the answer.
    EXPECT_TRUE(test::pollUntil([&] { return engineWorkers().size() == 2; }));
    EXPECT_TRUE(engineWorkers().contains(*warm.begin()));
}

TEST(EditorWorker, AnEditorsWorkerEndedWhileIdleIsReplacedWithoutAWord) {
    test::TempDir folder;
    const fs::path film = makeFilm(folder, "film.mp4", "testsrc2=size=320x240:rate=25:duration=3");
    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient editor = EngineClient(kHelpers, workers).forEditor();
    const std::string still = editor.framePreview(folder.path(), 1.0, FileUrl(film), nullptr);
    const std::set<pid_t> own = workersHolding(film);
    ASSERT_EQ(own.size(), 1u);
    ::kill(*own.begin(), SIGKILL);
    ASSERT_TRUE(test::pollUntil([&] { return !engineWorkers().contains(*own.begin()); }));

    EXPECT_EQ(editor.framePreview(folder.path(), 1.0, FileUrl(film), nullptr), still);
    const std::set<pid_t> next = workersHolding(film);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NE(next, own);
}

TEST(EditorWorker, ASupersededStillIsAbandonedInsideTheWorkerWhichDrawsTheNext) {
    test::TempDir folder;
    // One key frame: a still near the end decodes every frame before it.
    const fs::path film =
        makeFilm(folder, "film.mp4", "testsrc2=size=1280x720:rate=25:duration=40", "-g 100000 -bf 0");
    EngineWorkers::Settings settings = EngineWorkers::standardSettings();
    // Ended for not stopping, the worker would be gone long before this.
    settings.abandonWithin = 10min;
    EngineWorkers workers(settings);
    const EngineClient client(kHelpers, workers);
    const std::string expected = [&] {
        const EngineClient elsewhere = client.forEditor();
        return elsewhere.framePreview(folder.path(), 2.0, FileUrl(film), nullptr);
    }();

    const EngineClient editor = client.forEditor();
    editor.framePreview(folder.path(), 0.0, FileUrl(film), nullptr);
    const std::set<pid_t> own = workersHolding(film);
    ASSERT_EQ(own.size(), 1u);
    const pid_t worker = *own.begin();
    const std::set<pid_t> before = engineWorkers();
    const long ticks = processorTicks(worker);
    const auto cancellation = ProcessCancellation::create();
    auto far = std::async(std::launch::async, [&] {
        return failureOf([&] { editor.framePreview(folder.path(), 39.0, FileUrl(film), cancellation); });
    });
    // Decoding towards the far frame.
    ASSERT_TRUE(test::pollUntil([&] { return processorTicks(worker) > ticks + 10; }));
    cancellation->cancel();
    EXPECT_EQ(far.get(), ConversionFailure::cancelled());
    EXPECT_EQ(engineWorkers(), before);

    // The film stays open in the same worker, and its next still is the
    // frame a fresh worker gives.
    EXPECT_EQ(editor.framePreview(folder.path(), 2.0, FileUrl(film), nullptr), expected);
    EXPECT_EQ(workersHolding(film), own);
    EXPECT_EQ(engineWorkers(), before);
}

TEST(EditorWorker, AnEditorsCallThatDoesNotStopWhenAskedIsEndedOnlyAfterItsTime) {
    test::TempDir folder;
    const fs::path film = folder.write("film.mp4", "not read");
    EngineWorkers::Settings settings = EngineWorkers::standardSettings();
    settings.program = STAND_IN_ENGINE;
    settings.abandonWithin = 3s;
    EngineWorkers workers(settings);
    const EngineClient editor = EngineClient(kHelpers, workers).forEditor();
    const auto cancellation = ProcessCancellation::create();
    auto call = std::async(std::launch::async, [&] {
        return failureOf([&] { editor.framePreview(folder.path(), 1.0, FileUrl(film), cancellation); });
    });
    ASSERT_TRUE(test::pollUntil([] {
        for (const auto& [pid, command] : test::descendantsOf(::getpid()))
            if (command == "stand_in_engine") return true;
        return false;
    }));

    // The stand-in reads nothing more once it has its request, as a worker
    // caught in a library's loop would.
    const auto asked = std::chrono::steady_clock::now();
    cancellation->cancel();
    EXPECT_EQ(call.get(), ConversionFailure::cancelled());
    EXPECT_GE(std::chrono::steady_clock::now() - asked, settings.abandonWithin);
    EXPECT_TRUE(test::pollUntil([] { return test::descendantsOf(::getpid()).empty(); }));
}

}  // namespace
}  // namespace tamarindle
