#pragma once

#include <QDBusArgument>
#include <QMetaType>
#include <QString>

namespace tamarindle {

// One failure of a job, as the error of a failed action lists them, in D-Bus
// terms (ssss).
struct ActionItemFailure {
    // The "file://" URL of the file that failed; empty for a failure that is
    // no one file's.
    QString file;
    QString message;
    // Empty when there is none.
    QString hint;
    QString details;

    friend bool operator==(const ActionItemFailure&, const ActionItemFailure&) = default;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ActionItemFailure& failure);
const QDBusArgument& operator>>(const QDBusArgument& argument, ActionItemFailure& failure);

// Makes ActionItemFailure and its lists known to Qt's D-Bus, for sending and
// reading them; once is enough, more are harmless.
void registerActionItemFailure();

}  // namespace tamarindle

Q_DECLARE_METATYPE(tamarindle::ActionItemFailure)
