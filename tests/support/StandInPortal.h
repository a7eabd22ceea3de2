#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

namespace tamarindle::test {

// The desktop portal's Settings interface on a connection of its own to the
// test's session bus, holding one value: GNOME's "enable-animations". Read
// answers it wrapped once, or twice as Debian 12's portal does; announce()
// sends SettingChanged.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static inline const QString animationsNameSpace = QStringLiteral("org.gnome.desktop.interface");
    static inline const QString animationsKey = QStringLiteral("enable-animations");

    StandInPortal(QVariant animations, bool wrappedTwice);
    ~StandInPortal() override;

    void announce(const QString& nameSpace, const QString& key, const QVariant& value);

    int reads() const { return reads_; }

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key);

private:
    QVariant value_;
    bool wrappedTwice_;
    QDBusConnection connection_;
    int reads_ = 0;
};

}  // namespace tamarindle::test
