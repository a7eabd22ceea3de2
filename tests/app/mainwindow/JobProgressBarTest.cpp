/*
 * Puts two job bars in a scroll area, one in view and one far below, and counts their paint events
 * to tell which of them animates. The counter is an event filter that sees a paint before the bar
 * does and passes it on, so counting leaves the drawing as it was.
 */
#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/mainwindow/JobProgressBar.h"

namespace tamarindle {
namespace {

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int count(const QObject* widget) const { return counts_.value(widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++counts_[watched];
        return false;
    }

private:
    QHash<const QObject*, int> counts_;
};

TEST(JobProgressBar, AWaitingBarPulsesOnlyWhileInSightAndABarWithARangeStandsStill) {
    QScrollArea scroll;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* seen = new JobProgressBar;
    auto* below = new JobProgressBar;
    for (JobProgressBar* bar : {seen, below}) bar->setRange(0, 0);
    layout->addWidget(seen);
    // With a window 200 high, the 4000 pixel gap keeps the second bar outside the viewport for the
    // whole test.
    layout->addSpacing(4000);
    layout->addWidget(below);
    scroll.setWidget(column);
    scroll.setWidgetResizable(true);
    scroll.resize(300, 200);
    PaintCounter painted;
    seen->installEventFilter(&painted);
    below->installEventFilter(&painted);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));

    QTest::qWait(600);
    EXPECT_GE(painted.count(seen), 4) << "the pulse moves";
    EXPECT_EQ(painted.count(below), 0) << "out of sight";

    // A running job's bar shows its progress and is drawn only when it
    // changes.
    seen->setRange(0, 1000);
    seen->setValue(500);
    QTest::qWait(200);
    // The first 200 ms let the paints caused by the new range and value finish, so a higher count
    // 400 ms later could only come from a pulse still running.
    const int settled = painted.count(seen);
    QTest::qWait(400);
    EXPECT_EQ(painted.count(seen), settled);
}

}  // namespace
}  // namespace tamarindle
