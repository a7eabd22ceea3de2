#include "app/mainwindow/GestureDemo.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/desktop/PortalSetting.h"
#include "tests/support/StandInPortal.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint;
        // False passes the event on, so the widget still paints.
        return false;
    }
};

// The counter lives only for this call, and Qt drops an event filter when its object is destroyed.
int paintsWithin(QWidget& widget, int milliseconds) {
    PaintCounter counter(widget);
    QTest::qWait(milliseconds);
    return counter.count;
}

TEST(GestureDemo, RepaintsOnlyWhileTheDesktopAllowsMotion) {
    test::StandInPortal portal(false, true);
    ReduceMotion reduceMotion(QDBusConnection::sessionBus());
    GestureDemo demo(reduceMotion);
    demo.show();
    ASSERT_TRUE(test::waitUntil([&] { return reduceMotion.isOn(); }));
    // The still frame the change asked for.
    QApplication::processEvents();
    EXPECT_FALSE(demo.isMoving());
    EXPECT_EQ(paintsWithin(demo, 300), 0);

    portal.announce(test::StandInPortal::animationsNameSpace, test::StandInPortal::animationsKey, true);
    ASSERT_TRUE(test::waitUntil([&] { return demo.isMoving(); }));
    EXPECT_GE(paintsWithin(demo, 300), 4);

    demo.hide();
    EXPECT_FALSE(demo.isMoving()) << "hidden, it does not run";
}

}  // namespace
}  // namespace tamarindle
