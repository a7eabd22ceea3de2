/*
 * Checks that a job list written to a JSON file comes back unchanged, and that damage, failed
 * writes and sudden kills do not lose what the file held. Most tests build a Fixture, which ties a
 * history to a temporary folder, a recording log and a fixed clock; they then put jobs or
 * hand-written JSON in, save, and compare the file's text or the reloaded jobs. Saving and reading
 * back depend on a flush in between, which Fixture::save supplies. Expected files come either from
 * literals or from fullDump, a second, simple encoder that the history's output must match byte
 * for byte. The last test runs a separate program and kills it in the middle of its saves.
 */
#include "app/jobs/JobHistory.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/jobs/JobRecord.h"
#include "tests/BuildPaths.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

// POSIX leaves this declaration to the program. The kill test passes it to posix_spawn so that the
// child inherits this process's environment.
extern char** environ;

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using State = Job::State;

// 2024-03-15T10:15:00Z, and the same in the history's own reckoning.
const Job::TimePoint kCreated{std::chrono::seconds(1710497700)};
// The file counts seconds from 978307200 in Unix time, so 1710497700 - 978307200 = 732190500. The
// jq test adds the same offset back.
constexpr double kCreatedSeconds = 732190500;
const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1710500000)};
// The stamp is kNow as UTC: 2300 seconds after kCreated, so 10:15:00 plus 38 minutes 20 seconds
// gives 105320. Change kNow and this name must change with it.
constexpr const char* kCopyName = "History.json.unreadable-20240315T105320Z";

// Despite the name, a queued or running state is accepted too, and such a job gets no end time.
// The injected clock pins the creation time, so a finished job ends at 732190500 + 3 = 732190503
// in the file.
std::shared_ptr<Job> finishedJob(WheelAction action, std::vector<FileUrl> sources, State state = State::succeeded) {
    auto job = Job::create({.action = action, .sources = std::move(sources)}, [] { return kCreated; });
    job->setState(state);
    if (state != State::queued && state != State::running) job->setFinishedAt(kCreated + std::chrono::seconds(3));
    return job;
}

std::shared_ptr<Job> convertJob(const char* source, State state = State::succeeded) {
    return finishedJob(WheelAction::convert(FileFormat::jpg), {FileUrl(source)}, state);
}

// A record as the file holds it, with members replaced or (null) removed.
Json record(const Json& changes = Json::object()) {
    // The defaults leave out finishedAt, options, settings, qr, download and destinationFolder, so
    // this is also the test for a sparse record. The id is the same on every call unless a change
    // replaces it; tests that need distinct records must pass their own.
    Json object = {{"id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
                   {"action", "convert.jpg"},
                   {"sources", {"/in/a.png"}},
                   {"outputs", {"/in/a.jpg"}},
                   {"notices", Json::array()},
                   {"failures", Json::array()},
                   {"state", "succeeded"},
                   {"createdAt", kCreatedSeconds}};
    // A change replaces the whole member and merges nothing into it. Because null erases, a record
    // with an explicit null cannot be made here; the restore test sets those members by hand
    // afterwards.
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null())
            object.erase(key);
        else
            object[key] = value;
    }
    return object;
}

