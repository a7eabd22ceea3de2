#include "platform/desktop/PortalSetting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

const QString kNameSpace = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

// The desktop portal's Settings interface on its own connection to the
// test's bus, answering Read with a value wrapped once or twice.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    StandInPortal(QVariant value, bool wrappedTwice)
        : value_(std::move(value)), wrappedTwice_(wrappedTwice),
          connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"))) {
        connection_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                   QDBusConnection::ExportAllSlots);
        connection_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~StandInPortal() override {
        connection_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    void announce(const QString& nameSpace, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        connection_.send(signal);
    }

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        ++reads;
        if (nameSpace != kNameSpace || key != kKey) return QDBusVariant(QVariant());
        return QDBusVariant(wrappedTwice_ ? QVariant::fromValue(QDBusVariant(value_)) : value_);
    }

public:
    int reads = 0;

private:
    QVariant value_;
    bool wrappedTwice_;
    QDBusConnection connection_;
};

TEST(ReduceMotion, FollowsThePortalsAnimationSetting) {
    for (const bool wrappedTwice : {true, false}) {
        SCOPED_TRACE(wrappedTwice ? "wrapped twice, as Debian 12's portal answers" : "wrapped once");
        StandInPortal portal(false, wrappedTwice);
        ReduceMotion reduceMotion(QDBusConnection::sessionBus());
        QSignalSpy changed(&reduceMotion, &ReduceMotion::changed);
        EXPECT_FALSE(reduceMotion.isOn()) << "motion is on until the portal answers";
        ASSERT_TRUE(test::waitUntil([&] { return reduceMotion.isOn(); }));
        EXPECT_EQ(changed.count(), 1);

        portal.announce(QStringLiteral("org.gnome.desktop.wm.preferences"), kKey, false);
        portal.announce(kNameSpace, kKey, true);
        ASSERT_TRUE(test::waitUntil([&] { return !reduceMotion.isOn(); }));
        EXPECT_EQ(changed.count(), 2);
        EXPECT_EQ(portal.reads, 1);
    }
}

TEST(ReduceMotion, WithoutAPortalMotionStaysOn) {
    ReduceMotion reduceMotion(QDBusConnection::sessionBus());
    PortalSetting setting(QDBusConnection::sessionBus(), kNameSpace, kKey);
    QTest::qWait(300);
    EXPECT_FALSE(reduceMotion.isOn());
    EXPECT_FALSE(setting.value().isValid());
}

}  // namespace
}  // namespace tamarindle

#include "PortalSettingTest.moc"
