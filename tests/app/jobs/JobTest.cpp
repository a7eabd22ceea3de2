/*
 * Drives a job through its setters by hand and checks what it derives from them: status text,
 * title, subtitle, existing outputs, signals and revision. No engine runs here, so a state change
 * is whatever the test assigns. A selection that cannot be made is kept in the job as a value
 * rather than thrown, which is why tests look into it with std::get_if. The last two tests fix
 * what observers may rely on: which assignments signal, and that the revision has already moved
 * when they do.
 */
#include "app/jobs/Job.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/jobs/JobRecord.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using State = Job::State;

// The default source need not exist. A missing file only turns the selection into a failure, and
// the job is still created, so tests of texts and signals can use made-up paths.
std::shared_ptr<Job> makeJob(WheelAction action, const std::vector<std::string>& sources = {"/in/a.png"}) {
    Job::Request request{.action = action};
    for (const auto& source : sources) request.sources.emplace_back(source);
    return Job::create(std::move(request));
}

// Draws a new random id on each call, so two calls with the same message give different ids. A
// test that needs the same failure twice must keep one value and reuse it.
Job::Failure failure(const char* message) { return {Uuid::random(), "a.png", message, std::nullopt}; }

TEST(Job, StartsQueuedWithItsOwnTokenAndTheClocksTime) {
    test::TempDir folder;
    // Real files are needed here, because the selection accepts only regular files that exist.
    const auto a = folder.write("a.png", "a");
    const auto b = folder.write("b.png", "b");
    const Job::TimePoint now{std::chrono::seconds(1'700'000'000)};
    // The clock is passed in, so the creation time can be compared exactly instead of within a
    // tolerance.
    const auto job = Job::create(
        {.action = WheelAction::tool(ToolKind::createPDF), .sources = {FileUrl(a), FileUrl(b)}}, [&] { return now; });
    EXPECT_EQ(job->createdAt(), now);
    EXPECT_EQ(job->state(), State::queued);
    EXPECT_EQ(job->progress(), 0);
    EXPECT_TRUE(job->detail().isEmpty());
    EXPECT_FALSE(job->finishedAt());
    EXPECT_TRUE(job->isActive());
    EXPECT_FALSE(job->cancellation()->isCancelled());
    // The selection is a variant behind a pointer. get_if yields null when it holds the failure
    // instead, so the assertion has to stop the test before the dereference.
    const auto* selection = std::get_if<DragSelection>(job->selection().get());
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->urls(), (std::vector<fs::path>{a, b}));

    const auto other = makeJob(WheelAction::tool(ToolKind::createPDF));
    EXPECT_NE(other->id(), job->id());
    // A token shared between jobs would let the cancelling of one stop the other.
    EXPECT_NE(other->cancellation(), job->cancellation());
}

TEST(Job, KeepsTheFailureOfASelectionThatCannotBeMade) {
    test::TempDir folder;
    // This file exists, so the case that lists it twice can fail only because of the duplicate.
    const auto a = folder.write("a.png", "a").string();
    struct Case {
        std::vector<std::string> sources;
        const char* message;
    };
    const Case cases[] = {
        {{}, "Choose a nonempty selection of distinct files."},
        {{a, a}, "Choose a nonempty selection of distinct files."},
        {{folder.path().string()}, "Only regular files are supported."},
        {{(folder / "gone.png").string()}, ""},  // the file system's error, whatever its words
    };
    for (const auto& c : cases) {
        const auto job = makeJob(WheelAction::convert(FileFormat::jpg), c.sources);
        const auto* error = std::get_if<ConversionFailure>(job->selection().get());
        ASSERT_NE(error, nullptr) << c.message;
        // An empty message in the table means that only the kind of error is checked, since the
        // wording depends on the platform.
        if (*c.message) {
            EXPECT_EQ(error->message(), c.message);
        }
        // A bad selection does not fail the job by itself; the job still starts out queued.
        EXPECT_EQ(job->state(), State::queued);
    }
}

TEST(Job, StateNames) {
    // Each state must survive the trip to its name and back. Two states sharing a name would break
    // this for one of them.
    for (const auto state : {State::queued, State::running, State::succeeded, State::failed, State::cancelled})
        EXPECT_EQ(Job::stateFromRawValue(Job::rawValue(state)), state);
    EXPECT_EQ(Job::rawValue(State::succeeded), "succeeded");
    // Matching is exact: a capital letter, an unknown word and the empty text all give nullopt
    // rather than a default state.
    for (const char* text : {"Queued", "done", ""}) EXPECT_EQ(Job::stateFromRawValue(text), std::nullopt) << text;
}

TEST(Job, StatusText) {
    const auto convert = WheelAction::convert(FileFormat::jpg);
    const auto readQR = WheelAction::tool(ToolKind::readQRCode);
    struct Case {
        WheelAction action;
        State state;
        int outputs;
        QStringList notices;
        std::vector<const char*> failures;
        int codes;
        QString detail;
        const char* expected;
    };
    // The rows pin an order of precedence. While running, a detail replaces the general text. Once
    // succeeded, reading QR codes reports its code count whatever else is set; otherwise failures
    // win, then the first notice if nothing was saved, then the outputs. So one output with a
    // notice still reads "Saved out 1.jpg", while no output with two notices reads "First notice."
    const Case cases[] = {
        {convert, State::queued, 0, {}, {}, 0, {}, "Waiting…"},
        {convert, State::running, 0, {}, {}, 0, {}, "Working…"},
        {convert, State::running, 0, {}, {}, 0, "Reaching the site…", "Reaching the site…"},
        {convert, State::succeeded, 0, {}, {}, 0, {}, "0 files saved"},
        {convert, State::succeeded, 0, {"First notice.", "Second."}, {}, 0, {}, "First notice."},
        {convert, State::succeeded, 1, {"A notice."}, {}, 0, {}, "Saved out 1.jpg"},
        {convert, State::succeeded, 3, {}, {}, 0, {}, "3 files saved"},
        {convert, State::succeeded, 2, {}, {"No."}, 0, {}, "2 saved, 1 failed"},
        // Failures come before notices.
        {convert, State::succeeded, 0, {"A notice."}, {"No.", "Nope."}, 0, {}, "0 saved, 2 failed"},
        {readQR, State::succeeded, 1, {}, {"No."}, 0, {}, "No QR codes found"},
        {readQR, State::succeeded, 0, {}, {}, 1, {}, "1 QR code found"},
        {readQR, State::succeeded, 0, {}, {}, 3, {}, "3 QR codes found"},
        {convert, State::failed, 0, {}, {"The file is damaged.", "Later."}, 0, {}, "The file is damaged."},
        {convert, State::failed, 0, {}, {}, 0, {}, "Failed"},
        {convert, State::cancelled, 2, {}, {}, 0, {}, "Cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto job = makeJob(c.action);
        std::vector<FileUrl> outputs;
        // Counting from 1 gives "/out/out 1.jpg" as the first output, and the status text shows
        // its file name alone: "Saved " followed by "out 1.jpg".
        for (int i = 1; i <= c.outputs; ++i) outputs.emplace_back("/out/out " + std::to_string(i) + ".jpg");
        std::vector<Job::Failure> failures;
        for (const char* message : c.failures) failures.push_back(failure(message));
        std::vector<QRResult> codes;
        for (int i = 0; i < c.codes; ++i) codes.emplace_back("a.png", std::nullopt, "text");
        job->setState(c.state);
        job->setOutputs(outputs);
        job->setNotices(c.notices);
        job->setFailures(failures);
        job->setQr(codes);
        job->setDetail(c.detail);
        EXPECT_EQ(job->statusText().toStdString(), c.expected);
        // Active means queued or running; the three end states are not active, whatever outputs or
        // failures they carry.
        EXPECT_EQ(job->isActive(), c.state == State::queued || c.state == State::running);
    }
}

TEST(Job, TitleAndSubtitle) {
    struct Case {
        WheelAction action;
        std::vector<std::string> sources;
        const char* title;
        const char* subtitle;
    };
    // The subtitle is the first file's name, followed by the number of the remaining ones: four
    // PDFs give "a.pdf and 3 more". A single file gets no suffix, and no files give an empty
    // subtitle.
    const Case cases[] = {
        {WheelAction::convert(FileFormat::pdf), {"/in/My Notes.txt"}, "Convert to PDF", "My Notes.txt"},
        {WheelAction::tool(ToolKind::mergePDF), {"/in/a.pdf", "/in/b.pdf", "/in/c.pdf", "/in/d.pdf"}, "Merge PDFs",
         "a.pdf and 3 more"},
        {WheelAction::tool(ToolKind::joinVideos), {"/in/x.mp4", "/in/y.mp4"}, "Join Videos", "x.mp4 and 1 more"},
        // A name that is not UTF-8 is shown with a replacement character.
        {WheelAction::tool(ToolKind::compress), {"/in/caf\xE9.png"}, "Compress", "caf\xEF\xBF\xBD.png"},
        {WheelAction::convert(FileFormat::mp3), {}, "Convert to MP3", ""},
    };
    for (const auto& c : cases) {
        const auto job = makeJob(c.action, c.sources);
        EXPECT_EQ(job->title().toStdString(), c.title);
        EXPECT_EQ(job->subtitle().toStdString(), c.subtitle);
    }
}

TEST(Job, DownloadJobShowsItsRequest) {
    // The request says MP4 while the action below says MP3, so a title built from the action would
    // be caught.
    const DownloadRequest request{DownloadLink::parsing("https://youtu.be/dQw4w9WgXcQ"), DownloadFormat::mp4,
                                  FileUrl("/home/ana/Downloads")};
    // The action is the conversion that matches the format, but the title
    // comes from the request whatever the action.
    const auto job = Job::create({.action = WheelAction::convert(FileFormat::mp3), .download = request});
    EXPECT_EQ(job->title().toStdString(), "Download MP4");
    EXPECT_EQ(job->subtitle().toStdString(), "YouTube · " + request.link.url);
    // With no files, its selection is the empty selection's failure.
    const auto* error = std::get_if<ConversionFailure>(job->selection().get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), "Choose a nonempty selection of distinct files.");
}

TEST(Job, ExistingOutputsLeaveOutWhatIsGone) {
    test::TempDir folder;
    const auto first = folder.write("one.jpg", "1");
    const auto second = folder.write("two.jpg", "2");
    // A directory counts as an existing output too, so the check must not be limited to regular
    // files.
    fs::create_directory(folder / "three");
    const auto job = makeJob(WheelAction::convert(FileFormat::jpg));
    job->setOutputs({FileUrl(first), FileUrl(second), FileUrl(folder / "three")});
    // Removed only after the outputs were set, which shows that existence is looked up when asked
    // and not remembered. The remaining outputs keep their order.
    fs::remove(second);
    EXPECT_EQ(job->existingOutputs(), (std::vector<FileUrl>{FileUrl(first), FileUrl(folder / "three")}));
}

TEST(Job, EqualAssignmentsStaySilentExceptForQR) {
    const auto job = makeJob(WheelAction::tool(ToolKind::readQRCode));
    // The spies must be attached before the first assignment, or the counts below would miss it.
    QSignalSpy state(job.get(), &Job::stateChanged);
    QSignalSpy progress(job.get(), &Job::progressChanged);
    QSignalSpy detail(job.get(), &Job::detailChanged);
    QSignalSpy outputs(job.get(), &Job::outputsChanged);
    QSignalSpy notices(job.get(), &Job::noticesChanged);
    QSignalSpy failures(job.get(), &Job::failuresChanged);
    QSignalSpy finished(job.get(), &Job::finishedAtChanged);
    QSignalSpy qr(job.get(), &Job::qrChanged);
    // The time, like the failure below, is taken once outside the loop. Making it anew in each
    // pass would give a different value and a second, legitimate signal.
    const auto end = std::chrono::system_clock::now();
    const std::vector<QRResult> codes{QRResult("a.png", 1, "hello")};
    const auto fail = failure("No.");
    // The first pass changes every property; the second assigns equal values and must signal
    // nothing but the QR codes.
    for (int i = 0; i < 2; ++i) {
        job->setState(State::running);
        job->setProgress(0.5);
        job->setDetail("Reading…");
        job->setOutputs({FileUrl("/out/a.txt")});
        job->setNotices({"Kept."});
        job->setFailures({fail});
        job->setFinishedAt(end);
        job->setQr(codes);
    }
    for (auto* spy : {&state, &progress, &detail, &outputs, &notices, &failures, &finished}) EXPECT_EQ(spy->count(), 1);
    // QR codes are signalled on each assignment, equal or not, so an observer of qrChanged must
    // tolerate repeats.
    EXPECT_EQ(qr.count(), 2);
    EXPECT_EQ(job->state(), State::running);
    EXPECT_EQ(job->qr(), codes);
    // A skipped assignment must not silence later ones: going from 0.5 to 0.75 signals again.
    job->setProgress(0.75);
    EXPECT_EQ(progress.count(), 2);
}

// The history encodes a job again only when its revision moved, so no change
// to the record may leave it in place, not even while observers hear of it.
TEST(Job, EveryChangeToTheRecordMovesTheRevisionBeforeItIsSignalled) {
    const auto job = makeJob(WheelAction::tool(ToolKind::readQRCode));
    std::uint64_t heard = 0;
    // The observers read the revision from inside the signal, so a revision moved only after
    // emitting would be heard with its old value.
    for (const auto signal : {&Job::finishedAtChanged, &Job::stateChanged, &Job::progressChanged, &Job::detailChanged,
                              &Job::outputsChanged, &Job::noticesChanged, &Job::failuresChanged, &Job::qrChanged})
        QObject::connect(job.get(), signal, [&] { heard = job->revision(); });
    const auto end = std::chrono::system_clock::now();
    // The changes run in this order on one job and build on each other. For example, "no failures"
    // changes something only because a failure was set before it, and "not finished" needs the
    // earlier end time. Moving or dropping an entry can turn a later one into a change of nothing,
    // which the loop then skips.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"running", [&] { job->setState(State::running); }},
        {"progress", [&] { job->setProgress(0.5); }},
        {"detail", [&] { job->setDetail("Reading…"); }},
        {"outputs", [&] { job->setOutputs({FileUrl("/out/a.txt")}); }},
        {"appended output", [&] { job->appendOutputs({FileUrl("/out/b.txt")}); }},
        {"notices", [&] { job->setNotices({"Kept."}); }},
        {"failures", [&] { job->setFailures({failure("No.")}); }},
        {"QR codes", [&] { job->setQr({QRResult("a.png", 1, "hello")}); }},
        {"succeeded", [&] { job->setState(State::succeeded); }},
        {"finished", [&] { job->setFinishedAt(end); }},
        {"finished later", [&] { job->setFinishedAt(end + std::chrono::seconds(1)); }},
        {"notices after the end", [&] { job->setNotices({"Kept.", "Also kept."}); }},
        {"outputs after the end", [&] { job->appendOutputs({FileUrl("/out/c.txt")}); }},
        {"no failures", [&] { job->setFailures({}); }},
        {"no QR codes", [&] { job->setQr({}); }},
        {"not finished", [&] { job->setFinishedAt(std::nullopt); }},
    };
    for (const auto& [name, change] : changes) {
        const Json before = job->record().toJson();
        const auto revision = job->revision();
        // Starting from the current revision means that a change without any signal leaves the old
        // number here and fails the second expectation below.
        heard = revision;
        change();
        // Only the encoded record counts. A change that leaves its JSON the same is free to keep
        // the revision, as nothing would need encoding again.
        if (job->record().toJson() == before) continue;
        EXPECT_NE(job->revision(), revision) << name;
        // Equality with the final revision also rules out a further move after the last signal,
        // which observers would not hear about.
        EXPECT_EQ(heard, job->revision()) << name;
    }
}

}  // namespace
}  // namespace tamarindle
