/*
 * Checks that the activity list's signals are enough to keep a view right. A mirror copies the
 * model's two lists once and from then on changes them only by the inserted, moved and removed
 * signals. After each step the model's lists and the mirror's are compared with the job center's
 * own, so a missing, wrong or misplaced signal shows up at the step that caused it. The fake
 * engine holds each job until the test finishes it, which makes the order of the changes certain.
 */
#include "app/mainwindow/ActivityListModel.h"

#include <gtest/gtest.h>

#include "app/jobs/JobCenter.h"
#include "tests/app/jobs/FakeEngineBridge.h"

namespace tamarindle {
namespace {

using Part = ActivityListModel::Part;

// The two lists as a view rebuilt from the model's signals alone sees them.
struct Mirror {
    explicit Mirror(ActivityListModel& model)
        : inProgress(model.jobsIn(Part::inProgress)), earlier(model.jobsIn(Part::earlier)) {
        // Using scope as the receiver ends the connections with the mirror, so that no signal
        // reaches a lambda whose lists are gone.
        QObject::connect(&model, &ActivityListModel::inserted, &scope, [this](Part part, int index, const std::shared_ptr<Job>& job) {
            JobList& list = of(part);
            // The index may equal the size, which means appending. For removal it must be smaller,
            // as a job has to be there.
            ASSERT_LE(index, static_cast<int>(list.size()));
            list.insert(list.begin() + index, job);
        });
        // The two indexes belong to different lists: from counts in the jobs in progress, to in
        // the earlier ones.
        QObject::connect(&model, &ActivityListModel::moved, &scope, [this](int from, int to, const std::shared_ptr<Job>& job) {
            ASSERT_LT(from, static_cast<int>(inProgress.size()));
            ASSERT_EQ(inProgress[static_cast<std::size_t>(from)], job);
            inProgress.erase(inProgress.begin() + from);
            ASSERT_LE(to, static_cast<int>(earlier.size()));
            earlier.insert(earlier.begin() + to, job);
        });
        QObject::connect(&model, &ActivityListModel::removed, &scope, [this](Part part, int index, const std::shared_ptr<Job>& job) {
            JobList& list = of(part);
            ASSERT_LT(index, static_cast<int>(list.size()));
            ASSERT_EQ(list[static_cast<std::size_t>(index)], job);
            list.erase(list.begin() + index);
        });
    }
    JobList& of(Part part) { return part == Part::inProgress ? inProgress : earlier; }

    QObject scope;
    JobList inProgress;
    JobList earlier;
};

TEST(ActivityListModel, TellsEachChangeAsTheCenterListsIt) {
    test::LatchedJobCenter c;  // four at a time
    JobCenter& center = *c.center;
    const auto finished = center.submit({c.file("old.png")}, WheelAction::convert(FileFormat::jpg));
    ASSERT_TRUE(test::waitUntil([&] { return c.engine->started() == 1; }));
    c.engine->finish(0, ToolResult{{c.file("old.jpg")}, {}, {}, {}});
    ASSERT_TRUE(c.waitForEnd(finished));

    ActivityListModel model(center);
    Mirror mirror(model);
    const auto matches = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(model.jobsIn(Part::inProgress), center.activeJobs());
        EXPECT_EQ(model.jobsIn(Part::earlier), center.finishedJobs());
        EXPECT_EQ(mirror.inProgress, center.activeJobs());
        EXPECT_EQ(mirror.earlier, center.finishedJobs());
    };
    matches("made over a finished job");

    std::vector<std::shared_ptr<Job>> jobs;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png"})
        jobs.push_back(center.submit({c.file(name)}, WheelAction::convert(FileFormat::jpg)));
    // The count includes the finished old.png, so 5 means that four of the six new jobs run while
    // e and f are queued.
    ASSERT_TRUE(test::waitUntil([&] { return c.engine->started() == 5; }));
    matches("six submitted, four running");

    // One from the middle of the running ones, then the oldest: each goes
    // to its place among the finished ones, and a queued one starts.
    c.engine->finish(c.engine->indexOf("c.png"), ToolResult{{c.file("c.jpg")}, {}, {}, {}});
    ASSERT_TRUE(c.waitForEnd(jobs[2]));
    matches("c finished");
    c.engine->finish(c.engine->indexOf("a.png"), ConversionFailure::engine("Broken."));
    ASSERT_TRUE(c.waitForEnd(jobs[0]));
    matches("a failed");

    // Without files the job ends inside submit, so there is nothing to wait for before comparing.
    center.submit({}, WheelAction::convert(FileFormat::jpg));
    matches("a submission that failed at once");
    // By now f is running: c's end let e start, and a's end let f start.
    center.cancel(jobs[5]);
    ASSERT_TRUE(c.waitForEnd(jobs[5]));
    matches("f cancelled while it ran");

    center.remove(jobs[2]);
    matches("c removed");
    center.clearFinished();
    matches("the finished ones cleared");
    // Of the six, c was removed, a and f had ended and were cleared, so b, d and e remain.
    EXPECT_EQ(model.jobsIn(Part::inProgress).size(), 3u);
    EXPECT_TRUE(model.jobsIn(Part::earlier).empty());
}

}  // namespace
}  // namespace tamarindle