// The file as one dump of the whole list writes it: what every save must
// write, however few records it encodes again.
std::string fullDump(const JobList& jobs) {
    // Mirrors the two lossy rules of a save. Options that cannot be encoded are dropped from this
    // local copy of the record and the rest is kept, and the replace handler turns bytes that are
    // not UTF-8 into U+FFFD, where a strict dump would throw.
    Json list = Json::array();
    for (const auto& job : jobs) {
        JobRecord record = job->record();
        try {
            list.push_back(record.toJson());
        } catch (const JsonEncodingError&) {
            record.options.reset();
            list.push_back(record.toJson());
        }
    }
    return Json{{"version", 1}, {"records", std::move(list)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json records(std::size_t count) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(record({{"id", Uuid::random().text()}}));
    return list;
}

// Member order matters: the history is built from the folder and the log, so both must be declared
// before it, and they are then also destroyed after it.
struct Fixture {
    test::TempDir folder;
    test::RecordingLog log;
    JobHistory history{folder / "data" / "com.tamarindle.Tamarindle", log, [] { return kNow; }};

    fs::path file() { return history.url(); }
    // Saves and waits for the file.
    void save(const JobList& jobs) {
        history.save(jobs);
        history.flush();
    }
    // Where a copy set aside by load lands under the fixed clock: next to the history file.
    fs::path copy() { return file().parent_path() / kCopyName; }
    void write(const std::string& content) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << content;
    }
    // Parses strictly, so a file that is not JSON throws and fails the calling test.
    Json saved() { return Json::parse(test::readFile(file())); }
};

// Pins the file format itself: member names, the version and the compact layout. A change that
// breaks this literal also changes what existing files look like to the reader.
TEST(JobHistory, SavesCompactVersionOneRecordsAndRestoresThem) {
    Fixture f;
    EXPECT_EQ(f.file(), f.folder / "data" / "com.tamarindle.Tamarindle" / "History.json");
    EXPECT_TRUE(fs::is_directory(f.file().parent_path()));
    // No file yet: nothing, and nothing kept aside.
    EXPECT_TRUE(f.history.load().empty());
    // An empty list still writes a file, with an empty records array.
    f.save({});
    EXPECT_EQ(test::readFile(f.file()), R"({"version":1,"records":[]})");

    auto job = convertJob("/in/a.png");
    job->setOutputs({FileUrl("/out/a.jpg")});
    job->setNotices({"Kept 8-bit colour."});
    job->setFailures({{*Uuid::parse("0C4F5E3A-63A1-4F0B-8B7E-6A54C2D6B1F0"), "b.png", "It broke.", "details"}});
    f.save({job});
    // Compared as parsed values, so member order and 732190500.0 against 732190500 make no
    // difference here; the text comparison further down covers the layout. Options and settings
    // are encoded by their own types, so new fields there need no edit of this literal.
    const Json expected = Json::parse(R"({"version": 1, "records": [{
        "id": ")" + job->id().text() + R"(", "action": "convert.jpg",
        "sources": ["/in/a.png"], "outputs": ["/out/a.jpg"], "notices": ["Kept 8-bit colour."],
        "failures": [{"id": "0C4F5E3A-63A1-4F0B-8B7E-6A54C2D6B1F0", "source": "b.png", "message": "It broke.",
                      "details": "details"}],
        "state": "succeeded", "createdAt": 732190500.0, "finishedAt": 732190503.0,
        "options": )" + ToolOptions{}.toJson().dump() + R"(,
        "settings": )" + ConversionSettings::standard().toJson().dump() + R"(,
        "qr": []}]})");
    EXPECT_EQ(f.saved(), expected);
    // Compact: exactly as the parsed text is written without indentation.
    EXPECT_EQ(test::readFile(f.file()), f.saved().dump());

    const auto restored = f.history.load();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0]->record().toJson(), job->record().toJson());
    EXPECT_FALSE(f.history.keptCopy());
    EXPECT_TRUE(f.log.lines.empty());
}

