// Work done in engine workers, as the program asks for it: the real engine
// (tamarindle-engine beside this test program), and a stand-in that never
// finishes or crashes, for what the program does when a user's file does
// that to the worker.

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/ConversionSettings.h"
#include "core/Descriptor.h"
#include "core/OutputTransaction.h"
#include "core/ProcessCancellation.h"
#include "core/ToolKind.h"
#include "core/ToolOptions.h"
#include "core/Uuid.h"
#include "entry/client/EngineClient.h"
#include "entry/client/EngineWorkers.h"
#include "entry/protocol/WorkerChannel.h"
#include "entry/protocol/WorkerMessages.h"
#include "tests/BuildPaths.h"
#include "tests/entry/client/ClientTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ImageTools.h"
#include "tests/support/Patience.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/Traces.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::failureOf;
using test::kHelpers;

const char* const kChanged = "The source changed during conversion. Try again after saving it.";

EngineWorkers::Settings settingsWith(fs::path program) {
    EngineWorkers::Settings settings = EngineWorkers::standardSettings();
    settings.program = std::move(program);
    return settings;
}

// The processes below this test named so (the kernel keeps 15 characters).
std::vector<pid_t> descendantsNamed(const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& [pid, command] : test::descendantsOf(::getpid()))
        if (command == name.substr(0, 15)) found.push_back(pid);
    return found;
}

// Whether one of this test's engine workers has the file mapped.
bool aWorkerMaps(const fs::path& file) {
    for (const pid_t worker : descendantsNamed("tamarindle-engine"))
        if (test::readFile("/proc/" + std::to_string(worker) + "/maps").find(file.native()) != std::string::npos)
            return true;
    return false;
}

// One of this test's engine workers that has the file mapped and is none of
// those given; 0 when none has.
pid_t workerMapping(const fs::path& file, const std::set<pid_t>& besides = {}) {
    for (const pid_t worker : descendantsNamed("tamarindle-engine"))
        if (!besides.contains(worker) &&
            test::readFile("/proc/" + std::to_string(worker) + "/maps").find(file.native()) != std::string::npos)
            return worker;
    return 0;
}

// A photo-sized JPEG of noise, some tens of megabytes.
fs::path makeLargeJpeg(const test::TempDir& folder, const std::string& name) {
    const fs::path file = folder / name;
    EXPECT_EQ(test::runShell("convert -size 5000x4000 xc: +noise Random -quality 95 '" + file.native() + "'"), 0);
    return file;
}

fs::path makeSmallPng(const test::TempDir& folder, const std::string& name) {
    const fs::path file = folder / name;
    EXPECT_EQ(test::runShell("convert -size 64x48 plasma:fractal '" + file.native() + "'"), 0);
    return file;
}

// A fifth of a second of tone, as WAV.
fs::path makeTone(const test::TempDir& folder) {
    const fs::path file = folder / "tone.wav";
    EXPECT_EQ(test::runShell("'" + (kHelpers / "ffmpeg").native() + "' -v error -f lavfi -i sine=duration=0.2 '" +
                             file.native() + "'"),
              0);
    return file;
}

// A staging folder left hours ago by a worker that ended halfway.
fs::path leaveStaleStaging(const test::TempDir& folder, const std::string& name) {
    const fs::path staging = folder / (OutputTransaction::stagingPrefix + name);
    fs::create_directory(staging);
    fs::last_write_time(staging, fs::file_time_type::clock::now() - 2h);
    return staging;
}

