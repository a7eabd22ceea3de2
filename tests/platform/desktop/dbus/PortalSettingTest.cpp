#include "platform/desktop/PortalSetting.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/StandInPortal.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::StandInPortal;

const QString kNameSpace = StandInPortal::animationsNameSpace;
const QString kKey = StandInPortal::animationsKey;

TEST(ReduceMotion, FollowsThePortalsAnimationSetting) {
    for (const bool wrappedTwice : {true, false}) {
        SCOPED_TRACE(wrappedTwice ? "wrapped twice, as Debian 12's portal answers" : "wrapped once");
        // The first argument turns animations off, so reduced motion must come on once the answer
        // is in.
        StandInPortal portal(false, wrappedTwice);
        ReduceMotion reduceMotion(QDBusConnection::sessionBus());
        QSignalSpy changed(&reduceMotion, &ReduceMotion::changed);
        EXPECT_FALSE(reduceMotion.isOn()) << "motion is on until the portal answers";
        ASSERT_TRUE(test::waitUntil([&] { return reduceMotion.isOn(); }));
        EXPECT_EQ(changed.count(), 1);

        portal.announce(QStringLiteral("org.gnome.desktop.wm.preferences"), kKey, false);
        // The announcement before this one has the same key in another namespace. This one matches
        // both and turns reduced motion off.
        portal.announce(kNameSpace, kKey, true);
        ASSERT_TRUE(test::waitUntil([&] { return !reduceMotion.isOn(); }));
        EXPECT_EQ(changed.count(), 2);
        // The new value was taken from the signal itself, without asking the portal again.
        EXPECT_EQ(portal.reads(), 1);
    }
}

TEST(ReduceMotion, WithoutAPortalMotionStaysOn) {
    ReduceMotion reduceMotion(QDBusConnection::sessionBus());
    PortalSetting setting(QDBusConnection::sessionBus(), kNameSpace, kKey);
    // Nothing will signal that no portal exists, so a fixed time has to pass before the values are
    // checked.
    QTest::qWait(300);
    EXPECT_FALSE(reduceMotion.isOn());
    EXPECT_FALSE(setting.value().isValid());
}

}  // namespace
}  // namespace tamarindle
