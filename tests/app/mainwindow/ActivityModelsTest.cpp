/*
 * Tests the plain models behind the activity rows, the QR results, the copy buttons and the
 * preview, without making a widget. Jobs are put directly into the state a case needs, then a
 * model is built from them and its fields are compared. Everything that would vary from run to run
 * is passed in: the current time, the check whether a file exists, and the schedule that resets
 * the copy buttons. The tests can therefore name exact texts, count the file checks and run the
 * resets in any order.
 */
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QLocale>
#include <gtest/gtest.h>

#include "app/jobs/Job.h"
#include "app/mainwindow/CopyState.h"
#include "app/mainwindow/JobRowModel.h"
#include "app/mainwindow/QrResultsModel.h"
#include "app/mainwindow/QuickLookCoordinator.h"

namespace tamarindle {
namespace {

using namespace std::chrono_literals;
using Button = JobRowModel::Button;
using Item = JobRowModel::MenuItem;
using Icon = JobRowModel::StateIcon;
using Bar = JobRowModel::Bar;

// A fixed moment, so that a job finished five minutes before it reads the same whenever the tests
// run.
const Job::TimePoint now = Job::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 12 / 14)) + 15h;

FileUrl at(const std::string& name) { return FileUrl("/work/files/" + name); }

Job::Failure failure(const char* source, const char* message, std::optional<QString> details = std::nullopt) {
    return {Uuid::random(), QString::fromUtf8(source), QString::fromUtf8(message), std::move(details)};
}

std::shared_ptr<Job> conversion(std::vector<FileUrl> sources) {
    return Job::create({.action = WheelAction::convert(FileFormat::png), .sources = std::move(sources)});
}

// Progress becomes 1 for failed and cancelled jobs too, so the rows expecting no bar show that an
// ended job has none whatever its progress.
void finish(Job& job, Job::State state, std::vector<FileUrl> outputs = {}, std::vector<Job::Failure> failures = {}) {
    job.setOutputs(std::move(outputs));
    job.setFailures(std::move(failures));
    job.setState(state);
    job.setProgress(1);
    job.setFinishedAt(now - 5min);
}

struct RowCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // A function and not a job, so that each case builds its own job when it runs.
    std::function<std::shared_ptr<Job>()> job;
    Icon icon;
    Bar bar;
    QString status;
    QString problemsTitle;
    std::vector<Button> buttons;
    std::vector<Item> menu;
};

class JobRowModelTable : public ::testing::TestWithParam<RowCase> {};

// Exists: every file but those whose name starts with "gone".
bool exists(const FileUrl& file) { return file.fileName().rfind("gone", 0) != 0; }

TEST_P(JobRowModelTable, ShowsAndOffersWhatTheJobAllows) {
    // The texts with times and numbers depend on the default locale, so it is fixed before the
    // model is built.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const RowCase& row = GetParam();
    const auto job = row.job();
    const JobRowModel model = JobRowModel::from(*job, exists, now);
    EXPECT_EQ(model.stateIcon, row.icon);
    EXPECT_EQ(model.stateName, QString::fromLatin1(Job::rawValue(job->state())));
    EXPECT_EQ(model.bar, row.bar);
    EXPECT_EQ(model.status, row.status);
    EXPECT_EQ(model.statusIsError, job->state() == Job::State::failed);
    EXPECT_EQ(model.problemsTitle, row.problemsTitle);
    // A single failure's message can already be the status, and then no problem is listed although
    // the job has one. So the expected count follows the title: none without a title, else one for
    // each failure.
    EXPECT_EQ(model.problems.size(), row.problemsTitle.isEmpty() ? 0 : job->failures().size());
    EXPECT_EQ(model.buttons, row.buttons);
    EXPECT_EQ(model.menu, row.menu);
    // Jobs that are queued or running have no finish time and show an empty text.
    EXPECT_EQ(model.finished, job->finishedAt() ? QStringLiteral("5 minutes ago") : QString());
}

// The full menu of a finished job whose outputs and sources still exist. Cases that lack one or
// the other spell out a shorter menu.
const std::vector<Item> finishedMenu{Item::showInFiles, Item::runAgain, Item::showOriginals, Item::divider,
                                     Item::remove};