TEST(JobHistory, EveryRecordedFieldComesBack) {
    Fixture f;
    const DownloadRequest download{{"https://www.youtube.com/watch?v=abc", "YouTube"}, DownloadFormat::mp3,
                                   FileUrl("/home/ann/Music")};
    // No clock is passed, so unlike the other jobs these two do not start at kCreated, and their
    // times are compared with a tolerance.
    auto downloadJob = Job::create({.action = WheelAction::convert(FileFormat::mp3), .download = download});
    downloadJob->setState(State::failed);
    ToolOptions options;
    options.speed = 2.5;
    options.times = {1.25, 7};
    options.cover = FileUrl("/in/cover art.png");
    // An optional left empty must come back empty, not filled with its default.
    options.collageColumns.reset();
    ConversionSettings settings = ConversionSettings::defaults(FileFormat::mov);
    settings.audioTrack = 2;
    auto toolJob = Job::create({.action = WheelAction::tool(ToolKind::readQRCode),
                                .sources = {FileUrl("/in/a.png"), FileUrl("/in/b.pdf")},
                                .options = options,
                                .settings = settings,
                                .destinationFolder = FileUrl("/out/folder")});
    toolJob->setState(State::succeeded);
    toolJob->setFinishedAt(toolJob->createdAt() + std::chrono::milliseconds(1500));
    toolJob->setQr({QRResult("b.pdf", 2, "https://example.com"), QRResult("a.png", std::nullopt, "hello")});
    f.save({downloadJob, toolJob});

    const auto restored = f.history.load();
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0]->download()->toJson(), download.toJson());
    EXPECT_EQ(restored[0]->state(), State::failed);
    const Job& job = *restored[1];
    EXPECT_EQ(job.id(), toolJob->id());
    EXPECT_EQ(job.action(), WheelAction::tool(ToolKind::readQRCode));
    EXPECT_EQ(job.sources(), toolJob->sources());
    EXPECT_EQ(job.options(), options);
    EXPECT_EQ(job.settings(), settings);
    EXPECT_EQ(job.destinationFolder(), FileUrl("/out/folder"));
    EXPECT_EQ(job.qr(), toolJob->qr());
    // Dates keep far better than a millisecond.
    EXPECT_LT(std::chrono::abs(job.createdAt() - toolJob->createdAt()), std::chrono::microseconds(1));
    // Times are stored as seconds in a double. Around 732190500 neighbouring doubles lie 2^-23
    // seconds apart, about 0.12 microseconds, so exact equality could fail while one microsecond
    // leaves ample room.
    EXPECT_LT(std::chrono::abs(*job.finishedAt() - *toolJob->finishedAt()), std::chrono::microseconds(1));
    EXPECT_EQ(job.progress(), 1);
    EXPECT_EQ(job.statusText(), "2 QR codes found");
}