TEST(EngineWorkers, ConvertsInAWorkerAndKeepsItForTheNextCall) {
    test::TempDir folder;
    const fs::path source = makeSmallPng(folder, "small.png");
    const fs::path stale = leaveStaleStaging(folder, "stale");
    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(kHelpers, workers);
    std::vector<double> progress;
    const ToolResult result = client.convert(FileUrl(source), FileFormat::jpg, ConversionSettings::standard(),
                                             std::nullopt, nullptr, [&](double value) { progress.push_back(value); });
    ASSERT_EQ(result.outputs, std::vector{FileUrl(folder / "small.jpg")});
    EXPECT_EQ(test::runShell("identify '" + (folder / "small.jpg").native() + "' > /dev/null"), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_FALSE(fs::exists(stale)) << "the destination was not swept before its first conversion";

    // The worker sweeps a folder once in its life, not each copy it makes
    // for a call.
    const fs::path later = leaveStaleStaging(folder, "later");
    client.convert(FileUrl(source), FileFormat::webp, ConversionSettings::standard(), std::nullopt, nullptr, nullptr);
    EXPECT_TRUE(fs::exists(later)) << "the worker swept the folder again";
    EXPECT_EQ(workers.idleCount(), 1u);
    // The copy that did the work ends just after its answer.
    EXPECT_TRUE(test::pollUntil([] { return descendantsNamed("tamarindle-engine").size() == 1; }))
        << "the second call started a worker of its own";
    workers.endIdle();
    EXPECT_TRUE(test::pollUntil([] { return test::descendantsOf(::getpid()).empty(); }));

#ifndef TAMARINDLE_SANITIZED
    // A worker whose data segment stays larger than a kept one may hold
    // after an editor's call, which it serves itself, is not kept (a
    // sanitized worker's data is mostly shadow memory, and not told).
    const FileUrl pdf = client.convert(FileUrl(source), FileFormat::pdf, ConversionSettings::standard(), std::nullopt,
                                       nullptr, nullptr)
                            .outputs.at(0);
    workers.endIdle();
    EngineWorkers::Settings lean = EngineWorkers::standardSettings();
    lean.keptData = 1;
    EngineWorkers leanWorkers(lean);
    EngineClient(kHelpers, leanWorkers).pdfPage(pdf, 0, 64, 64, nullptr);
    EXPECT_EQ(leanWorkers.idleCount(), 0u);
    EXPECT_TRUE(test::pollUntil([] { return test::descendantsOf(::getpid()).empty(); }));
#endif
}

// Each progress message wakes the program: the extraction of 40 MB, which
// reports progress each megabyte, sends at most one each tenth of a second,
// besides the first, the last and those riding on the call's other
// messages; the values rise to the end.
TEST(EngineWorkers, ProgressComesAtMostEveryTenthOfASecond) {
    test::TempDir folder;
    const fs::path files = folder / "files";
    fs::create_directory(files);
    ASSERT_EQ(test::runShell("cd '" + files.native() +
                             "' && for i in $(seq 100); do head -c 400000 /dev/urandom > f$i; done && cd .. && "
                             "bsdtar --format zip --options zip:compression=store -cf many.zip files && rm -r files"),
              0);
    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(kHelpers, workers);
    std::vector<double> progress;
    const auto start = std::chrono::steady_clock::now();
    const ToolResult result = client.runTool(ToolKind::extractArchive, {FileUrl(folder / "many.zip")}, ToolOptions{},
                                             std::nullopt, nullptr, [&](double value) { progress.push_back(value); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(result.outputs, std::vector{FileUrl(files)});
    EXPECT_EQ(std::distance(fs::directory_iterator(files), fs::directory_iterator()), 100);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_LE(static_cast<long>(progress.size()), elapsed / 100ms + 6) << "in " << elapsed / 1ms << " ms";
}

TEST(EngineWorkers, AWorkerStartsWithItsLibrariesBoundAndItsHelpersStartAsTheyAlwaysDo) {
    test::TempDir folder;
    test::TempDir helpers;
    const fs::path source = folder / "tone.wav";
    ASSERT_EQ(test::runShell("'" + (kHelpers / "ffmpeg").native() +
                             "' -v error -f lavfi -i sine=duration=0.2 '" + source.native() + "'"),
              0);
    // An ffmpeg that notes its environment beside itself, then runs the real one.
    const fs::path script = helpers.write("ffmpeg", "#!/bin/sh\nenv > \"$(dirname \"$0\")/environment\"\nexec '" +
                                                        (kHelpers / "ffmpeg").native() + "' \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    fs::create_symlink(kHelpers / "ffprobe", helpers / "ffprobe");

    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(helpers.path(), workers);
    const ToolResult result =
        client.convert(FileUrl(source), FileFormat::mp3, ConversionSettings::standard(), std::nullopt, nullptr, nullptr);
    ASSERT_EQ(result.outputs, std::vector{FileUrl(folder / "tone.mp3")});

    // The worker was started to bind its libraries at once...
    const std::vector<pid_t> started = descendantsNamed("tamarindle-engine");
    ASSERT_FALSE(started.empty());
    std::string environment = test::readFile("/proc/" + std::to_string(started.front()) + "/environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    EXPECT_NE(("\n" + environment).find("\nLD_BIND_NOW=1\n"), std::string::npos);
    // ...and the helper it ran binds its own as it goes.
    const std::string noted = test::readFile(helpers / "environment");
    EXPECT_NE(noted.find("PATH="), std::string::npos);
    EXPECT_EQ(noted.find("LD_BIND_NOW"), std::string::npos);
}

#ifndef TAMARINDLE_SANITIZED
// A sanitized build links every library at start.
TEST(EngineWorkers, AWorkerLoadsTheLibrariesOfTheWorkItServesForTheCopiesItMakes) {
    test::TempDir folder;
    const fs::path image = makeSmallPng(folder, "small.png");
    const fs::path tone = makeTone(folder);
    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(kHelpers, workers);
    // The worker itself, once the copy that did the work has gone.
    const auto worker = [] {
        std::vector<pid_t> found;
        EXPECT_TRUE(test::pollUntil([&] { return (found = descendantsNamed("tamarindle-engine")).size() == 1; }));
        return found.empty() ? "" : test::readFile("/proc/" + std::to_string(found.front()) + "/maps");
    };
    struct Case {
        fs::path source;
        FileFormat target;
        std::vector<const char*> loaded;
        std::vector<const char*> notLoaded;
    };
    const std::vector<Case> cases = {
        {image, FileFormat::webp, {"/libwebp.so", "/libexiv2.so"}, {"/libavformat.so", "/libpoppler-glib.so"}},
        {tone, FileFormat::mp3, {"/libavformat.so", "/libavcodec.so", "/libswscale.so"}, {"/libpoppler-glib.so"}},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.source.native());
        ASSERT_NO_THROW(client.convert(FileUrl(one.source), one.target, ConversionSettings::standard(), std::nullopt,
                                       nullptr, nullptr));
        const std::string maps = worker();
        for (const char* library : one.loaded) EXPECT_NE(maps.find(library), std::string::npos) << library;
        for (const char* library : one.notLoaded) EXPECT_EQ(maps.find(library), std::string::npos) << library;
    }
}
#endif

TEST(EngineWorkers, AnIdleWorkerKilledMeanwhileIsNotHandedTheNextCall) {
    test::TempDir folder;
    const fs::path source = makeSmallPng(folder, "small.png");
    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(kHelpers, workers);
    for (const FileFormat target : {FileFormat::jpg, FileFormat::webp, FileFormat::jpg}) {
        ASSERT_NO_THROW(client.convert(FileUrl(source), target, ConversionSettings::standard(), std::nullopt,
                                       nullptr, nullptr));
        ASSERT_EQ(workers.idleCount(), 1u);
        // As the system's out-of-memory killer would, right before the next
        // call: whether the worker is found gone or the request finds it
        // gone, the call goes to a new one.
        for (const pid_t worker : descendantsNamed("tamarindle-engine")) ::kill(worker, SIGKILL);
    }
    const ToolResult result = client.convert(FileUrl(source), FileFormat::webp, ConversionSettings::standard(),
                                             std::nullopt, nullptr, nullptr);
    EXPECT_EQ(result.outputs, std::vector{FileUrl(folder / "small 2.webp")});
    // A batch too, with a cancellation of its own as the job center gives it.
    for (const pid_t worker : descendantsNamed("tamarindle-engine")) ::kill(worker, SIGKILL);
    const fs::path other = makeSmallPng(folder, "other.png");
    const ToolResult batch =
        client.convertAll({FileUrl(source), FileUrl(other)}, FileFormat::webp, ConversionSettings::standard(),
                          std::nullopt, ProcessCancellation::create(), nullptr);
    EXPECT_EQ(batch.outputs, (std::vector{FileUrl(folder / "small 3.webp"), FileUrl(folder / "other.webp")}));
    EXPECT_TRUE(batch.failures.empty()) << batch.failures[0].message;
}

TEST(EngineWorkers, AWorkerStoppedFromOutsideOnOneFileIsTriedAgainAndTheSecondStopIsSaid) {
    test::TempDir folder;
    const fs::path big = makeLargeJpeg(folder, "big.jpg");
    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(kHelpers, workers);
    std::set<pid_t> killed;
    const auto killTheNextReader = [&] {
        pid_t reader = 0;
        ASSERT_TRUE(test::pollUntil([&] { return (reader = workerMapping(big, killed)) != 0; }, 120s));
        ::kill(reader, SIGKILL);
        killed.insert(reader);
    };

    auto once = std::async(std::launch::async, [&] {
        return client.convert(FileUrl(big), FileFormat::webp, ConversionSettings::standard(), std::nullopt, nullptr,
                              nullptr);
    });
    killTheNextReader();
    EXPECT_EQ(once.get().outputs, std::vector{FileUrl(folder / "big.webp")});

    auto twice = std::async(std::launch::async, [&] {
        return failureOf([&] {
            client.convert(FileUrl(big), FileFormat::png, ConversionSettings::standard(), std::nullopt, nullptr,
                           nullptr);
        });
    });
    killTheNextReader();
    killTheNextReader();
    const ConversionFailure failure = twice.get();
    EXPECT_EQ(failure.errorDescription(), "Tamarindle’s engine process was stopped; try again.");
    EXPECT_EQ(failure.details(), "Tamarindle’s engine process ended on SIGKILL while it did this work.");
    EXPECT_TRUE(test::stagingFoldersIn(folder.path()).empty());
}

// The program places what a worker staged: a worker that ends right after
// its output was placed, before it could say so, still converted the file,
// which is neither lost nor converted twice.
TEST(EngineWorkers, AnOutputPlacedBeforeItsWorkerEndedIsTheResultOnce) {
    test::TempDir folder;
    const fs::path source = makeSmallPng(folder, "small.png");
    const fs::path hook = folder.write("end-after-commits", "0");
    const test::ScopedEnvironment ending("TAMARINDLE_TEST_END_AFTER_COMMITS", hook.native());
    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(kHelpers, workers);
    const ToolResult result = client.convert(FileUrl(source), FileFormat::jpg, ConversionSettings::standard(),
                                             std::nullopt, nullptr, nullptr);
    EXPECT_EQ(fs::file_size(hook), 0u) << "the worker did not end";
    EXPECT_EQ(result.outputs, std::vector{FileUrl(folder / "small.jpg")});
    EXPECT_FALSE(fs::exists(folder / "small 2.jpg"));
    EXPECT_TRUE(test::stagingFoldersIn(folder.path()).empty());
}

TEST(EngineWorkers, AWarmWorkerWaitsForWorkHoweverLongIdleAndServesAnyFolder) {
    test::TempDir folder;
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    const fs::path first = makeSmallPng(folder, "a/first.png");
    const fs::path second = makeSmallPng(folder, "b/second.png");
    EngineWorkers::Settings settings = EngineWorkers::standardSettings();
    settings.keepWarm = true;
    settings.idleLife = 0ms;
    EngineWorkers workers(settings);
    ASSERT_TRUE(test::pollUntil([&] { return workers.idleCount() == 1; })) << "no worker was started ahead of work";
    const std::vector<pid_t> warm = descendantsNamed("tamarindle-engine");
    ASSERT_EQ(warm.size(), 1u);
    const EngineClient client(kHelpers, workers);
    for (const fs::path& source : {first, second}) {
        const ToolResult result = client.convert(FileUrl(source), FileFormat::jpg, ConversionSettings::standard(),
                                                 std::nullopt, nullptr, nullptr);
        EXPECT_EQ(result.outputs, std::vector{FileUrl(fs::path(source).replace_extension("jpg"))});
    }
    // Each conversion ran in a copy of the warm worker, confined to its own
    // folder, which ended with it: the warm one served both and stays.
    EXPECT_TRUE(test::pollUntil([&] { return descendantsNamed("tamarindle-engine") == warm; }));
    EXPECT_EQ(workers.idleCount(), 1u);
}

TEST(EngineWorkers, AnEditorsWorkerIsGivenOnlyCallsWithinItsFiles) {
    test::TempDir folder;
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(kHelpers, workers);
    std::vector<FileUrl> pdfs;
    for (const char* name : {"a/one.png", "b/two.png"})
        pdfs.push_back(client
                           .convert(FileUrl(makeSmallPng(folder, name)), FileFormat::pdf,
                                    ConversionSettings::standard(), std::nullopt, nullptr, nullptr)
                           .outputs.at(0));
    ASSERT_EQ(workers.idleCount(), 1u);
    // The first editor's worker stays confined to its file; the second
    // editor's file is beyond it, and goes to a worker of its own.
    EXPECT_EQ(client.pdfPage(pdfs[0], 0, 64, 64, nullptr).width, 64u);
    EXPECT_EQ(client.pdfPage(pdfs[1], 0, 64, 64, nullptr).width, 64u);
    EXPECT_EQ(workers.idleCount(), 2u);
    // Each editor's next call goes back to its own worker.
    EXPECT_EQ(client.pdfPage(pdfs[0], 0, 64, 64, nullptr).width, 64u);
    EXPECT_EQ(client.pdfPage(pdfs[1], 0, 64, 64, nullptr).width, 64u);
    EXPECT_EQ(workers.idleCount(), 2u);
    EXPECT_TRUE(test::pollUntil([] { return descendantsNamed("tamarindle-engine").size() == 2; }));
}

// A request's copy reads its own files alone, and what an SVG names beside
// it only because the program lets it: the picture it draws from a sibling
// is still drawn, and one it names outside its folder is not, as if missing.
TEST(EngineWorkers, AnSvgStillDrawsThePictureItNamesBesideIt) {
    test::TempDir folder;
    fs::create_directories(folder / "pictures");
    test::mustRun("convert -size 8x8 xc:red " + test::quoted(folder / "pictures" / "red.png"));
    test::mustRun("convert -size 8x8 xc:blue " + test::quoted(folder / "blue.png"));
    const fs::path svg = folder.write(
        "pictures/drawing.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='8'>"
        "<image href='red.png' x='0' y='0' width='8' height='8'/>"
        "<image href='../blue.png' x='8' y='0' width='8' height='8'/></svg>");
    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(kHelpers, workers);
    const ToolResult result = client.convert(FileUrl(svg), FileFormat::png, ConversionSettings::standard(),
                                             std::nullopt, nullptr, nullptr);
    ASSERT_EQ(result.outputs, std::vector{FileUrl(folder / "pictures" / "drawing.png")});
    // "1" where the output is opaque red there / opaque blue.
    const auto is = [&](const char* channel, int x) {
        const std::string at = "p{" + std::to_string(x) + ",4}";
        return test::commandOutput("convert " + test::quoted(folder / "pictures" / "drawing.png") + " -format '%[fx:" +
                                   at + "." + channel + "*" + at + ".a>0.9]' info:");
    };
    EXPECT_EQ(is("r", 4), "1");
    EXPECT_EQ(is("b", 12), "0");
}

TEST(EngineWorkers, ACancellationEndsAWorkerCaughtInALoopAndLeavesNothingStaged) {
    test::TempDir folder;
    const fs::path source = makeSmallPng(folder, "loop.png");
    EngineWorkers workers(settingsWith(STAND_IN_ENGINE));
    const EngineClient client(kHelpers, workers);
    const auto cancellation = ProcessCancellation::create();
    auto call = std::async(std::launch::async, [&] {
        return failureOf([&] {
            client.convert(FileUrl(source), FileFormat::jpg, ConversionSettings::standard(), std::nullopt,
                           cancellation, nullptr);
        });
    });
    // The program stages before it asks the worker, which then takes the
    // request and makes its own folder in the program's: until then the
    // worker is unused, and a cancellation leaves it for the next call.
    ASSERT_TRUE(test::pollUntil([&] {
        for (const fs::path& staging : test::stagingFoldersIn(folder.path())) {
            std::error_code error;
            if (!fs::is_empty(staging, error) && !error) return true;
        }
        return false;
    }));
    ASSERT_TRUE(test::pollUntil([] { return descendantsNamed("stand_in_engine").size() == 1u; }));

    // SIGTERM, which the stand-in ignores as a library loop would, then
    // SIGKILL a second later.
    cancellation->cancel();
    EXPECT_EQ(call.get(), ConversionFailure::cancelled());
    EXPECT_TRUE(test::stagingFoldersIn(folder.path()).empty());
    EXPECT_TRUE(test::descendantsOf(::getpid()).empty());
    EXPECT_EQ(workers.idleCount(), 0u);
}

TEST(EngineWorkers, TheCopyAtWorkForARequestEndsWithTheProgramsEndOfTheChannel) {
    test::TempDir folder;
    const fs::path tone = makeTone(folder);
    // An ffmpeg that never finishes, as on a long film.
    const fs::path helpers = folder / "helpers";
    fs::create_directory(helpers);
    std::ofstream(helpers / "ffmpeg") << "#!/bin/sh\nexec /bin/sleep 600\n";
    fs::permissions(helpers / "ffmpeg", fs::perms::owner_all);
    fs::create_symlink(kHelpers / "ffprobe", helpers / "ffprobe");
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::string program = EngineWorkers::standardSettings().program.native();
    const pid_t worker = ::fork();
    if (worker == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::execl(program.c_str(), program.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(ends[1]);
    auto channel = std::make_unique<WorkerChannel>(Descriptor(ends[0]));
    ASSERT_TRUE(channel->send({{"call", "convert"},
                               {"sources", worker::urls({FileUrl(tone)})},
                               {"target", "mp3"},
                               {"settings", ConversionSettings::standard().toJson()},
                               {"destination", nullptr},
                               {"helpers", worker::path(helpers)},
                               {"number", 1}}));
    ASSERT_TRUE(test::pollUntil([] { return !descendantsNamed("sleep").empty(); }));

    // The program gone: its worker ends the copy, and the copy's helper
    // ends with it.
    channel.reset();
    int status = -1;
    ASSERT_TRUE(test::pollUntil([&] { return ::waitpid(worker, &status, WNOHANG) == worker; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(test::pollUntil([] { return test::descendantsOf(::getpid()).empty(); }));
}

TEST(EngineWorkers, AWorkerThatCrashesFailsItsWorkInTheWordsOfItsKindAndLeavesNothingStaged) {
    test::TempDir folder;
    const fs::path source = makeSmallPng(folder, "crash.png");
    const test::ScopedEnvironment crash("TAMARINDLE_STAND_IN", "crash");
    EngineWorkers workers(settingsWith(STAND_IN_ENGINE));
    const EngineClient client(kHelpers, workers);
    const ConversionFailure failure = failureOf([&] {
        client.convert(FileUrl(source), FileFormat::jpg, ConversionSettings::standard(), std::nullopt, nullptr, nullptr);
    });
    EXPECT_EQ(failure.errorDescription(), "This image is damaged or isn’t in a format Tamarindle can read.");
    EXPECT_EQ(failure.details(), "Tamarindle’s engine process ended on SIGSEGV while it did this work.");
    EXPECT_TRUE(test::stagingFoldersIn(folder.path()).empty());
    EXPECT_TRUE(test::descendantsOf(::getpid()).empty());
}

// The most this process has held in memory, in bytes.
std::int64_t peakResidentBytes() {
    const std::string status = test::readFile("/proc/self/status");
    const auto at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::stoll(status.substr(at + 6)) * 1024;
}

// Stand-ins that play a worker in another's hands, which says what it may
// not: each call fails in the words of its kind, the worker is ended, nothing
// outside the call's folders is removed, and the program stays small.
TEST(EngineWorkers, AWorkerThatSaysWhatItMayNotFailsItsCallOnlyAndRemovesNothingOutside) {
    test::TempDir folder;
    const fs::path source = makeSmallPng(folder, "photo.png");
    test::TempDir home;
    // One named as a staging folder, outside the call's folders; one named
    // as the user's.
    const fs::path staged = home / (".tamarindle-" + Uuid::random().text());
    const fs::path documents = home / "Documents";
    for (const fs::path& victim : {staged, documents}) {
        fs::create_directories(victim / "letters");
        std::ofstream(victim / "letters" / "letter.txt") << "kept";
    }
    // A file of the destination the worker did not make.
    const fs::path sibling = folder.write("sibling.txt", "kept");
    const struct {
        const char* mode;
        fs::path victim;
    } cases[] = {
        {"outside", staged}, {"outside", documents}, {"nul", documents},
        {"nesting", {}},     {"amplify", {}},        {"swell", {}},
        {"output", documents / "letters" / "letter.txt"},
        // A result without its output; one that names the sibling, or
        // stages it for commit through a link.
        {"nothing", {}},     {"sibling", {}},        {"linked", {}},
        {"symlinked", {}},   {"flood", {}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(item.mode) + " " + item.victim.native());
        const test::ScopedEnvironment mode("TAMARINDLE_STAND_IN", item.mode);
        const test::ScopedEnvironment victim("TAMARINDLE_STAND_IN_VICTIM", item.victim.native());
        EngineWorkers workers(settingsWith(STAND_IN_ENGINE));
        const EngineClient client(kHelpers, workers);
        const ConversionFailure failure = failureOf([&] {
            client.convert(FileUrl(source), FileFormat::jpg, ConversionSettings::standard(), std::nullopt, nullptr,
                           nullptr);
        });
        EXPECT_EQ(failure.errorDescription(), "This image is damaged or isn’t in a format Tamarindle can read.");
        EXPECT_EQ(failure.details(), "Tamarindle’s engine process stopped following its protocol and was ended.");
        EXPECT_TRUE(test::readFile(staged / "letters" / "letter.txt") == "kept");
        EXPECT_TRUE(test::readFile(documents / "letters" / "letter.txt") == "kept");
        EXPECT_EQ(test::readFile(sibling), "kept");
        EXPECT_EQ(fs::hard_link_count(sibling), 1u);
        EXPECT_TRUE(test::pollUntil([] { return test::descendantsOf(::getpid()).empty(); }));
        EXPECT_EQ(workers.idleCount(), 0u);
    }

    // A batch's worker that says it commits the sibling, then ends: the
    // sibling is no output of the batch, whose files fail alone.
    {
        const test::ScopedEnvironment announce("TAMARINDLE_STAND_IN", "announce");
        const fs::path second = makeSmallPng(folder, "second.png");
        EngineWorkers workers(settingsWith(STAND_IN_ENGINE));
        const ToolResult result = EngineClient(kHelpers, workers)
                                      .convertAll({FileUrl(source), FileUrl(second)}, FileFormat::jpg,
                                                  ConversionSettings::standard(), std::nullopt, nullptr, nullptr);
        EXPECT_TRUE(result.outputs.empty());
        EXPECT_EQ(result.failures.size(), 2u);
        EXPECT_EQ(test::readFile(sibling), "kept");
    }

    // A picture whose rows' size wraps around to the bytes it gives.
    const test::ScopedEnvironment picture("TAMARINDLE_STAND_IN", "picture");
    EngineWorkers workers(settingsWith(STAND_IN_ENGINE));
    const ConversionFailure failure =
        failureOf([&] { EngineClient(kHelpers, workers).thumbnail(FileUrl(source), 64, 64, nullptr); });
    EXPECT_EQ(failure.details(), "Tamarindle’s engine process stopped following its protocol and was ended.");
    EXPECT_TRUE(test::pollUntil([] { return test::descendantsOf(::getpid()).empty(); }));
    // The longest message the program takes, read whole once, and no more.
    EXPECT_LT(peakResidentBytes(), std::int64_t{300} << 20);
}

#ifndef TAMARINDLE_SANITIZED
// The sanitizers reserve their shadow memory as data: a sanitized worker
// runs without a ceiling, and this is tested in the default build only.
TEST(EngineWorkers, WorkBeyondTheCeilingFailsAsTooLargeAndTheWorkerGoesOn) {
    test::TempDir folder;
    // 12,000 × 12,000 pixels of black in a few hundred kilobytes.
    const fs::path huge = folder / "huge.png";
    ASSERT_EQ(test::runShell("/usr/bin/python3 -c \"import zlib, struct, sys\n"
                             "w = h = 12000\n"
                             "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', "
                             "zlib.crc32(t + d))\n"
                             "z = zlib.compressobj(9); row = b'\\\\0' * (1 + 3 * w)\n"
                             "data = b''.join(z.compress(row) for _ in range(h)) + z.flush()\n"
                             "sys.stdout.buffer.write(b'\\\\x89PNG\\\\r\\\\n\\\\x1a\\\\n' + chunk(b'IHDR', "
                             "struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', data) + chunk(b'IEND', "
                             "b''))\" > '" + huge.native() + "'"),
              0);
    const fs::path small = makeSmallPng(folder, "small.png");
    EngineWorkers::Settings settings = EngineWorkers::standardSettings();
    settings.ceilings.general = std::int64_t{256} << 20;
    EngineWorkers workers(settings);
    const EngineClient client(kHelpers, workers);
    const ConversionFailure failure = failureOf([&] {
        client.convert(FileUrl(huge), FileFormat::jpg, ConversionSettings::standard(), std::nullopt, nullptr, nullptr);
    });
    EXPECT_EQ(failure.errorDescription(), "Image dimensions are invalid or too large.");
    EXPECT_TRUE(test::stagingFoldersIn(folder.path()).empty());
    // In a batch, the file alone.
    const ToolResult batch = client.convertAll({FileUrl(small), FileUrl(huge)}, FileFormat::webp,
                                               ConversionSettings::standard(), std::nullopt, nullptr, nullptr);
    EXPECT_EQ(batch.outputs, std::vector{FileUrl(folder / "small.webp")});
    ASSERT_EQ(batch.failures.size(), 1u);
    EXPECT_EQ(batch.failures[0].source, FileUrl(huge));
    EXPECT_EQ(batch.failures[0].message, "Image dimensions are invalid or too large.");
}
#endif

TEST(EngineWorkers, ASourceCutShortWhileAWorkerReadsItFailsAsChangedAndTheOthersGoOn) {
    test::TempDir folder;
    const fs::path big = makeLargeJpeg(folder, "big.jpg");
    const fs::path first = makeSmallPng(folder, "first.png");
    const fs::path last = makeSmallPng(folder, "last.png");
    EngineWorkers workers(EngineWorkers::standardSettings());
    const EngineClient client(kHelpers, workers);
    auto call = std::async(std::launch::async, [&] {
        return client.convertAll({FileUrl(first), FileUrl(big), FileUrl(last)}, FileFormat::webp,
                                 ConversionSettings::standard(), std::nullopt, nullptr, nullptr);
    });
    ASSERT_TRUE(test::pollUntil([&] { return aWorkerMaps(big); }));
    fs::resize_file(big, 1000);
    const ToolResult result = call.get();
    EXPECT_EQ(result.outputs, (std::vector{FileUrl(folder / "first.webp"), FileUrl(folder / "last.webp")}));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].source, FileUrl(big));
    EXPECT_EQ(result.failures[0].message, kChanged);
    EXPECT_TRUE(test::stagingFoldersIn(folder.path()).empty());
}

#ifndef TAMARINDLE_SANITIZED
// A sanitized build links the QR reader's library (a C++ one) at start.
TEST(EngineWorkers, AMissingLibraryFailsOnlyTheWorkThatNeedsItAndSaysWhich) {
    // The worker loads a library for the copies it makes as work of its kind
    // first comes: one that cannot be loaded fails that work, every time,
    // and nothing else.
    struct Case {
        std::string library;
        std::function<void(const EngineClient&, const fs::path& image, const fs::path& tone)> needing;
    };
    const std::vector<Case> cases = {
        {"libZXing.so.2",
         [](const EngineClient& client, const fs::path& image, const fs::path&) {
             client.runTool(ToolKind::readQRCode, {FileUrl(image)}, ToolOptions{}, std::nullopt, nullptr, nullptr);
         }},
        {"libavformat.so.59",
         [](const EngineClient& client, const fs::path&, const fs::path& tone) {
             client.convert(FileUrl(tone), FileFormat::mp3, ConversionSettings::standard(), std::nullopt, nullptr,
                            nullptr);
         }},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.library);
        test::TempDir folder;
        const fs::path image = makeSmallPng(folder, "code.png");
        const fs::path tone = makeTone(folder);
        fs::create_directory(folder / "lib");
        std::ofstream(folder / "lib" / one.library).put('\0');
        const test::ScopedEnvironment libraries("LD_LIBRARY_PATH", (folder / "lib").native());
        EngineWorkers workers(EngineWorkers::standardSettings());
        const EngineClient client(kHelpers, workers);
        for (int time = 0; time < 2; ++time) {
            const ConversionFailure failure = failureOf([&] { one.needing(client, image, tone); });
            EXPECT_EQ(failure.errorDescription(),
                      "A part of Tamarindle this work needs is missing or damaged: " + one.library + ".");
            EXPECT_EQ(failure.recoverySuggestion(), "Reinstall Tamarindle.");
        }
        const ToolResult converted = client.convert(FileUrl(image), FileFormat::jpg, ConversionSettings::standard(),
                                                    std::nullopt, nullptr, nullptr);
        EXPECT_EQ(converted.outputs, std::vector{FileUrl(folder / "code.jpg")});
    }
}
#endif

}  // namespace
}  // namespace tamarindle