// The cases differ in what the commands need: showing files and previewing take at least one
// existing output, opening takes a job with a single one, and running again or showing the
// originals takes existing sources.
INSTANTIATE_TEST_SUITE_P(
    States, JobRowModelTable,
    ::testing::Values(
        RowCase{"queued", [] { return conversion({at("a.jpg")}); }, Icon::clock, Bar::indeterminate, "Waiting…", {},
                {Button::cancel}, {Item::cancel}},
        RowCase{"running",
                [] {
                    auto job = conversion({at("a.jpg")});
                    job->setState(Job::State::running);
                    job->setProgress(0.4);
                    return job;
                },
                Icon::spinner, Bar::determinate, "Working…", {}, {Button::cancel}, {Item::cancel}},
        RowCase{"one_of_four_failed",
                [] {
                    // Three outputs and one failure still make a succeeded job. The failure shows
                    // in the warning icon, the status and the title of the problems.
                    auto job = conversion({at("a.jpg"), at("b.jpg"), at("c.jpg"), at("d.jpg")});
                    finish(*job, Job::State::succeeded, {at("a.png"), at("b.png"), at("c.png")},
                           {failure("d.jpg", "Unreadable.")});
                    return job;
                },
                Icon::warning, Bar::none, "3 saved, 1 failed", "1 problem",
                {Button::showInFiles, Button::quickPreview}, finishedMenu},
        RowCase{"failed_once",
                [] {
                    // The only failure's message serves as the status, so it isn't repeated as a
                    // problem.
                    auto job = conversion({at("a.jpg")});
                    finish(*job, Job::State::failed, {}, {failure("a.jpg", "Unreadable.")});
                    return job;
                },
                Icon::failed, Bar::none, "Unreadable.", {}, {},
                {Item::runAgain, Item::showOriginals, Item::divider, Item::remove}},
        RowCase{"failed_twice",
                [] {
                    // The status has room for the first message only, so here the list of problems
                    // appears and holds both.
                    auto job = conversion({at("a.jpg"), at("b.jpg")});
                    finish(*job, Job::State::failed, {}, {failure("a.jpg", "First."), failure("b.jpg", "Second.")});
                    return job;
                },
                Icon::failed, Bar::none, "First.", "2 problems", {},
                {Item::runAgain, Item::showOriginals, Item::divider, Item::remove}},
        RowCase{"cancelled",
                [] {
                    auto job = conversion({at("a.jpg")});
                    finish(*job, Job::State::cancelled);
                    return job;
                },
                Icon::cancelled, Bar::none, "Cancelled", {}, {},
                {Item::runAgain, Item::showOriginals, Item::divider, Item::remove}},
        RowCase{"single_output",
                [] {
                    auto job = conversion({at("a.jpg")});
                    finish(*job, Job::State::succeeded, {at("a.png")});
                    return job;
                },
                Icon::checkmark, Bar::none, "Saved a.png", {},
                {Button::showInFiles, Button::open, Button::quickPreview}, finishedMenu},
        RowCase{"deleted_single_output",
                [] {
                    // The status still names the file that was saved, though it is gone; only the
                    // commands that need it disappear.
                    auto job = conversion({at("a.jpg")});
                    finish(*job, Job::State::succeeded, {at("gone.png")});
                    return job;
                },
                Icon::checkmark, Bar::none, "Saved gone.png", {}, {},
                {Item::runAgain, Item::showOriginals, Item::divider, Item::remove}},
        RowCase{"download",
                [] {
                    // A download has no source files. It offers downloading again in place of
                    // running again, and has no originals to show.
                    auto job = Job::create({.action = WheelAction::convert(FileFormat::mp4),
                                            .download = DownloadRequest{{"https://example.com/v", "YouTube"},
                                                                        DownloadFormat::mp4, at("")}});
                    finish(*job, Job::State::succeeded, {at("video.mp4")});
                    return job;
                },
                Icon::checkmark, Bar::none, "Saved video.mp4", {},
                {Button::showInFiles, Button::open, Button::quickPreview},
                {Item::showInFiles, Item::downloadAgain, Item::divider, Item::remove}},
        RowCase{"deleted_sources",
                [] {
                    // Without its sources the job can't run again or show them, while its outputs
                    // keep their commands.
                    auto job = conversion({at("gone-a.jpg"), at("gone-b.jpg")});
                    finish(*job, Job::State::succeeded, {at("a.png"), at("b.png")});
                    return job;
                },
                Icon::checkmark, Bar::none, "2 files saved", {}, {Button::showInFiles, Button::quickPreview},
                {Item::showInFiles, Item::divider, Item::remove}},
        RowCase{"qr_without_outputs",
                [] {
                    // Reading codes can succeed without writing a file, so the row offers the
                    // results instead of file commands and counts the codes in its status.
                    auto job = Job::create({.action = WheelAction::tool(ToolKind::readQRCode), .sources = {at("q.png")}});
                    job->setQr({QRResult("q.png", std::nullopt, "hello")});
                    finish(*job, Job::State::succeeded);
                    return job;
                },
                Icon::checkmark, Bar::none, "1 QR code found", {}, {Button::showQrResults},
                {Item::runAgain, Item::showOriginals, Item::divider, Item::remove}}),
    [](const auto& info) { return std::string(info.param.name); });