// Covers records that load without complaint although something in them is missing or outdated.
// Unfinished states come back as cancelled, an unknown tool or action falls back to compress, and
// absent members take defaults.
TEST(JobHistory, RestoredJobsAreFinishedAndFillInWhatTheRecordLacks) {
    Fixture f;
    // A file that really exists, for the last case: its job must have no selection either, which
    // shows that the missing file is not the reason in the other cases.
    const auto source = f.folder.write("in/photo.png", "png");
    struct Case {
        Json changes;
        State state;
        WheelAction action;
    };
    const auto compress = WheelAction::tool(ToolKind::compress);
    // The checks after the loop address cases by position (0 is running, 3 the unknown tool, 6 the
    // MOV conversion, 7 the existing source), so add new cases at the end or adjust those indices.
    const Case cases[] = {
        {{{"state", "running"}}, State::cancelled, WheelAction::convert(FileFormat::jpg)},
        {{{"state", "queued"}}, State::cancelled, WheelAction::convert(FileFormat::jpg)},
        {{{"state", "failed"}}, State::failed, WheelAction::convert(FileFormat::jpg)},
        {{{"action", "tool.sharpen"}}, State::succeeded, compress},
        {{{"action", "resize.png"}}, State::succeeded, compress},
        {{{"action", "convert.gzip"}}, State::succeeded, WheelAction::convert(FileFormat::gzip)},
        // No options, settings, QR codes or output folder.
        {{{"action", "convert.mov"}}, State::succeeded, WheelAction::convert(FileFormat::mov)},
        {{{"sources", {source.string()}}, {"finishedAt", nullptr}}, State::succeeded,
         WheelAction::convert(FileFormat::jpg)},
    };
    Json list = Json::array();
    for (const auto& c : cases) list.push_back(record(c.changes));
    // Optional members written as null read as absent.
    list.push_back(record());
    for (const char* key : {"finishedAt", "download", "options", "settings", "qr", "destinationFolder"})
        list.back()[key] = nullptr;
    f.write(Json{{"version", 1}, {"records", list}, {"unknown", true}}.dump());

    const auto jobs = f.history.load();
    // Asserted, not just expected, because the loop below indexes jobs by case number. The extra
    // one is the record with explicit nulls.
    ASSERT_EQ(jobs.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Job& job = *jobs[i];
        EXPECT_EQ(job.state(), cases[i].state) << cases[i].changes;
        EXPECT_EQ(job.action(), cases[i].action) << cases[i].changes;
        EXPECT_EQ(job.progress(), 1);
        EXPECT_TRUE(job.detail().isEmpty());
        // The record spells its id in lower case; parsing makes it equal to the upper-case form.
        EXPECT_EQ(job.id(), *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    }
    EXPECT_EQ(jobs[0]->statusText(), "Cancelled");
    EXPECT_EQ(jobs[3]->title(), WheelAction::toolTitle(ToolKind::compress));
    // Without settings: the standard ones, even for a MOV conversion.
    EXPECT_EQ(jobs[6]->settings(), ConversionSettings::standard());
    EXPECT_EQ(jobs[6]->options(), ToolOptions{});
    EXPECT_TRUE(jobs[6]->qr().empty());
    EXPECT_FALSE(jobs[6]->destinationFolder());
    EXPECT_FALSE(jobs[7]->finishedAt());
    // A source that is gone keeps its path; no restored job, which never
    // runs again, stamps its sources.
    EXPECT_EQ(jobs[0]->sources(), std::vector<FileUrl>{FileUrl("/in/a.png")});
    EXPECT_FALSE(jobs[0]->selection());
    EXPECT_FALSE(jobs[7]->selection());
    EXPECT_FALSE(f.history.keptCopy());
}

// Separates two reasons for restoring less than the file holds. Records over the limit of 100 are
// dropped without a copy, while a file or record that cannot be understood makes load set the
// whole file aside first.
TEST(JobHistory, WhatIsNotRestoredIsKeptAsideBeforeTheNextSave) {
    struct Case {
        const char* name;
        std::string content;
        std::size_t restored;
        bool kept;
    };
    // The flawed record sits in the middle, so the one after it must survive as well: two of three
    // are restored.
    Json missingCreatedAt = Json::array({record({{"id", Uuid::random().text()}}), record({{"createdAt", nullptr}}),
                                         record({{"id", Uuid::random().text()}})});
    // Five records, each with one different flaw, followed by a good one, so exactly one is
    // restored. The 1e300 is a valid JSON number but far outside what a time point can hold.
    Json badRecords = Json::array({record({{"state", "paused"}}), record({{"id", "not-a-uuid"}}),
                                   record({{"sources", {"relative/a.png"}}}), record({{"options", {{"strong", 1}}}}),
                                   record({{"createdAt", 1e300}}), record()});
    const Case cases[] = {
        {"bare array", records(2).dump(), 2, false},
        {"150 records", Json{{"version", 1}, {"records", records(150)}}.dump(), 100, false},
        {"version 2", Json{{"version", 2}, {"records", records(3)}}.dump(), 0, true},
        {"no version", Json{{"records", records(3)}}.dump(), 0, true},
        {"records not a list", R"({"version": 1, "records": {}})", 0, true},
        {"not JSON", "{\"version\": 1, \"records\": [", 0, true},
        {"a number", "1", 0, true},
        {"one of three without createdAt", Json{{"version", 1}, {"records", missingCreatedAt}}.dump(), 2, true},
        {"bad records", Json{{"version", 1}, {"records", badRecords}}.dump(), 1, true},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so a copy left by one case cannot satisfy the check of the
        // next.
        Fixture f;
        f.write(c.content);
        const auto jobs = f.history.load();
        EXPECT_EQ(jobs.size(), c.restored) << c.name;
        EXPECT_EQ(fs::exists(f.copy()), c.kept) << c.name;
        EXPECT_EQ(f.history.keptCopy().has_value(), c.kept) << c.name;
        if (c.kept) {
            // Compared before the save, which shows that load makes the copy and leaves the
            // original in place.
            EXPECT_EQ(test::runShell("cmp -s '" + f.file().string() + "' '" + f.copy().string() + "'"), 0) << c.name;
        }

        // Replaces the file with only the restored jobs. From here on the copy is the one place
        // that still holds the full original content.
        f.save(jobs);
        const Json saved = f.saved();
        EXPECT_EQ(saved["version"], 1) << c.name;
        EXPECT_EQ(saved["records"].size(), c.restored) << c.name;
        // The copy is made once and never replaced.
        if (c.kept) {
            EXPECT_EQ(test::readFile(f.copy()), c.content) << c.name;
        }
        EXPECT_EQ(fs::exists(f.copy().string() + "-2"), false) << c.name;
    }
}

// Guards the reuse of records encoded by earlier saves: after every step the file must equal a
// fresh encoding of the whole list, so a stale record shows up as a difference in the text.
TEST(JobHistory, EverySaveWritesWhatOneDumpOfTheWholeListWould) {
    Fixture f;
    auto large = convertJob("/in/a.png");
    // The names cover three encodings: plain text, a byte that is not UTF-8 and quotes that JSON
    // must escape.
    large->setOutputs({FileUrl("/out/a.jpg"), FileUrl("/out/caf\xe9.jpg"), FileUrl("/out/b \"quoted\".jpg")});
    auto codes = finishedJob(WheelAction::tool(ToolKind::readQRCode), {FileUrl("/in/code.png")});
    codes->setQr({QRResult("code.png", std::nullopt, "bytes \xff\xfe")});
    ToolOptions options;
    // JSON has no NaN, so this job takes the path that drops its options, both in the history and
    // in fullDump.
    options.speed = std::nan("");
    auto broken = Job::create({.action = WheelAction::tool(ToolKind::changeVideoSpeed),
                               .sources = {FileUrl("/in/clip.mp4")},
                               .options = options});
    broken->setState(State::failed);
    auto running = convertJob("/in/b.png", State::running);
    auto queued = convertJob("/in/c.png", State::queued);
    const auto download = Job::create(
        {.action = WheelAction::convert(FileFormat::mp3),
         .download = DownloadRequest{{"https://example.com/caf\xe9", "Site"}, DownloadFormat::mp3, FileUrl("/music")}});
    JobList jobs{queued, running, broken, codes, large};
    const auto later = kCreated + std::chrono::seconds(60);

    // The steps build on each other: each one runs on the jobs and the list the previous ones
    // left, so moving one changes what later ones test. The lambdas capture by reference and must
    // run while these locals live. The names appear in the failure message.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"first save", [] {}},
        {"progress and detail",
         [&] {
             running->setProgress(0.5);
             running->setDetail("Converting…");
         }},
        {"an output appended", [&] { running->appendOutputs({FileUrl("/out/b.jpg")}); }},
        {"notices and failures while running",
         [&] {
             running->setNotices({"Kept 8-bit colour."});
             running->setFailures({{Uuid::random(), "b.png", "No.", {}}});
         }},
        {"the queued job starts", [&] { queued->setState(State::running); }},
        {"the running job ends",
         [&] {
             running->setState(State::succeeded);
             running->setFinishedAt(later);
             running->setProgress(1);
         }},
        {"a finished job gains notices", [&] { large->setNotices({"Lost the colour profile."}); }},
        {"a finished job's end moves", [&] { large->setFinishedAt(later); }},
        {"a finished job gains an output", [&] { large->appendOutputs({FileUrl("/out/c.jpg")}); }},
        {"a finished job's outputs replaced", [&] { large->setOutputs({FileUrl("/out/only.jpg")}); }},
        {"new QR codes", [&] { codes->setQr({QRResult("code.png", 1, "hello")}); }},
        {"the job without options fails again",
         [&] { broken->setFailures({{Uuid::random(), "clip.mp4", "No.", "why"}}); }},
        {"the list reversed", [&] { std::reverse(jobs.begin(), jobs.end()); }},
        {"a job removed", [&] { std::erase(jobs, codes); }},
        {"a removed job changed and back",
         [&] {
             // The step before took this job out of the list, so one save has passed without it.
             // It changes while absent and returns at index 1; the record written for it earlier
             // is out of date by then.
             codes->setState(State::cancelled);
             jobs.insert(jobs.begin() + 1, codes);
         }},
        {"a download added", [&] { jobs.insert(jobs.begin(), download); }},
        {"the download ends",
         [&] {
             download->setState(State::failed);
             download->setFinishedAt(later);
         }},
        {"a job listed twice", [&] { jobs.push_back(large); }},
        {"no jobs", [&] { jobs.clear(); }},
        {"all back, none changed", [&] { jobs = {download, queued, running, broken, codes, large}; }},
    };
    for (const auto& [name, step] : steps) {
        step();
        f.save(jobs);
        EXPECT_EQ(test::readFile(f.file()), fullDump(jobs)) << name;
    }
    // The last step listed six jobs, and all six load, including the one whose options were
    // dropped.
    EXPECT_EQ(f.history.load().size(), 6u);
    EXPECT_TRUE(f.log.withFormat("Could not save history: %{private}s").empty());
}

