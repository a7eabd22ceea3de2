// The tray icon over a job center of the test's own: its tooltip, its
// redraws and its menu.

#include "app/gesture/StatusItemController.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "app/jobs/JobCenter.h"
#include "app/shell/Brand.h"
#include "tests/app/shell/DelegateFixture.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::DelegateFixture;

// One job at a time runs on a single processor.
struct TrayFixture : DelegateFixture {
    TrayFixture() : DelegateFixture() {
        jobs.processors = 1;
        jobs.make();
    }
    std::shared_ptr<Job> submit(const char* name) {
        return jobs.center->submit({jobs.file(name)}, WheelAction::convert(FileFormat::jpg));
    }
};

TEST(StatusItemController, TheTooltipCountsQueuedAndRunningJobs) {
    TrayFixture f;
    StatusItemController item(f.statusMenuServices());
    const QString name = Brand::appName();
    EXPECT_EQ(item.trayIcon().toolTip(), name + "\nReady");
    EXPECT_FALSE(item.trayIcon().icon().isNull());
    const QImage resting = item.trayIcon().icon().pixmap(22).toImage();

    const auto first = f.submit("a.png");
    f.submit("b.png");
    f.submit("c.png");
    ASSERT_TRUE(test::waitUntil([&] { return first->state() == Job::State::running; }));
    ASSERT_EQ(f.jobs.center->runningCount(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return item.trayIcon().toolTip() == name + "\n3 jobs running"; }))
        << item.trayIcon().toolTip().toStdString();

    EXPECT_NE(item.trayIcon().icon().pixmap(22).toImage(), resting);

    f.jobs.center->cancelAll();
    EXPECT_TRUE(test::waitUntil([&] { return item.trayIcon().toolTip() == name + "\nReady"; }));
    EXPECT_EQ(item.trayIcon().icon().pixmap(22).toImage(), resting);
}

TEST(StatusItemController, ABurstOfChangesRedrawsOnce) {
    TrayFixture f;
    StatusItemController item(f.statusMenuServices());
    const auto job = f.submit("a.png");
    ASSERT_TRUE(test::waitUntil([&] { return job->state() == Job::State::running; }));
    QApplication::processEvents();

    const int before = item.refreshCount();
    for (int i = 1; i <= 1000; ++i) job->setProgress(i / 1000.0);
    EXPECT_EQ(item.refreshCount(), before);
    ASSERT_TRUE(test::waitUntil([&] { return item.refreshCount() > before; }));
    QTest::qWait(2 * StatusItemController::kRefreshInterval.count());
    EXPECT_EQ(item.refreshCount(), before + 1);
    f.jobs.center->cancelAll();
}

// A tray host fetches every new icon: the ring is handed over again only
// when it would look different.
TEST(StatusItemController, TheIconChangesOnlyWhenTheRingMovesVisibly) {
    TrayFixture f;
    StatusItemController item(f.statusMenuServices());
    const auto job = f.submit("a.png");
    ASSERT_TRUE(test::waitUntil([&] { return job->state() == Job::State::running; }));
    const auto iconKey = [&] { return item.trayIcon().icon().cacheKey(); };
    const double step = StatusItemController::kProgressStep;
    struct Move {
        double progress;
        bool redrawn;
    };
    // Below 4 % the arc is as long as at 4 %.
    const std::vector<Move> moves = {
        {0.02, false}, {0.5, true}, {0.5 + step / 2, false}, {0.5 + step, true},
        // A full circle is drawn as soon as it is full.
        {1 - step / 2, true}, {1.0, true},
    };
    item.refreshIcon();
    for (const Move& move : moves) {
        SCOPED_TRACE(move.progress);
        const qint64 before = iconKey();
        job->setProgress(move.progress);
        item.refreshIcon();
        EXPECT_EQ(iconKey() != before, move.redrawn);
    }
    f.jobs.center->cancelAll();
    ASSERT_TRUE(test::waitUntil([&] { return !f.jobs.center->hasActiveJobs(); }));
    const qint64 running = iconKey();
    item.refreshIcon();
    EXPECT_NE(iconKey(), running);
}

TEST(StatusItemController, EitherClickOpensTheMenuBuiltAfresh) {
    TrayFixture f;
    StatusItemController item(f.statusMenuServices());
    EXPECT_TRUE(item.menu().actions().isEmpty());
    // A left click pops the menu up where the pointer is; a right click is
    // the tray's own context menu, which is the same one.
    emit item.trayIcon().activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(test::waitUntil([&] { return item.menu().isVisible(); }));
    EXPECT_EQ(item.trayIcon().contextMenu(), &item.menu());
    EXPECT_EQ(item.menu().actions().size(), 11);
    item.menu().hide();

    f.submit("a.png");
    emit item.menu().aboutToShow();
    EXPECT_EQ(item.menu().actions().size(), 14);
    f.jobs.center->cancelAll();
}

}  // namespace
}  // namespace tamarindle
