/*
 * Tests the sidebar's list model against a job centre whose jobs end when the test finishes them.
 * One test checks the fixed rows, the other follows the Activity badge from queued jobs to cleared
 * ones. A QAbstractItemModelTester in Fatal mode watches each model, so a breach of the model
 * rules aborts the run where it happens. The badge changes through the event loop, so the tests
 * wait for a new value.
 */
#include "app/mainwindow/SidebarModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tests/app/jobs/FakeEngineBridge.h"

namespace tamarindle {
namespace {

// toInt turns a missing value into 0, so no badge and a badge of 0 read the same here.
int activityBadge(const SidebarModel& model) {
    return model.index(SidebarModel::rowOf(MainSection::activity)).data(SidebarModel::BadgeRole).toInt();
}

TEST(SidebarModel, ListsTheFourSections) {
    test::LatchedJobCenter center;
    SidebarModel model(*center.center);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 4);
    const char* titles[] = {"Home", "Tools", "Activity", "Formats"};
    const char* raw[] = {"home", "tools", "activity", "formats"};
    for (int row = 0; row < 4; ++row) {
        const QModelIndex index = model.index(row);
        EXPECT_EQ(index.data().toString(), titles[row]);
        EXPECT_EQ(index.data(SidebarModel::SectionRole).toString(), raw[row]);
        EXPECT_FALSE(index.data(Qt::DecorationRole).value<QIcon>().isNull());
        EXPECT_EQ(index.data(SidebarModel::BadgeRole).toInt(), 0);
        EXPECT_EQ(SidebarModel::rowOf(SidebarModel::sectionAt(row)), row);
    }
}

TEST(SidebarModel, ActivityBadgeCountsQueuedAndRunningJobs) {
    // Four processors run two jobs at a time.
    test::LatchedJobCenter center(4);
    JobCenter& jobs = *center.center;
    SidebarModel model(jobs);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Attached before the first job is submitted, so no badge change is missed.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    for (const char* name : {"a.png", "b.png", "c.png"})
        jobs.submit({center.file(name)}, WheelAction::convert(FileFormat::jpg));
    // Two jobs run and the third is queued, so a badge of 3 shows that both kinds count.
    ASSERT_TRUE(test::waitUntil([&] { return center.engine->started() == 2; }));
    EXPECT_EQ(jobs.runningCount(), 2);
    // The badge follows at the next frame.
    ASSERT_TRUE(test::waitUntil([&] { return activityBadge(model) == 3; }));
    EXPECT_EQ(changed.size(), 1) << "the burst changes the badge once";
    for (const auto& args : changed) {
        EXPECT_EQ(args.at(0).toModelIndex().row(), SidebarModel::rowOf(MainSection::activity));
        EXPECT_EQ(args.at(2).value<QList<int>>(), QList<int>{SidebarModel::BadgeRole});
    }

    for (std::size_t call = 0; call < 3; ++call) {
        // The third job starts only once an earlier one has ended and freed its place, so each
        // call is awaited before it is finished.
        ASSERT_TRUE(test::waitUntil([&] { return center.engine->started() > call; }));
        center.engine->finish(call, ConversionFailure::engine("No."));
    }
    ASSERT_TRUE(test::waitUntil([&] { return !jobs.hasActiveJobs() && activityBadge(model) == 0; }));
    // Cleared from the list, the finished jobs leave nothing behind.
    jobs.clearFinished();
    EXPECT_EQ(activityBadge(model), 0);
}

}  // namespace
}  // namespace tamarindle