// Two jobs of one id, and a job made where another was, never take each
// other's records.
TEST(JobHistory, EveryJobIsWrittenWithItsOwnRecord) {
    // The twins are two records with the default id, told apart only by their outputs.
    Fixture f;
    f.write(Json{{"version", 1},
                 {"records", {record({{"outputs", {"/out/first.jpg"}}}), record({{"outputs", {"/out/second.jpg"}}})}}}
                .dump());
    const auto twins = f.history.load();
    ASSERT_EQ(twins.size(), 2u);
    ASSERT_EQ(twins[0]->id(), twins[1]->id());
    // Saving the first twin alone gives its record a chance to be remembered. If records were
    // found again by id, the second save would write first.jpg twice.
    f.save({twins[0]});
    f.save(twins);
    EXPECT_EQ(test::readFile(f.file()), fullDump(twins));

    // Storage for two jobs in turn, so that the second has the address of the first. The deleter
    // runs only the destructor, because this memory is on the stack and must not be freed. The
    // first job's last reference has to be gone before the place is used again.
    alignas(Job) std::byte place[sizeof(Job)];
    const auto madeAt = [&](const char* source) {
        auto job = std::shared_ptr<Job>(
            new (place) Job(Uuid::random(), kCreated, {.action = WheelAction::convert(FileFormat::jpg),
                                                       .sources = {FileUrl(source)}}),
            [](Job* job) { job->~Job(); });
        job->setState(State::succeeded);
        return job;
    };
    auto gone = madeAt("/in/gone.png");
    f.save({gone});
    const auto revision = gone->revision();
    gone.reset();
    const auto successor = madeAt("/in/successor.png");
    // With address and revision both equal, neither can tell the new job from the old one. If the
    // revisions differed, the check below would pass without testing that.
    ASSERT_EQ(successor->revision(), revision);
    f.save({successor});
    EXPECT_EQ(test::readFile(f.file()), fullDump({successor}));
}

