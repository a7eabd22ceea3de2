// The tray menu as it is built when it opens, over a job center, preferences
// and windows of the test's own.

#include "app/gesture/StatusMenu.h"

#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/gesture/JobMenuAction.h"
#include "app/jobs/Preferences.h"
#include "app/mainwindow/ElidedLabel.h"
#include "app/mainwindow/JobMenuRow.h"
#include "app/shell/Brand.h"
#include "tests/app/shell/DelegateFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::DelegateFixture;
using test::Events;
using Lines = std::vector<std::string>;

// Each shown item as one line: a separator as "---"; else the title, then
// "[on]" or "[off]" when checkable, the key sequence in brackets,
// "(disabled)", "(icon)" when it has one and ">" before its submenu's lines.
Lines linesOf(const QMenu& menu, const std::string& indent = "") {
    Lines lines;
    for (const QAction* action : menu.actions()) {
        // Hidden actions stay in the menu's list, so they are passed over here to match what a
        // user would see.
        if (!action->isVisible()) continue;
        if (action->isSeparator()) {
            lines.push_back(indent + "---");
            continue;
        }
        std::string line = indent + action->text().toStdString();
        if (action->isCheckable()) line += action->isChecked() ? " [on]" : " [off]";
        if (!action->shortcut().isEmpty()) line += " [" + action->shortcut().toString().toStdString() + "]";
        if (!action->isEnabled()) line += " (disabled)";
        if (!action->icon().isNull()) line += " (icon)";
        // A submenu's title line comes first and its items follow two spaces deeper, as in "Recent
        // Results (icon) >" and then "  10.jpg (icon)".
        if (action->menu()) {
            lines.push_back(line + " >");
            for (const std::string& inner : linesOf(*action->menu(), indent + "  ")) lines.push_back(inner);
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

// Searches depth first and returns the first exact match, or null. Hidden actions are found too,
// which lets a test ask whether a known item is visible.
QAction* itemTitled(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action;
        if (action->menu())
            if (QAction* inner = itemTitled(*action->menu(), title)) return inner;
    }
    return nullptr;
}

// A tray menu over the fixture's job center and preferences, built on request and never popped up.
// Tests change the jobs, preferences or flags first and then call build(), which reads them into
// the menu.
struct MenuFixture : DelegateFixture {
    MenuFixture() { jobs.preferences.setHasCompletedOnboarding(true); }

    // Submits jobs of one file each and returns them in order without waiting for them to start. A
    // test that needs a running job has to wait for it.
    std::vector<std::shared_ptr<Job>> submitConversions(int count) {
        std::vector<std::shared_ptr<Job>> made;
        for (int i = 0; i < count; ++i)
            made.push_back(jobs.center->submit({jobs.file("in-" + std::to_string(i) + ".png")},
                                               WheelAction::convert(FileFormat::jpg)));
        return made;
    }

    // A conversion of as many files as outputs, finished with these outputs
    // (made in the fixture's folder) in order.
    void finishJobWithOutputs(const std::vector<std::string>& outputs) {
        std::vector<FileUrl> sources;
        for (const auto& output : outputs) sources.push_back(jobs.file("src-" + output + ".png"));
        const auto job = jobs.center->submit(sources, WheelAction::convert(FileFormat::jpg));
        for (const auto& output : outputs) {
            std::size_t call = 0;
            // The lookup throws until the engine has been called for this source, so the exception
            // means "not yet" and the wait goes on. The index found then picks which call to
            // finish.
            ASSERT_TRUE(test::waitUntil([&] {
                try {
                    call = engine->indexOf("src-" + output + ".png");
                    return true;
                } catch (const std::out_of_range&) {
                    return false;
                }
            }));
            engine->finish(call, ToolResult{{jobs.file(output)}, {}, {}, {}});
        }
        // Waiting for the end keeps jobs made by successive calls in a known order, which the
        // newest-first results rely on. A failed ASSERT leaves only this method; the calling test
        // carries on.
        ASSERT_TRUE(test::JobCenterFixture::waitForEnd(job));
    }

    // Builds the menu again from the current state. Actions found in an earlier build may be gone
    // afterwards, so look items up again.
    Lines build() {
        menu.clear();
        statusMenu.rebuild(menu);
        return linesOf(menu);
    }

    // The service reads this flag each time it is asked, so a test can change it after the fixture
    // is made and before build().
    bool gestureAvailable = true;
    // The services are adjusted in a lambda that runs at once, because the StatusMenu takes them
    // when it is constructed.
    StatusMenu statusMenu{[this] {
        auto services = statusMenuServices();
        services.gestureAvailable = [this] { return gestureAvailable; };
        return services;
    }()};
    // Declared last and so destroyed first, before the StatusMenu and the base fixture's job
    // center.
    QMenu menu;
};

// Has to stay above the lists below: globals in one source file are initialised in order, and both
// lists use it.
const std::string name = Brand::appName().toStdString();
const Lines head = {"Open " + name + " (icon)", "Choose Files… [Ctrl+O] (icon)", "Download from Link… (icon)"};
// Begins with its own separator, so it can follow the head directly or come after any section
// between them.
const Lines tail = {"---", "Drag Gesture (Ctrl Convert, Ctrl+Alt Tools) [on] (icon)", "---",
                    "Settings… [Ctrl+,] (icon)", "Check for Updates… (icon)", name + " Help (icon)", "---",
                    "Quit " + name + " [Ctrl+Q]"};

Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The section for jobs that have made no progress yet. `rows` is the number of rows shown, not of
// jobs: seven active jobs are expected as five rows.
Lines inProgress(int rows, bool cancelAll) {
    Lines lines = {"---", "In Progress (disabled)"};
    for (int i = 0; i < rows; ++i) lines.push_back("Convert to JPG — 0 %");
    if (cancelAll) lines.push_back("Cancel All (icon)");
    return lines;
}

// One state of the menu and its expected lines. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct MenuCase {
    std::string name;
    std::function<void(MenuFixture& f)> setUp;
    Lines expected;
};

// GoogleTest finds this by its name and argument type and prints the case's name; without it, it
// would dump the struct's raw bytes.
void PrintTo(const MenuCase& menuCase, std::ostream* out) { *out << menuCase.name; }

class StatusMenuCases : public testing::TestWithParam<MenuCase> {};

TEST_P(StatusMenuCases, ListsItsItemsInOrder) {
    MenuFixture f;
    GetParam().setUp(f);
    EXPECT_EQ(f.build(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    StatusMenu, StatusMenuCases,
    testing::Values(
        MenuCase{"NoJobs", [](MenuFixture&) {}, join({head, tail})},
        MenuCase{"OneActiveJob", [](MenuFixture& f) { f.submitConversions(1); },
                 join({head, inProgress(1, false), tail})},
        MenuCase{"TwoActiveJobs", [](MenuFixture& f) { f.submitConversions(2); },
                 join({head, inProgress(2, true), tail})},
        // Five rows, but all seven are cancelled.
        MenuCase{"SevenActiveJobs", [](MenuFixture& f) { f.submitConversions(7); },
                 join({head, inProgress(5, true), tail})},
        // The newest job's outputs first, each job's in order; a deleted
        // output is skipped and the ninth existing one takes its place.
        MenuCase{"TwelveOutputsOneDeleted",
                 [](MenuFixture& f) {
                     // Each job has ended before the next is submitted, so 10 to 12 are the
                     // newest. With 11 deleted, 10 and 12, then 07 to 09, then 04 to 06 make up
                     // the eight entries, and 01 to 03 no longer fit.
                     f.finishJobWithOutputs({"01.jpg", "02.jpg", "03.jpg"});
                     f.finishJobWithOutputs({"04.jpg", "05.jpg", "06.jpg"});
                     f.finishJobWithOutputs({"07.jpg", "08.jpg", "09.jpg"});
                     f.finishJobWithOutputs({"10.jpg", "11.jpg", "12.jpg"});
                     // Deleted after its job has ended but before the menu is built, so the job
                     // still names the file and only a look at the disk can leave it out.
                     std::filesystem::remove(f.jobs.folder / "11.jpg");
                 },
                 join({head,
                       {"---", "Recent Results (icon) >", "  10.jpg (icon)", "  12.jpg (icon)", "  07.jpg (icon)",
                        "  08.jpg (icon)", "  09.jpg (icon)", "  04.jpg (icon)", "  05.jpg (icon)", "  06.jpg (icon)",
                        "  ---", "  Show Activity"},
                       tail})},
        MenuCase{"GestureOff", [](MenuFixture& f) { f.jobs.preferences.setGestureEnabled(false); },
                 join({head,
                       {"---", "Drag Gesture (Ctrl Convert, Ctrl+Alt Tools) [off] (icon)", "---",
                        "Settings… [Ctrl+,] (icon)", "Check for Updates… (icon)", name + " Help (icon)", "---",
                        "Quit " + name + " [Ctrl+Q]"}})},
        MenuCase{"GestureUnavailable", [](MenuFixture& f) { f.gestureAvailable = false; },
                 join({head,
                       {"---", "Drag Gesture (Ctrl Convert, Ctrl+Alt Tools) [on] (disabled) (icon)", "---",
                        "Settings… [Ctrl+,] (icon)", "Check for Updates… (icon)", name + " Help (icon)", "---",
                        "Quit " + name + " [Ctrl+Q]"}})},
        MenuCase{"ChangedShortcut",
                 [](MenuFixture& f) {
                     f.jobs.preferences.setConversionModifier(1);
                     // 9 is Ctrl's 1 plus 8, which the expected line shows as Super.
                     f.jobs.preferences.setToolsModifier(9);
                 },
                 join({head,
                       {"---", "Drag Gesture (Ctrl Convert, Ctrl+Super Tools) [on] (icon)", "---",
                        "Settings… [Ctrl+,] (icon)", "Check for Updates… (icon)", name + " Help (icon)", "---",
                        "Quit " + name + " [Ctrl+Q]"}})}),
    [](const testing::TestParamInfo<MenuCase>& info) { return info.param.name; });

TEST(StatusMenu, EachItemCallsItsService) {
    MenuFixture f;
    // Two active jobs are the fewest that bring up "Cancel All", which is triggered further down.
    f.submitConversions(2);
    f.finishJobWithOutputs({"out.jpg"});
    f.build();
    // Drops whatever was recorded during the set-up, so that the list compared below holds only
    // what the items caused.
    f.events.clear();
    const QString appName = Brand::appName();
    // The order matters, as the recorded events are compared as one sequence. "out.jpg" and "Show
    // Activity" sit in the Recent Results submenu and are reached by the recursive search.
    for (const QString& title : {"Open " + appName, QString("Choose Files…"), QString("Download from Link…"),
                                 QString("Settings…"), QString("Check for Updates…"), appName + " Help",
                                 QString("out.jpg"), QString("Show Activity"), "Quit " + appName}) {
        QAction* item = itemTitled(f.menu, title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        item->trigger();
    }
    EXPECT_EQ(f.events, (Events{"main window: show 0", "file chooser", "download window: show", "settings",
                                "update check", "open " + Brand::helpPage().toString().toStdString(),
                                "reveal out.jpg", "main window: show 2", "quit"}));
    // The recent result's tooltip is its whole path.
    EXPECT_EQ(itemTitled(f.menu, "out.jpg")->toolTip().toStdString(), (f.jobs.folder / "out.jpg").native());

    // None of the items triggered so far may have touched the jobs, not even Quit, which here only
    // leaves an event.
    ASSERT_EQ(f.jobs.center->activeJobs().size(), 2u);
    itemTitled(f.menu, "Cancel All")->trigger();
    EXPECT_TRUE(test::waitUntil([&] { return !f.jobs.center->hasActiveJobs(); }));

    // The switch flips the preference; the next opening shows it.
    itemTitled(f.menu, "Drag Gesture (Ctrl Convert, Ctrl+Alt Tools)")->trigger();
    EXPECT_FALSE(f.jobs.preferences.gestureEnabled());
    // The preference has already changed; the check mark is read from a newly built menu.
    f.build();
    EXPECT_FALSE(itemTitled(f.menu, "Drag Gesture (Ctrl Convert, Ctrl+Alt Tools)")->isChecked());
}

TEST(StatusMenu, AJobsRowFollowsItsJob) {
    MenuFixture f;
    const auto job = f.submitConversions(1).front();
    ASSERT_TRUE(test::waitUntil([&] { return job->state() == Job::State::running; }));
    f.build();
    // Actions 0 to 2 are the head, 3 is the separator and 4 the "In Progress" heading, so the only
    // job's row is 5. The cast gives null if another kind of action stands there.
    auto* row = qobject_cast<JobMenuAction*>(f.menu.actions().at(5));
    ASSERT_NE(row, nullptr);
    // The text is compared right after the change, with no event processing between, so the row
    // has to follow its job at once.
    job->setProgress(0.42);
    EXPECT_EQ(row->text(), "Convert to JPG — 42 %");
    job->setProgress(1);
    EXPECT_EQ(row->text(), "Convert to JPG — 100 %");
}

// The text of a job's row, which trays that draw the menu themselves show:
// the progress while the job is active, else how it ended (its progress is
// full then, whatever the outcome).
TEST(StatusMenu, AJobsRowTextSaysHowItEnded) {
    struct Case {
        Job::State state;
        std::vector<FileUrl> outputs;
        std::vector<Job::Failure> failures;
        QString text;
    };
    // Two failed cases differ only in their failures: with one recorded, its message is the text;
    // with an empty list the text is plain "Failed".
    const Case cases[] = {
        {Job::State::running, {}, {}, "Convert to JPG — 100 %"},
        {Job::State::cancelled, {}, {}, "Convert to JPG — Cancelled"},
        {Job::State::failed, {}, {{Uuid::random(), "a.png", "The image is damaged.", std::nullopt}},
         "Convert to JPG — The image is damaged."},
        {Job::State::failed, {}, {}, "Convert to JPG — Failed"},
        {Job::State::succeeded, {FileUrl("/out/a.jpg")}, {}, "Convert to JPG — Saved a.jpg"},
    };
    for (const Case& c : cases) {
        // Made without a job center, so nothing runs it and the state set below stays as it is.
        const auto job = Job::create({.action = WheelAction::convert(FileFormat::jpg), .sources = {FileUrl("/in/a.png")}});
        job->setOutputs(c.outputs);
        job->setFailures(c.failures);
        job->setState(c.state);
        // Full progress in every case: a text taken from the progress alone would read "100 %" for
        // the ended jobs as well.
        job->setProgress(1);
        EXPECT_EQ(JobMenuAction::textOf(*job), c.text);
    }
}

// While the menu is open, "In Progress" keeps only the active jobs: an ended
// job's row moves below them and says how it ended; "Cancel All" goes once
// fewer than two jobs are active, and the heading with the last of them.
TEST(StatusMenu, AnEndedJobLeavesInProgress) {
    MenuFixture f;
    const auto jobs = f.submitConversions(3);
    const Lines start = f.build();
    EXPECT_EQ(start, join({head, inProgress(3, true), tail}));
    // The menu after each cancellation. Two jobs left still have "Cancel All"; one left does not;
    // with none left the heading is gone too.
    const Lines expected[] = {
        join({head,
              {"---", "In Progress (disabled)", "Convert to JPG — 0 %", "Convert to JPG — 0 %", "Cancel All (icon)",
               "---", "Convert to JPG — Cancelled"},
              tail}),
        join({head,
              {"---", "In Progress (disabled)", "Convert to JPG — 0 %", "---", "Convert to JPG — Cancelled",
               "Convert to JPG — Cancelled"},
              tail}),
        join({head, {"---", "Convert to JPG — Cancelled", "Convert to JPG — Cancelled", "Convert to JPG — Cancelled"},
              tail}),
    };
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        f.jobs.center->cancel(jobs[i]);
        ASSERT_TRUE(test::waitUntil([&] { return !jobs[i]->isActive(); }));
        // Reads the menu without building it again, so the rows must have moved by themselves when
        // the job ended.
        EXPECT_EQ(linesOf(f.menu), expected[i]) << i;
    }
}

TEST(StatusMenu, ShownItHostsTheActivityRowsForItsJobs) {
    MenuFixture f;
    f.finishJobWithOutputs({"holiday.jpg"});
    const auto jobs = f.submitConversions(2);
    ASSERT_TRUE(test::waitUntil([&] { return jobs[0]->state() == Job::State::running; }));
    jobs[0]->setProgress(0.42);
    StatusMenu::Services services = f.statusMenuServices();
    // Supplies real row widgets for the jobs. Each gets the given parent, which deletes it along
    // with itself, and `f` is held by reference, so it must outlive the menu.
    services.makeJobRow = [&f](const std::shared_ptr<Job>& job, QWidget* parent) -> QWidget* {
        return new JobMenuRow(job, *f.jobs.center, parent);
    };
    StatusMenu statusMenu(services);
    QMenu menu;
    // The signal comes before the menu is shown, so the rows exist by the time it is laid out.
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { statusMenu.rebuild(menu); });
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(test::waitUntil([&] { return menu.isVisible(); }));
    const auto rows = menu.findChildren<JobMenuRow*>();
    // Only the two active jobs have rows; the finished one has none.
    ASSERT_EQ(rows.size(), 2);
    for (const JobMenuRow* row : rows) EXPECT_EQ(row->width(), JobMenuAction::rowWidth);
    test::saveScreenshot(menu, "tray-menu-with-jobs");

    // Cancelled while the menu is open: no full bar, no cancel button.
    f.jobs.center->cancel(jobs[1]);
    // Searches again at each call instead of keeping a pointer, since the rows may change when a
    // job ends.
    const auto endedRow = [&]() -> JobMenuRow* {
        for (JobMenuRow* row : menu.findChildren<JobMenuRow*>())
            if (row->statusLine().fullText() == "Cancelled") return row;
        return nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return endedRow() != nullptr; }));
    EXPECT_TRUE(endedRow()->progressBar()->isHidden());
    EXPECT_TRUE(endedRow()->cancelButton()->isHidden());
    // One job is still active, too few for "Cancel All". The action is still in the menu and only
    // hidden, so the lookup finds it.
    EXPECT_FALSE(itemTitled(menu, "Cancel All")->isVisible());
    // Lets pending layout and paint events run, so the picture shows the menu after the change.
    QApplication::processEvents();
    test::saveScreenshot(menu, "tray-menu-job-ended");
    menu.hide();
    f.jobs.center->cancelAll();
}

}  // namespace
}  // namespace tamarindle