// A finished job of 10,000 files costs its row three checks while its files
// are there, not one for each of them; its commands act on every file still
// there.
TEST(JobRowModel, AJobOfManyFilesIsCheckedOnlyAsFarAsItsCommandsNeed) {
    std::vector<FileUrl> sources, outputs;
    for (int i = 0; i < 10000; ++i) {
        sources.push_back(at(std::to_string(i) + ".jpg"));
        // A remainder other than zero marks the file as gone, so only 0, 10, 20 and so on exist:
        // 1,000 of the 10,000 outputs.
        outputs.push_back(at((i % 10 ? "gone-" : "") + std::to_string(i) + ".png"));
    }
    auto job = conversion(sources);
    finish(*job, Job::State::succeeded, outputs);
    int asked = 0;
    // Counts each question, so the test sees how many files were checked and not just the answer.
    const auto counted = [&](const FileUrl& file) {
        ++asked;
        return exists(file);
    };
    const JobRowModel model = JobRowModel::from(*job, counted, now);
    // The second existing output settles the buttons: one is enough to show and preview, two rule
    // out opening a single file. Checking any further couldn't change the row.
    EXPECT_EQ(model.buttons, (std::vector<Button>{Button::showInFiles, Button::quickPreview}));
    EXPECT_EQ(model.menu, finishedMenu);
    // The outputs up to the second that exists (the eleventh), and the first source.
    EXPECT_EQ(asked, 11 + 1);
    // The commands themselves need the whole list, so this call goes through all the outputs and
    // keeps each one that exists.
    EXPECT_EQ(JobRowModel::existing(job->outputs(), exists).size(), 1000u);
}