// Changes carried by a failed save must not count as written.
TEST(JobHistory, ASaveAfterOneThatFailedWritesEveryRecord) {
    Fixture f;
    auto finished = convertJob("/in/a.png");
    auto running = convertJob("/in/b.png", State::running);
    const JobList jobs{running, finished};
    f.save(jobs);
    fs::remove(f.file());
    // A directory at the file's path can neither be opened for writing nor be replaced by renaming
    // a file over it, so the next save fails.
    fs::create_directories(f.file() / "inside");
    running->appendOutputs({FileUrl("/out/b.jpg")});
    finished->setNotices({"Kept 8-bit colour."});
    f.save(jobs);
    EXPECT_EQ(f.log.withFormat("Could not save history: %{private}s").size(), 1u);

    fs::remove_all(f.file());
    // Nothing has changed since the failed save. The output and the notice added before it must
    // still reach the file now.
    f.save(jobs);
    EXPECT_EQ(test::readFile(f.file()), fullDump(jobs));
}

// Load finds something at the path that it cannot read, which is different from finding no file:
// the following save has to leave it alone and log the failure.
TEST(JobHistory, AFileThatCannotBeReadIsNeverReplaced) {
    Fixture f;
    fs::create_directories(f.file() / "inside");
    EXPECT_TRUE(f.history.load().empty());
    f.save({convertJob("/in/a.png")});
    EXPECT_TRUE(fs::is_directory(f.file() / "inside"));
    ASSERT_EQ(f.log.withFormat("Could not save history: %{private}s").size(), 1u);
    // The reason is a private argument, so the rendered line shows the placeholder instead of the
    // path or error text.
    EXPECT_EQ(f.log.withFormat("Could not save history: %{private}s")[0].text, "Could not save history: <private>");
}

