#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

namespace tamarindle {

// One desktop setting read through the desktop portal's Settings interface
// ("org.freedesktop.portal.Settings" of "org.freedesktop.portal.Desktop") and
// followed through its SettingChanged signal. The first read is asked at once
// and answered later, so nothing ever waits on the bus. Main thread only.
class PortalSetting : public QObject {
    Q_OBJECT

public:
    PortalSetting(const QDBusConnection& bus, QString nameSpace, QString key, QObject* parent = nullptr);

    // The value last read or announced; invalid while it is not known (no
    // portal, no such setting, no answer yet).
    const QVariant& value() const { return value_; }

signals:
    void valueChanged();

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void assign(QVariant value);

    QString nameSpace_;
    QString key_;
    QVariant value_;
    bool announced_ = false;
};

// Whether the desktop asks programs to keep motion down: GNOME's
// "enable-animations" (org.gnome.desktop.interface) turned off. Without a
// portal, or until it answers, motion is on.
class ReduceMotion : public QObject {
    Q_OBJECT

public:
    explicit ReduceMotion(const QDBusConnection& bus, QObject* parent = nullptr);

    // The program's reader, on the session bus, made on first use.
    static ReduceMotion& shared();

    bool isOn() const;

signals:
    void changed();

private:
    PortalSetting animations_;
};

}  // namespace tamarindle