TEST(JobRowModel, ListsProblemsWithDetailsCutToSixLines) {
    auto job = conversion({at("a.jpg"), at("b.jpg")});
    finish(*job, Job::State::succeeded, {at("a.png")},
           {failure("b.jpg", "Unreadable.", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8")),
            failure("c.jpg", "Empty.", QString())});
    const JobRowModel model = JobRowModel::from(*job, exists, now);
    ASSERT_EQ(model.problems.size(), 2U);
    // Eight lines are cut after the sixth, and the ellipsis follows it directly without a line of
    // its own.
    EXPECT_EQ(model.problems[0], (JobRowModel::Problem{"b.jpg: Unreadable.", QStringLiteral("1\n2\n3\n4\n5\n6…")}));
    // The details were given but empty, which counts as having none.
    EXPECT_EQ(model.problems[1], (JobRowModel::Problem{"c.jpg: Empty.", std::nullopt}));
}

TEST(JobRowModel, SubstitutesNothingInsideUntrustedTexts) {
    auto job = conversion({at("a.jpg"), at("b.jpg")});
    // Filling in "%1: %2" with two chained arg() calls would fail here: the first puts in a source
    // that contains %2 itself, and the second would then replace that one as well. The markup must
    // come through as plain text too.
    finish(*job, Job::State::succeeded, {}, {failure("%2 <b>x</b>.jpg", "%1 went wrong")});
    EXPECT_EQ(JobRowModel::from(*job, exists, now).problems.at(0).line, "%2 <b>x</b>.jpg: %1 went wrong");
}

// A schedule that keeps the tasks for the test to run in any order.
struct PendingTasks {
    // Kept in the order of the copies, so tasks[n] is the reset that belongs to copy n, counted
    // from 0.
    std::vector<CopyState::Task> tasks;
    CopyState::Schedule schedule() {
        // The returned function points back to this object, which therefore has to outlive each
        // CopyState that uses it.
        return [this](std::chrono::milliseconds delay, CopyState::Task task) {
            EXPECT_EQ(delay, 1500ms);
            tasks.push_back(std::move(task));
        };
    }
};

// The job always gets the same three sources, whatever files the results name. The window title
// goes by the sources, the cards by the results.
std::shared_ptr<Job> qrJob(std::vector<QRResult> results, Job::State state = Job::State::succeeded,
                           std::vector<Job::Failure> failures = {}) {
    auto job = Job::create({.action = WheelAction::tool(ToolKind::readQRCode),
                            .sources = {at("codes.pdf"), at("b.png"), at("c.png")}});
    job->setQr(std::move(results));
    job->setFailures(std::move(failures));
    job->setState(state);
    return job;
}

// Gives one label for each card and the label of the button for all of them last, so two results
// make three texts.
QStringList copyLabels(const Job& job, const CopyState& copy) {
    const QrResultsModel model = QrResultsModel::from(job, copy);
    QStringList labels;
    for (const auto& card : model.cards) labels << card.copyLabel;
    return labels << model.copyAllLabel;
}

TEST(CopyState, LaterCopyTakesOverAndStaleResetsChangeNothing) {
    const auto job = qrJob({QRResult("a.png", std::nullopt, "A"), QRResult("b.png", std::nullopt, "B")});
    PendingTasks pending;
    CopyState copy(pending.schedule());
    int changes = 0;
    copy.onChange = [&] { ++changes; };

    copy.copied(job->qr()[0].id);
    EXPECT_EQ(copyLabels(*job, copy), (QStringList{"Copied", "Copy", "Copy All"}));
    copy.copied(job->qr()[1].id);
    EXPECT_EQ(copyLabels(*job, copy), (QStringList{"Copy", "Copied", "Copy All"}));
    pending.tasks[0]();  // A's reset, after B's copy
    EXPECT_EQ(copyLabels(*job, copy), (QStringList{"Copy", "Copied", "Copy All"}));
    // Only the two copies reported a change. The outdated reset left the labels alone and so had
    // nothing to report.
    EXPECT_EQ(changes, 2);

    // No id stands for copying all the texts, which takes the mark away from the single cards.
    copy.copied(std::nullopt);
    EXPECT_EQ(copyLabels(*job, copy), (QStringList{"Copy", "Copy", "Copied"}));
    copy.copied(job->qr()[0].id);
    EXPECT_EQ(copyLabels(*job, copy), (QStringList{"Copied", "Copy", "Copy All"}));
    // The reset of the newest copy is the one that takes effect; those of the copies before it are
    // out of date.
    pending.tasks[3]();
    EXPECT_EQ(copyLabels(*job, copy), (QStringList{"Copy", "Copy", "Copy All"}));
    // Counts the copies and not the resets: four copies were made, while two resets ran.
    EXPECT_EQ(copy.generation(), 4);
}

TEST(CopyState, ResetAfterTheStateIsGoneDoesNothing) {
    PendingTasks pending;
    {
        // The inner block destroys the state while its reset is still waiting in pending.
        CopyState copy(pending.schedule());
        copy.copied(std::nullopt);
    }
    // The task must notice that its state is gone and not touch it. at(0) also fails the test if
    // no reset was scheduled.
    pending.tasks.at(0)();
}

TEST(QrResultsModel, FollowsTheJob) {
    PendingTasks pending;
    const CopyState copy(pending.schedule());

    // Codes found so far are shown while the job still runs, so a card and the scanning mark
    // appear together.
    const auto running = qrJob({QRResult("codes.pdf", 2, "second")}, Job::State::running);
    QrResultsModel model = QrResultsModel::from(*running, copy);
    EXPECT_TRUE(model.scanning);
    EXPECT_FALSE(model.noneFound);
    ASSERT_EQ(model.cards.size(), 1U);
    // The page goes into the title only when the result has one; source stays the bare file name
    // either way.
    EXPECT_EQ(model.cards[0].title, "codes.pdf · Page 2");
    EXPECT_EQ(model.cards[0].source, "codes.pdf");
    EXPECT_EQ(model.cards[0].copyAccessibleName, "Copy QR code text from codes.pdf page 2");

    const auto single = qrJob({QRResult("a <b>.png", std::nullopt, "x")});
    model = QrResultsModel::from(*single, copy);
    EXPECT_FALSE(model.scanning);
    EXPECT_EQ(model.cards.at(0).title, "a <b>.png");
    EXPECT_EQ(model.cards.at(0).copyAccessibleName, "Copy QR code text from a <b>.png");
    EXPECT_TRUE(model.copyAllEnabled);

    // With a failure to show, the model doesn't claim that there were no codes, since the file
    // couldn't be read.
    const auto allFailed = qrJob({}, Job::State::succeeded, {failure("b.png", "Unreadable.")});
    model = QrResultsModel::from(*allFailed, copy);
    EXPECT_EQ(model.failures, QStringList{"b.png: Unreadable."});
    EXPECT_FALSE(model.noneFound);
    EXPECT_FALSE(model.copyAllEnabled);

    // No codes and no failures leave nothing else to say, so here the model does report that none
    // were found, even for a cancelled job.
    model = QrResultsModel::from(*qrJob({}, Job::State::cancelled), copy);
    EXPECT_TRUE(model.noneFound);
    EXPECT_FALSE(model.copyAllEnabled);
}

TEST(QrResultsModel, JoinsAllTextsWithBlankLinesAndTitlesTheWindow) {
    const auto job = qrJob({QRResult("a.png", std::nullopt, "first"), QRResult("b.png", std::nullopt, "second\n"),
                            QRResult("c.png", std::nullopt, "third")});
    // Two line breaks join the texts, and each text is kept as it is. The second one ends in a
    // break of its own, which makes three before "third".
    EXPECT_EQ(QrResultsModel::allText(*job), "first\n\nsecond\n\n\nthird");
    // Names the first of the job's three sources and counts the other two; the results' own file
    // names play no part.
    EXPECT_EQ(QrResultsModel::windowTitle(*job), "QR Code Results — codes.pdf and 2 more");
}

TEST(QuickLookCoordinator, ReplacesItsItemsAndAnswersNoneOutsideThem) {
    QuickLookCoordinator coordinator;
    int presented = 0;
    // The presenter is called for each show(), so a second call while a preview is open presents
    // the new items too.
    coordinator.setPresenter([&](QuickLookCoordinator& shown) {
        EXPECT_EQ(&shown, &coordinator);
        ++presented;
    });
    coordinator.show({at("a.png"), at("b.pdf"), at("c.mp4")});
    EXPECT_EQ(coordinator.count(), 3);
    EXPECT_EQ(coordinator.item(2), at("c.mp4"));
    coordinator.show({at("d.txt")});
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(coordinator.count(), 1);
    EXPECT_EQ(coordinator.item(0), at("d.txt"));
    // An index outside the current items gives no item. Index 1 was valid for the first list, so
    // this also shows that nothing of it is left.
    EXPECT_EQ(coordinator.item(1), std::nullopt);
    EXPECT_EQ(coordinator.item(-1), std::nullopt);
}

TEST(QuickLookCoordinator, ChoosesThePreviewByFormat) {
    // The extension decides, in either case of letters as a.HEIC shows. A format without a preview
    // of its own and a name without an extension both end up as other.
    const std::vector<std::pair<const char*, PreviewKind>> cases{
        {"a.png", PreviewKind::image}, {"a.HEIC", PreviewKind::image}, {"a.avif", PreviewKind::image},
        {"a.svg", PreviewKind::image}, {"a.gif", PreviewKind::image},  {"a.pdf", PreviewKind::pdf},
        {"a.mp4", PreviewKind::media}, {"a.flac", PreviewKind::media}, {"a.txt", PreviewKind::text},
        {"a.zip", PreviewKind::other}, {"a.docx", PreviewKind::other}, {"noext", PreviewKind::other}};
    for (const auto& [name, kind] : cases) EXPECT_EQ(previewKindOf(at(name)), kind) << name;
}

}  // namespace
}  // namespace tamarindle