TEST(JobHistory, NamesThatAreNotUtf8ComeBackByteExact) {
    Fixture f;
    auto job = convertJob("/in/caf\xe9 \"1\".png");
    job->setOutputs({FileUrl("/out/caf\xe9.jpg"), FileUrl("/out/plain.jpg")});
    job->setQr({QRResult("a.png", std::nullopt, "bytes \xff\xfe")});
    f.save({job});
    const Json saved = f.saved();
    // A path that is not UTF-8 is stored as a file URL with its bytes percent-encoded: \xe9
    // becomes %E9, the space %20 and each quote %22. A path that is valid text stays plain, as the
    // second output shows.
    EXPECT_EQ(saved["records"][0]["sources"][0], "file:///in/caf%E9%20%221%22.png");
    EXPECT_EQ(saved["records"][0]["outputs"][1], "/out/plain.jpg");
    // QR text has no such escape, so its bytes are lost: two invalid bytes become two replacement
    // characters.
    EXPECT_EQ(saved["records"][0]["qr"][0]["text"], "bytes \uFFFD\uFFFD");

    const auto restored = f.history.load();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0]->sources()[0].native(), "/in/caf\xe9 \"1\".png");
    EXPECT_EQ(restored[0]->outputs(), job->outputs());
}

// Only the options are given up; the settings of the same record and the other job's options stay.
// On load the missing options read as defaults.
TEST(JobHistory, AJobWhoseOptionsDoNotEncodeIsSavedWithoutThem) {
    Fixture f;
    ToolOptions options;
    options.speed = std::nan("");
    auto broken = Job::create({.action = WheelAction::tool(ToolKind::changeVideoSpeed),
                               .sources = {FileUrl("/in/clip.mp4")},
                               .options = options});
    auto fine = convertJob("/in/a.png");
    f.save({broken, fine});
    // Encoded again, and not logged again.
    broken->setState(State::cancelled);
    f.save({broken, fine});
    const Json saved = f.saved();
    ASSERT_EQ(saved["records"].size(), 2u);
    EXPECT_FALSE(saved["records"][0].contains("options"));
    EXPECT_TRUE(saved["records"][0].contains("settings"));
    EXPECT_TRUE(saved["records"][1].contains("options"));
    const auto lines = f.log.withFormat("Could not save the options of job %{public}s: %{public}s");
    // Two saves, one line: the warning is given once for the job, not for every save that meets
    // it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].arguments[0], broken->id().text());

    const auto restored = f.history.load();
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0]->options(), ToolOptions{});
    EXPECT_EQ(restored[0]->state(), State::cancelled);
}

// Under a decimal-comma locale, number formatting that follows the locale would write 732190502,5,
// which no JSON reader takes as one number.
TEST(JobHistory, OtherToolsReadTheFileUnderADecimalCommaLocale) {
    ASSERT_TRUE(test::haveProgram("jq"));
    Fixture f;
    {
        test::DecimalCommaLocale german;
        // If the locale could not be set, the save would run with a decimal point and prove
        // nothing, so the test stops here.
        ASSERT_TRUE(german.active());
        auto job = convertJob("/in/a.png");
        // Replaces the usual three seconds with 2.5 so that the stored number has a fraction:
        // 732190500 + 2.5 = 732190502.5.
        job->setFinishedAt(kCreated + std::chrono::milliseconds(2500));
        f.save({job, convertJob("/in/b.png")});
    }
    const std::string file = "'" + f.file().string() + "'";
    const std::string output = (f.folder / "jq.txt").string();
    EXPECT_EQ(test::runShell("LC_ALL=de_DE.UTF-8 jq -e '.version == 1' " + file + " >/dev/null"), 0);
    ASSERT_EQ(test::runShell("LC_ALL=de_DE.UTF-8 jq -r '(.records[0].createdAt + 978307200 | todate), "
                             ".records[0].finishedAt' " +
                             file + " > '" + output + "'"),
              0);
    EXPECT_EQ(test::readFile(output), "2024-03-15T10:15:00Z\n732190502.5\n");
}

// The list runs from newest to oldest. One running, 101 finished and one queued job make 103; the
// limit of 100 counts finished jobs only, so one goes and 102 remain.
TEST(JobHistory, TrimDropsTheOldestFinishedJobsAndNeverAnActiveOne) {
    JobList jobs;
    for (int i = 0; i < 101; ++i) jobs.push_back(convertJob("/in/a.png"));
    const auto running = convertJob("/in/b.png", State::running);
    const auto queued = convertJob("/in/c.png", State::queued);
    jobs.insert(jobs.begin(), running);
    jobs.push_back(queued);
    // Index 0 is the running job and 1 to 101 are the finished ones, so 101 is the last and oldest
    // of them.
    const auto oldestFinished = jobs[101];
    JobList trimmed = jobs;
    EXPECT_TRUE(JobHistory::trim(trimmed));
    ASSERT_EQ(trimmed.size(), 102u);
    EXPECT_EQ(std::count(trimmed.begin(), trimmed.end(), oldestFinished), 0);
    EXPECT_EQ(trimmed.front(), running);
    EXPECT_EQ(trimmed.back(), queued);
    // The result says whether anything was dropped; a list already within the limit is left as it
    // is.
    EXPECT_FALSE(JobHistory::trim(trimmed));
    EXPECT_EQ(trimmed.size(), 102u);

    Fixture f;
    f.save(trimmed);
    EXPECT_EQ(f.saved()["records"].size(), 102u);
    // Saving writes all 102, but loading turns active jobs into cancelled ones, so they no longer
    // have an exemption and the total is cut to 100.
    EXPECT_EQ(f.history.load().size(), 100u);
}

TEST(JobHistory, StandardFolderIsNamedAfterTheProgramUnderTheDataHome) {
    test::TempDir folder;
    test::ScopedEnvironment data("XDG_DATA_HOME", folder.path().string());
    // This test program has no Info.json: the display name's default.
    EXPECT_EQ(JobHistory::standardFolder(), folder / "Tamarindle");
}

// A child that saves over and over is killed at 50 different moments; the
// file it leaves always holds one whole list.
TEST(JobHistory, SavingKilledAtAnyMomentLeavesAWholeList) {
    test::TempDir folder;
    const auto file = folder / "History.json";
    // A fixed seed repeats the same series of delays, from 0 to 15 milliseconds. The exact point
    // of each kill still depends on scheduling.
    std::mt19937 random(27);
    std::uniform_int_distribution<int> delay(0, 15000);
    for (int round = 0; round < 50; ++round) {
        const std::string folderArgument = folder.path().string();
        // The argument list must end in a null pointer. posix_spawn asks for non-const strings but
        // does not write to them, which is what makes the casts acceptable.
        char* argv[] = {const_cast<char*>(HISTORY_SAVE_LOOP), const_cast<char*>(folderArgument.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, HISTORY_SAVE_LOOP, nullptr, nullptr, argv, environ), 0);
        // Let the first save land, then kill at some moment of the loop.
        for (int wait = 0; wait < 5000 && !fs::exists(file); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The wait above lasts at most about five seconds. Once a round has left a file in the
        // shared folder it ends at once, so later kills can also fall while the child is still
        // starting, with the file of an earlier round in place.
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Reaps the child and makes sure it is gone, so nothing writes to the file while it is
        // being read.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving loop ended by itself";

        // Parsing without exceptions gives a discarded value on bad input, so the assertion can
        // name the round.
        const Json saved = Json::parse(test::readFile(file), nullptr, false);
        ASSERT_FALSE(saved.is_discarded()) << "not JSON after round " << round;
        ASSERT_EQ(saved["version"], 1) << "round " << round;
        const auto count = saved["records"].size();
        // Only these list lengths are accepted as whole; any other count would mean that part of a
        // list was written.
        ASSERT_TRUE(count == 1 || count == 5 || count == 40) << count << " records in round " << round;
        for (const Json& item : saved["records"]) JobRecord::fromJson(item);
    }
    test::RecordingLog log;
    // Reopens the folder after all the kills: whatever they left behind must not make load set a
    // copy aside or log anything.
    JobHistory history(folder.path(), log);
    EXPECT_FALSE(history.load().empty());
    EXPECT_FALSE(history.keptCopy());
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace tamarindle
